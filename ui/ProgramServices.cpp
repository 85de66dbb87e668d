// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's services from the program's own modules.
#include "ui/ProgramServices.h"

#include <optional>
#include <string_view>

#include "app/Utils.h"
#include "catalogue/Catalogue.h"
#include "media/IORoutines.h"
#include "settings/Registry.h"

namespace salvora {

// Joins the wizard to the drive, shell, output and start-up modules, and runs the program around a
// window the caller supplies. ParseWizardArguments gathers the --drive texts and DrivesFromOptions
// turns them into mappings or one error sentence. RunWizardProgram takes mappings, installs the
// message box handler and the drive access, runs the start-up steps, lends a TProgramServices to
// the window and then runs the shut-down steps. A failed step reaches the user through
// StepFailureMessage, which names the step when it left no error text.
TMessageBox StepFailureMessage(const TStepFailure& failure) {
  const std::string text = failure.Error.empty() ? "The " + failure.Step + " failed." : failure.Error;
  return TMessageBox{text, "Error", TMessageIcon::Error};
}

TProgramServices::TProgramServices() : m_Output(NewPlatformOutputSink()) {}

std::vector<TDriveListRow> TProgramServices::DriveRows() { return DriveListRows(); }

bool TProgramServices::GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) {
  // The qualifier picks the free function; the bare name would find this member and call itself
  // without end.
  return salvora::GetDriveGeometry(drive, geometry);
}

// Each call makes a new source, which the caller owns.
std::unique_ptr<TSectorSource> TProgramServices::SectorSource(std::uint8_t drive) {
  return std::make_unique<TDriveSectorSource>(drive);
}

bool TProgramServices::ExecuteFile(const std::string& fileName, const std::string& parameters) {
  return salvora::ExecuteFile(fileName, parameters);
}

void TProgramServices::ShowHelpContents() { salvora::ShowHelpContents(); }

void TProgramServices::ExploreFolder(const std::string& folder) { static_cast<void>(OpenFolder(folder)); }

void TProgramServices::SwitchOffCriticalErrorBoxes() { FailCriticalErrorsQuietly(); }

std::string TProgramServices::FolderSeparator() { return salvora::FolderSeparator(); }

std::string TProgramServices::HomeFolder() { return GetSpecialFolderPath(kCsidlProfile); }

// The reader is made once, with this object, so the answer stays the same for its lifetime: true
// exactly when FileSystemReader() gives a non-null pointer, which this object still owns.
bool TProgramServices::FileSystemPass() { return m_FileSystem != nullptr; }

TFileSystemReader* TProgramServices::FileSystemReader() { return m_FileSystem.get(); }

TWizardArguments DrivesFromOptions(const std::vector<std::string>& texts) {
  TWizardArguments arguments;
  for (const std::string& text : texts) {
    std::string error;
    std::optional<TDriveMapping> mapping = ParseDriveMapping(text, error);
    if (!mapping) {
      // Mappings read before the bad one stay in Drives, so a caller has to look at Error first.
      arguments.Error = "--drive " + error;
      return arguments;
    }
    arguments.Drives.push_back(std::move(*mapping));
  }
  return arguments;
}

TWizardArguments ParseWizardArguments(const std::vector<std::string>& arguments) {
  constexpr std::string_view kJoined = "--drive=";
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The next word is taken as the text whatever it looks like, and ++i keeps it from being read
    // again as an option. A last "--drive" fails the bound and falls through to the refusal.
    if (arguments[i] == "--drive" && i + 1 < arguments.size()) {
      texts.push_back(arguments[++i]);
    } else if (arguments[i].rfind(kJoined, 0) == 0) {
      // "--drive=D=/disk.img" leaves "D=/disk.img": only the prefix is cut, and the second "="
      // belongs to the mapping.
      texts.push_back(arguments[i].substr(kJoined.size()));
    } else {
      TWizardArguments refused;
      refused.Error = "Salvora takes no argument \"" + arguments[i] + "\". Usage: Salvora [--drive LETTER=PATH]...";
      return refused;
    }
  }
  return DrivesFromOptions(texts);
}

int RunWizardProgram(const std::vector<TDriveMapping>& mappings, const TMessageBoxHandler& showBox,
                     const std::function<int(TProgramServices&, const TMakerLinks&)>& runWindow) {
  const TMessageBoxHandler previous = SetMessageBoxHandler(showBox);
  SetHelpFile(DefaultHelpFileName());
  TProgramModules::TEnvironment environment;
  if (!mappings.empty()) {
    std::string error;
    environment.DriveAccess = NewPlatformDriveAccess(mappings, error);
    // This failure comes before the modules exist, so no start-up or shut-down step runs and only
    // the message box handler has to be put back.
    if (environment.DriveAccess == nullptr) {
      showBox(TMessageBox{"Salvora cannot use the drives given with --drive: " + error, "Error", TMessageIcon::Error});
      SetMessageBoxHandler(previous);
      return 2;
    }
  }
  const auto showFailure = [&showBox](const TStepFailure& failure) { showBox(StepFailureMessage(failure)); };
  TProgramModules modules(std::move(environment));
  static_cast<void>(RunStartup(modules, showFailure));
  if (DataStorage == nullptr) DataStorage = new TDataStorage();  // a failed catalogue step leaves none

  int status = 0;
  {
    // The inner scope destroys the services, with their output sink and file system reader, before
    // the shut-down steps run.
    TProgramServices services;
    status = runWindow(services, MakerLinks());
  }
  static_cast<void>(RunShutdown(modules, showFailure));
  SetMessageBoxHandler(previous);
  return status;
}

}  // namespace salvora
