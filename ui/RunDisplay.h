// SPDX-License-Identifier: GPL-3.0-or-later
// The Progress page's counters during a run, and when the window may take
// its time to draw them and to process its input: a run reports before every
// sector, far more often than a screen can show.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/RecoveryRun.h"
#include "recovery/RunPace.h"

namespace salvora {

/// The counters as the run last reported them.
struct TRunCounters {
  std::uint64_t Sector = 0;
  int Percent = 0;
  std::int32_t Files = 0;
  std::string TimeLeft;  // PaceText of the run going on at the last pump; empty outside a run
  friend bool operator==(const TRunCounters&, const TRunCounters&) = default;
};

/// Keeps the run's counters and throttles the window's drawing and message
/// processing by time. Every window binds it the same way: it forwards the
/// observer's calls here and draws Counters() when told to.
class TRunDisplay {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  /// The shortest time from one pump to the next during a run.
  static constexpr std::chrono::milliseconds kRepaintInterval{20};
  /// A pump and the run's work until the next take this many times as long as
  /// the pump alone: the window's drawing and input take at most this share
  /// of a run (a fiftieth), however slow the display is (a remote or emulated
  /// one). The run is what the user waits for.
  static constexpr int kPumpShare = 50;
  /// The longest time from one pump to the next that the share may ask for,
  /// so that Stop and the counters never wait longer.
  static constexpr std::chrono::milliseconds kLongestInterval{100};
  /// The clock is read once per this many pumps: a pump comes before every sector.
  static constexpr std::uint32_t kCallsPerClockRead = 128;

  /// `clock` answers the time; the steady clock unless a test hands another.
  explicit TRunDisplay(TClock clock = &std::chrono::steady_clock::now) : m_Clock(std::move(clock)) {}

  /// A run starts or ends. Either way the next PumpDue() answers true, so that
  /// the window draws and takes input at once. A run's pace counts from its
  /// start; the time left is cleared either way.
  void SetRunning(bool running);
  /// The sectors of the run going on and their size, for its pace.
  void ShowTotalSectors(std::uint64_t total, std::uint32_t bytesPerSector) noexcept;
  [[nodiscard]] bool Running() const noexcept { return m_Running; }

  /// Record a count; true when the window is to draw the counters now, which
  /// is whenever no run is going on (a run's counters wait for PumpDue()).
  [[nodiscard]] bool ShowFilesFound(std::int32_t count);
  [[nodiscard]] bool ShowSector(std::uint64_t sector, int percent);
  /// While the file systems are read: the time left says how many files they
  /// list so far ("1,204 files listed"), until the first sector is shown.
  void ShowFilesListed(std::uint64_t files);

  /// The run's message-pump point: true when the window is to draw the
  /// counters and process its pending messages now, which happens at most
  /// once per kRepaintInterval and only on every kCallsPerClockRead-th call.
  /// A due pump during a run sets the counters' time left from the pace at
  /// that moment (RunPace over the sector last shown).
  [[nodiscard]] bool PumpDue();
  /// The window has drawn and processed its messages after PumpDue()
  /// answered true: what that took sets the time to the next pump, between
  /// kRepaintInterval and kLongestInterval. The pump that SetRunning() armed
  /// leaves the shortest interval.
  void PumpDone();

  [[nodiscard]] const TRunCounters& Counters() const noexcept { return m_Counters; }

 private:
  TClock m_Clock;
  TRunCounters m_Counters;
  bool m_Running = false;
  bool m_Listing = false;    // the file systems are being read: the time left counts their files
  bool m_Armed = false;      // the next pump is due whatever the clock says
  bool m_ArmedPump = false;  // the pump going on is the armed one
  std::uint32_t m_Calls = 0;
  std::chrono::steady_clock::time_point m_LastPump{};
  std::chrono::steady_clock::time_point m_Started{};  // of the run going on
  std::uint64_t m_TotalSectors = 0;
  std::uint32_t m_BytesPerSector = 0;
  std::chrono::steady_clock::duration m_Interval = kRepaintInterval;
};

/// Log lines gathered during a run, for a window whose log control is slow
/// to add to (each addition lays out the control again and redraws its
/// scroll bar): lines that come close together are shown together, after
/// the oldest has waited the time its owner asks, kLogInterval by default.
class TLogBatch {
 public:
  using TClock = TRunDisplay::TClock;

  /// How long a line waits to be shown during a run: the log is read, not
  /// watched, and two additions a second keep up with a reader.
  static constexpr std::chrono::milliseconds kLogInterval{500};

  explicit TLogBatch(TClock clock = &std::chrono::steady_clock::now) : m_Clock(std::move(clock)) {}

