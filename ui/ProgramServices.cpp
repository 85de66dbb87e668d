// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's services from the program's own modules.
#include "ui/ProgramServices.h"

#include "app/Utils.h"
#include "media/IORoutines.h"

namespace salvora {

TMessageBox StepFailureMessage(const TStepFailure& failure) {
  const std::string text = failure.Error.empty() ? "The " + failure.Step + " failed." : failure.Error;
  return TMessageBox{text, "Error", TMessageIcon::Error};
}

TProgramServices::TProgramServices() : m_Output(NewPlatformOutputSink()) {}

std::vector<TDriveListRow> TProgramServices::DriveRows() { return DriveListRows(); }

bool TProgramServices::GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) {
  return salvora::GetDriveGeometry(drive, geometry);
}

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

}  // namespace salvora
