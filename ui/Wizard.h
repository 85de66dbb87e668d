// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's rules without a toolkit: the chosen drive, the page steps, the
// button states, the drive label, and the run started from the Progress page.
// A window binds them: it forwards its events to TWizard and shows what
// TWizard sets through TWizardView.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Catalogue.h"
#include "media/FileUtils.h"
#include "media/SectorSource.h"
#include "recovery/RecoveryRun.h"
#include "settings/SettingsRecord.h"
#include "ui/FileTypes.h"

namespace salvora {

/// The pages, in index order.
enum class TWizardPage : int { Start = 0, Types = 1, Progress = 2, Finish = 3 };
inline constexpr int kWizardPageCount = 4;

/// The drive a focused row of the drive list chooses.
struct TDriveChoice {
  char DriveLetter = '?';       // '?' when no row is focused
  std::uint8_t DriveNumber = 0; // 1 = A: ... 26 = Z:; 0 for none
  bool NextEnabled = false;     // a drive letter A to Z was found
};
/// The row's caption decides: its first character when it is 'A' to 'Z'
/// (that letter, its number, Next enabled); any other first character (that
/// character, number 0, Next disabled); no focused row or an empty caption:
/// '?', 0, Next disabled. Back is always disabled and Close enabled on the
/// Start page.
[[nodiscard]] TDriveChoice ChooseDrive(const std::optional<std::string>& focusedCaption) noexcept;

/// The buttons of one page; an empty Start or Stop stays as it is.
struct TPageButtons {
  bool Back = false;
  bool Next = false;
  bool Close = false;
  std::optional<bool> Start;
  std::optional<bool> Stop;
  friend bool operator==(const TPageButtons&, const TPageButtons&) = default;
};
/// The button table of the navigation rule: by page, whether a run is going
/// on and whether one has ended since the window was created.
[[nodiscard]] TPageButtons PageButtons(TWizardPage page, bool recovering, bool recoveryDone) noexcept;

/// The Progress page's drive label: the letter, ":\ (", the status word
/// (DriveReadiness), ")": "E:\ (Ready)", "E:\ (Not ready)", "E:\ (No media)".
[[nodiscard]] std::string DriveStatusText(char driveLetter, std::string_view status);

/// Whether a run can read the chosen drive, and the status word that says so.
struct TDriveReadiness {
  bool Readable = false;
  std::string_view Status;
  friend bool operator==(const TDriveReadiness&, const TDriveReadiness&) = default;
};
/// From the drive's geometry query (`queried`: it answered; `totalSectors`:
/// what it told) and the drive list's row of the drive (null when not listed):
/// "Ready" when the query told of sectors; "No media", as the drive list says
/// it, when it answered with none (an empty image file, a reader without a
/// card that still answers); when the query failed, "No access" when the row
/// says access is denied, else "Not ready". Only "Ready" is readable.
[[nodiscard]] TDriveReadiness DriveReadiness(bool queried, std::uint64_t totalSectors,
                                             const TDriveListRow* row) noexcept;

/// The row the Start page focuses and selects when it is shown: the row of
/// the chosen drive (`driveLetter` 'A' to 'Z', as ChooseDrive reads a row's
/// caption) while it is listed, else the first row. 0 for an empty list.
[[nodiscard]] int StartPageRow(const std::vector<TDriveListRow>& rows, char driveLetter) noexcept;

/// What the rules set in a wizard window, control by control. Implemented by
/// each toolkit's window; every call is cheap and shows nothing modal.
class TWizardView {
 public:
  virtual ~TWizardView() = default;
  [[nodiscard]] virtual TWizardPage ActivePage() const = 0;
  /// Makes `page` the visible page. The Start page's show event is the
  /// wizard's own (TWizard::WindowShown).
  virtual void SetActivePage(TWizardPage page) = 0;
  virtual void SetNavigation(bool back, bool next, bool close) = 0;
  virtual void SetStartEnabled(bool enabled) = 0;
  virtual void SetStopEnabled(bool enabled) = 0;
  /// ProgressLabelDestinationFolder.
  virtual void ShowDriveStatus(const std::string& text) = 0;
  /// FinishLabel2.
  virtual void ShowFilesFound(const std::string& text) = 0;
  /// StartEditDestinationFolderView.
  virtual void ShowDestinationFolder(const std::string& folder) = 0;
  /// TypesCheckBoxShowAdvanced's visibility (its state stays as it is).
  virtual void SetShowAdvancedVisible(bool visible) = 0;
  /// StartListViewDrives: the rows replace every row; none is focused or selected.
  virtual void SetDriveRows(const std::vector<TDriveListRow>& rows) = 0;
  [[nodiscard]] virtual int DriveRowCount() const = 0;
  /// Gives the drive list the keyboard focus.
  virtual void FocusDriveList() = 0;
  /// Makes row `row` the focused and the selected row.
  virtual void FocusAndSelectDriveRow(int row) = 0;
  /// The caption of the focused row; empty when no row is focused.
  [[nodiscard]] virtual std::optional<std::string> FocusedDriveCaption() const = 0;
  /// Closes the window as its close box does, through its close query
  /// (TWizard::FormCloseQuery).
  virtual void CloseWindow() = 0;
};

/// What the rules ask of the system. TProgramServices answers from the
/// program's own modules; tests answer from a script.
class TWizardServices {
 public:
  virtual ~TWizardServices() = default;
  /// The drive list's rows.
  [[nodiscard]] virtual std::vector<TDriveListRow> DriveRows() = 0;
  /// The geometry of drive `drive`; false when it cannot be queried.
  [[nodiscard]] virtual bool GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) = 0;
  /// The sectors of drive `drive` for a run.
  [[nodiscard]] virtual std::unique_ptr<TSectorSource> SectorSource(std::uint8_t drive) = 0;
  /// Where a run's files go.
  [[nodiscard]] virtual TOutputSink& Output() = 0;
  /// The shell's open (shows its own error box on failure).
  virtual bool ExecuteFile(const std::string& fileName, const std::string& parameters) = 0;
  virtual void ShowHelpContents() = 0;
  /// Opens `folder` in the desktop's file manager.
  virtual void ExploreFolder(const std::string& folder) = 0;
  /// Keeps the system from showing its own boxes for a drive without media.
  virtual void SwitchOffCriticalErrorBoxes() = 0;
  /// The separator a run appends to the destination folder ("/" or "\\").
  [[nodiscard]] virtual std::string FolderSeparator() = 0;
  /// The user's home folder, absolute; a relative destination folder is taken
  /// under it. Empty when it cannot be found out.
  [[nodiscard]] virtual std::string HomeFolder() = 0;
  /// Whether this build can read a medium's file systems, so that a run can
  /// first write the files they still list under their own names and folders
  /// (RecoveryUseFileSystem). The Advanced Parameters dialog offers the choice
  /// only then.
  [[nodiscard]] virtual bool FileSystemPass() = 0;
  /// The reader of that pass; null when FileSystemPass() is false. Owned by
  /// the services.
  [[nodiscard]] virtual TFileSystemReader* FileSystemReader() = 0;
};

