// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery run: walk every sector of a drive and carve numbered files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "media/SectorSource.h"
#include "settings/Settings.h"

namespace salvora {

/// What the user sees of a run. The run calls these on its own thread; a host
/// may throttle repainting by time as long as what it draws is current.
class TRunObserver {
 public:
  virtual ~TRunObserver() = default;
  /// One line added at the end of the recovery log.
  virtual void AddLogLine(const std::string& line) = 0;
  /// Running: Start disabled, Stop enabled, status "Busy", animation shown.
  /// Idle: Start enabled, Stop disabled, status "Idle", animation hidden.
  virtual void SetRunning(bool running) = 0;
  /// The navigation rule is to be re-evaluated (Recovering changed).
  virtual void StateChanged() = 0;
  virtual void ShowTotalSectors(std::uint64_t total) = 0;
  virtual void ShowReadErrors(std::uint64_t count) = 0;
  virtual void ShowFilesFound(std::int32_t count) = 0;
  /// The sector being worked on and the bar's percentage (0..100).
  virtual void ShowSector(std::uint64_t sector, int percent) = 0;
  /// The run's message-pump point: before every sector, after every failed
  /// read and once during set-up. Stop reaches the run from here.
  virtual void ProcessPendingMessages() = 0;
};

/// How the user closed a confirmation box.
enum class TAnswer { Yes, No, Dismissed };

/// Questions and warnings a run must put to the user.
class TUserPrompts {
 public:
  virtual ~TUserPrompts() = default;
  virtual void Warn(const std::string& text) = 0;
  virtual TAnswer ConfirmYesNo(const std::string& text) = 0;
};

/// How a run ended.
enum class TRunEnd { NotStarted, Finished, Cancelled, Fatal };

/// One file a run began, whether or not it could be created.
struct TRecoveredFile {
  std::string Path;            // full path
  std::string FormatTitle;     // the detected format
  std::uint64_t FirstSector = 0;
  std::uint64_t Length = 0;    // bytes written, a whole number of sectors
  bool Created = false;        // false: declined overwrite or failed creation
};

/// One recovery run over one source, with the state the wizard shares.
class TRecoveryRun {
 public:
  TRecoveryRun(TSectorSource& source, TDataStorage& catalogue, TSettings& settings, TRunObserver& observer,
               TUserPrompts& prompts);

  char DriveLetter = 'C';       // shown in the start line and used by the same-drive test
  TDriveGeometry DriveGeometry; // refreshed at the start of every run

  bool Recovering = false;
  bool StopRequested = false;   // may be set from ProcessPendingMessages()
  bool RecoveryDone = false;
  std::int32_t FilesFound = 0;

  /// Performs one whole run and returns when it has ended.
  void StartRecovery();

  // What the last run did, for summaries.
  [[nodiscard]] TRunEnd LastEnd() const noexcept { return m_LastEnd; }
  [[nodiscard]] std::uint64_t ReadErrors() const noexcept { return m_ReadErrors; }
  [[nodiscard]] const std::vector<TRecoveredFile>& Files() const noexcept { return m_Files; }

 private:
  TSectorSource& m_Source;
  TDataStorage& m_Catalogue;
  TSettings& m_Settings;
  TRunObserver& m_Observer;
  TUserPrompts& m_Prompts;

  TRunEnd m_LastEnd = TRunEnd::NotStarted;
  std::uint64_t m_ReadErrors = 0;
  std::vector<TRecoveredFile> m_Files;
};

}  // namespace salvora
