// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's services from the program's own modules.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "app/Utils.h"
#include "media/IORoutines.h"
#include "listing/FileListing.h"
#include "recovery/OutputSink.h"
#include "ui/MakerLinks.h"
#include "ui/Wizard.h"

namespace salvora {

/// The message box that tells the user of a start-up or shut-down step that
/// failed: the step's own sentence ("Unable to write to /path/Salvora.ini"),
/// captioned "Error".
[[nodiscard]] TMessageBox StepFailureMessage(const TStepFailure& failure);

/// Drives from the installed drive access (the survey and IORoutines), files
/// through the platform's output, the shell and the help of app/Utils.h.
class TProgramServices final : public TWizardServices {
 public:
  TProgramServices();
  [[nodiscard]] std::vector<TDriveListRow> DriveRows() override;
  [[nodiscard]] bool GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) override;
  [[nodiscard]] std::unique_ptr<TSectorSource> SectorSource(std::uint8_t drive) override;
  [[nodiscard]] TOutputSink& Output() override { return *m_Output; }
  bool ExecuteFile(const std::string& fileName, const std::string& parameters) override;
  void ShowHelpContents() override;
  void ExploreFolder(const std::string& folder) override;
  void SwitchOffCriticalErrorBoxes() override;
  [[nodiscard]] std::string FolderSeparator() override;
  [[nodiscard]] std::string HomeFolder() override;
  [[nodiscard]] bool FileSystemPass() override;
  [[nodiscard]] TFileSystemReader* FileSystemReader() override;

 private:
  std::unique_ptr<TOutputSink> m_Output;
  std::unique_ptr<TFileSystemReader> m_FileSystem = NewFileSystemReader();
};

/// The drives the wizard program is started with, or why it cannot start.
struct TWizardArguments {
  std::vector<TDriveMapping> Drives;
  std::string Error;  // empty when the arguments are good; else one sentence for the user
};

/// The texts of --drive options, each LETTER=PATH as ParseDriveMapping reads
/// it; at the first that is not one, Error "--drive " and ParseDriveMapping's reason.
[[nodiscard]] TWizardArguments DrivesFromOptions(const std::vector<std::string>& texts);

/// A whole command line, without the program's name, whose only option is
/// --drive, as "--drive TEXT" or "--drive=TEXT" (repeatable), read by
/// DrivesFromOptions. Any other word, or --drive last without its text, gives
/// Error "Salvora takes no argument "WORD". Usage: Salvora [--drive LETTER=PATH]...".
[[nodiscard]] TWizardArguments ParseWizardArguments(const std::vector<std::string>& arguments);

/// The wizard program around its window, the same whatever draws it: message
/// boxes through `showBox`, the drives given with --drive under their letters,
/// the start-up steps (one that fails is shown and the rest still run; an
/// empty catalogue stands in for one that did not load), the window, which
/// `runWindow` shows until it is closed and whose exit status it returns, then
/// the shut-down steps. Returns 2, having shown why, when the given drives
/// cannot be used.
int RunWizardProgram(const std::vector<TDriveMapping>& mappings, const TMessageBoxHandler& showBox,
                     const std::function<int(TProgramServices&, const TMakerLinks&)>& runWindow);

}  // namespace salvora