/// The addresses the maker's links open.
struct TMakerLinks {
  std::string WebSite;   // LabelWebSite, LabelUrl
  std::string Feedback;  // FinishButtonFeedback
  std::string Email;     // LabelEmail, without "mailto:"
};

/// The wizard's state and its rules. Every handler runs on the window's thread.
class TWizard {
 public:
  /// All arguments must outlive the wizard.
  TWizard(TWizardView& view, TWizardServices& services, TDataStorage& catalogue, TSettings& settings,
          TRunObserver& observer, TUserPrompts& prompts, TMakerLinks links);
  ~TWizard();
  TWizard(const TWizard&) = delete;
  TWizard& operator=(const TWizard&) = delete;

  // The window's shared fields.
  char DriveLetter = '\0';       // '?' for no valid drive; '\0' until the Start page was first shown
  std::uint8_t DriveNumber = 0;  // 0: none
  TDriveGeometry DriveGeometry;  // refreshed by CheckState() and by every run
  /// A run is going on.
  [[nodiscard]] bool Recovering() const noexcept { return m_Run != nullptr && m_Run->Recovering; }
  /// Stop was asked for the run going on or the last one.
  [[nodiscard]] bool StopRequested() const noexcept { return m_Run != nullptr && m_Run->StopRequested; }
  /// A run has ended since the wizard was created; never cleared.
  [[nodiscard]] bool RecoveryDone() const noexcept { return m_RecoveryDone; }
  /// Files found by the run going on, else by the last run that read a sector.
  [[nodiscard]] std::int32_t FilesFound() const noexcept { return Recovering() ? m_Run->FilesFound : m_FilesFound; }