  void Add(std::string_view line);
  [[nodiscard]] bool Waiting() const noexcept { return !m_Lines.empty(); }
  /// True when the oldest waiting line has waited `wait`; asked at the run's
  /// pump points.
  [[nodiscard]] bool Due(std::chrono::steady_clock::duration wait = kLogInterval) const;
  /// The waiting lines joined by `separator`; none wait afterwards.
  [[nodiscard]] std::string Take(std::string_view separator);

 private:
  TClock m_Clock;
  std::vector<std::string> m_Lines;
  std::chrono::steady_clock::time_point m_Oldest{};  // when the first waiting line came
};

/// What the Progress page shows of whether a run is going on.
struct TRunState {
  bool StartEnabled = true;        // ProgressButtonStart
  bool StopEnabled = false;        // ProgressButtonStop
  std::string_view Status = "Idle";  // LabelStatus
  bool Animated = false;           // ProgressAnimate plays and is shown
  friend bool operator==(const TRunState&, const TRunState&) = default;
};
/// Running: Start disabled, Stop enabled, "Busy", the animation playing.
/// Idle: Start enabled, Stop disabled, "Idle", the animation stopped and hidden.
[[nodiscard]] TRunState RunStateOf(bool running) noexcept;

/// What a window does for the run's display when TRunPage tells it to.
class TRunPageView {
 public:
  virtual ~TRunPageView() = default;
  /// Shows the buttons, the status and the animation as `state` says.
  virtual void ShowRunState(const TRunState& state) = 0;
  /// Shows the current sector, the bar and the files found.
  virtual void DrawCounters(const TRunCounters& counters) = 0;
  /// Adds lines at the end of the log memo: one or more, joined by '\n'.
  virtual void AppendLog(const std::string& lines) = 0;
  /// Processes the window's pending messages; Stop reaches the run from here.
  virtual void ProcessMessages() = 0;
};

/// The run's display as every window shows it: the observer's counters and
/// log lines go in here, and it tells the window when to draw which. Outside
/// a run everything is shown at once. During a run the counters are drawn
/// at the pump, then the log lines once the oldest has waited `logInterval`
/// (at every pump when it is zero), then the window's messages are processed.
/// A log control that is slow to add to (one that redraws a themed scroll bar
/// or lays all its text out again on each addition) makes the lines wait
/// longer: kPumpShare times as long as the last addition took, so that adding
/// them stays a small part of the run however slow the control is.
class TRunPage {
 public:
  using TClock = TRunDisplay::TClock;

  TRunPage(TRunPageView& view, std::chrono::milliseconds logInterval,
           TClock clock = &std::chrono::steady_clock::now);

  void AddLogLine(const std::string& line);
  /// A problem the run tells of (TRunObserver::ShowProblem): a log line
  /// "Warning: " and the text.
  void ShowProblem(const std::string& text);
  /// Shows the waiting lines, arms the next pump, shows the run's state
  /// (RunStateOf) and draws the counters.
  void SetRunning(bool running);
  void ShowFilesFound(std::int32_t count);
  void ShowSector(std::uint64_t sector, int percent);
  /// While the file systems are read: draws the count and processes the
  /// window's messages at once (the run calls it every 100 ms or so).
  void ShowFilesListed(std::uint64_t files);
  /// The run's sectors (the window shows the count itself) and their size.
  void ShowTotalSectors(std::uint64_t total, std::uint32_t bytesPerSector) noexcept;
  /// The run's message-pump point.
  void ProcessPendingMessages();
  /// Draws the counters and shows the waiting lines now: at the end of
  /// SetRunning, and before a modal box opens over the run.
  void Draw();

  [[nodiscard]] bool Running() const noexcept { return m_Display.Running(); }
  [[nodiscard]] const TRunCounters& Counters() const noexcept { return m_Display.Counters(); }

 private:
  void ShowWaitingLog();

  TRunPageView& m_View;
  TClock m_Clock;
  std::chrono::milliseconds m_LogInterval;
  std::chrono::steady_clock::duration m_LogWait;  // what the waiting lines wait during a run
  TRunDisplay m_Display;
  TLogBatch m_Log;  // lines of the run not yet in the log memo
};

/// The run's questions as a window puts them: the run page is drawn first,
/// so that the counters and the log as far as the run got stand behind the
/// box, then `boxes`, the window's own modal boxes, ask.
class TRunPrompts final : public TUserPrompts {
 public:
  /// Both must outlive the prompts.
  TRunPrompts(TRunPage& page, TUserPrompts& boxes) noexcept : m_Page(page), m_Boxes(boxes) {}
  void Warn(const std::string& text) override;
  [[nodiscard]] TAnswer ConfirmYesNo(const std::string& text) override;

 private:
  TRunPage& m_Page;
  TUserPrompts& m_Boxes;
};

}  // namespace salvora