  /// The window's creation steps, first part: the Start page made active,
  /// critical-error boxes off, the drive list filled, the folder shown, the
  /// run flags cleared. The window then sets its caption and picture.
  void FormCreate();
  /// The last creation steps: the file types page (when attached) matched to
  /// its unticked check box and its tree built, then the check box shown
  /// exactly in advanced mode.
  void FormCreateFileTypes();
  /// The file types page the window shows; must outlive the wizard.
  void AttachFileTypes(TFileTypesPage& page) noexcept { m_FileTypes = &page; }
  /// The window's show event. The Start page's show event, TabSheetStartShow(),
  /// runs as that page becomes visible in a shown window: here, the first time
  /// the window is shown on it, and whenever the wizard turns a shown window
  /// to it from another page.
  void WindowShown();
  void TabSheetStartShow();
  /// A mouse click in the drive list; only a click chooses a drive.
  void StartListViewDrivesClick();
  void StartButtonRescanClick();
  /// After the Advanced Parameters dialog closed, whatever its result.
  void AdvancedParamsClosed();
  void ButtonNextClick();
  void ButtonBackClick();
  void CheckState();
  /// Runs a whole recovery over the chosen drive into RecoveryTargetFolder
  /// (made absolute under the home folder first), then CheckState(); a run
  /// that ended on a fatal error is then told in a warning box with its
  /// reason. Last, closes the window when a close was put off during the run.
  /// False when it refused: a run is already going on.
  bool ProgressButtonStartClick();
  void ProgressButtonStopClick();
  void FinishButtonExploreClick();
  void FinishButtonFeedbackClick();
  void LabelWebSiteClick();
  void ButtonHelpClick();

  /// The close box (or anything else that asks the window to close): true
  /// when the window may close now. During a run the request is not refused
  /// but put off: the answer is false, the run goes on to its end, and then
  /// ProgressButtonStartClick() closes the window (CloseDue() is then true).
  [[nodiscard]] bool FormCloseQuery();
  /// A close was put off during a run that has ended.
  [[nodiscard]] bool CloseDue() const noexcept { return m_CloseRequested && !Recovering(); }

  /// The run of the last Start; null before the first.
  [[nodiscard]] const TRecoveryRun* LastRun() const noexcept { return m_Run.get(); }
  [[nodiscard]] const TMakerLinks& Links() const noexcept { return m_Links; }

 private:
  TWizardView& m_View;
  TWizardServices& m_Services;
  TDataStorage& m_Catalogue;
  TSettings& m_Settings;
  TRunObserver& m_Observer;
  TUserPrompts& m_Prompts;
  TMakerLinks m_Links;
  std::unique_ptr<TSectorSource> m_Source;  // of the run going on or last run
  std::unique_ptr<TRecoveryRun> m_Run;
  /// Turns the view to `page`, with the Start page's show event.
  void ShowPage(TWizardPage page);
  /// Fills the drive list with the survey's rows and keeps them.
  void FillDriveList();

  std::vector<TDriveListRow> m_DriveRows;  // as the drive list shows them
  /// RecoveryTargetFolder made absolute under the home folder.
  [[nodiscard]] std::string AbsoluteDestination();

  TFileTypesPage* m_FileTypes = nullptr;
  bool m_WindowShown = false;
  bool m_RecoveryDone = false;
  bool m_CloseRequested = false;  // a close was put off during a run
  std::int32_t m_FilesFound = 0;
};

}  // namespace salvora
