// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shut-down of the program's modules, in their fixed order.
#include "app/Startup.h"

#include <exception>
#include <memory>
#include <utility>

#include "app/ProgramCatalogue.h"
#include "app/Utils.h"
#include "catalogue/Catalogue.h"
#include "media/IORoutines.h"
#include "settings/Settings.h"

namespace salvora {

namespace {

/// Runs one step; what it returns or throws becomes a failure.
template <typename TStep>
void RunStep(const char* name, TStep&& step, std::vector<TStepFailure>& failures,
             const TStepFailureHandler& onFailure) noexcept {
  // Takes the modules up and down through one guarded runner: RunStartup and RunShutdown hand
  // their steps to RunStep, which turns an error text or an exception into a recorded failure and
  // lets the next step go on. An empty text means success throughout. StartCatalogue remembers the
  // save path that StopCatalogue writes to. The registry and drive access of the environment are
  // moved out by their start-up steps, so they serve a single start-up.
  std::string error;
  try {
    error = step();
  } catch (const std::exception& exception) {
    error = exception.what();
    // An exception may carry an empty text, which would pass for success below.
    if (error.empty()) error = "unexpected error";
  } catch (...) {
    error = "unexpected error";
  }
  if (error.empty()) return;
  try {
    // Stored before the handler is called, so a handler that throws does not lose the failure.
    failures.push_back(TStepFailure{name, error});
    if (onFailure) onFailure(failures.back());
  } catch (...) {
    // Reporting failed too: the next steps still run.
  }
}

}  // namespace

void TProgramModules::StartHelp() { (void)HelpStartup(); }

void TProgramModules::ReadVersion() { ReadVersionInfo(); }

TCatalogueFiles TProgramModules::CatalogueFiles() const {
  // A path handed in serves for both loading and saving, whatever is on the disk.
  if (!m_Environment.CataloguePath.empty()) return {m_Environment.CataloguePath, m_Environment.CataloguePath};
  return ProgramCatalogueFiles(CataloguePathFor(GetExePath()));
}

void TProgramModules::StartSectorReader() { IORoutinesStartup(std::move(m_Environment.DriveAccess)); }

void TProgramModules::StartSettings() { SettingsStartup(std::move(m_Environment.Registry)); }

void TProgramModules::StartCatalogue() {
  delete DataStorage;
  DataStorage = new TDataStorage();
  const TCatalogueFiles files = CatalogueFiles();
  // Kept before the load, so shut-down still knows where to write when LoadFromIni throws.
  m_CatalogueSave = files.Save;
  DataStorage->LoadFromIni(files.Load);
}

std::string TProgramModules::StopSectorReader() {
  IORoutinesShutdown();
  return {};
}

std::string TProgramModules::StopCatalogue() {
  // Released whatever the save gives; written where the start-up chose.
  std::unique_ptr<TDataStorage> storage(DataStorage);
  // The local pointer owns the catalogue from here, so the global does not dangle even when the
  // save throws.
  DataStorage = nullptr;
  // Without a catalogue, for instance when start-up never created one, there is nothing to save.
  if (!storage) return {};
  std::string path = m_CatalogueSave;
  // Start-up may have ended before a path was chosen; the choice is then made now.
  if (path.empty()) path = CatalogueFiles().Save;
  // The user's copy may be the first one in a folder of its own; a path handed
  // in by the environment is taken as it is.
  if (storage->Modified && m_Environment.CataloguePath.empty()) static_cast<void>(MakeFolderOf(path));
  const TSaveResult result = storage->SaveToIni(path);
  return result.Ok ? std::string() : result.Error;
}

std::string TProgramModules::StopSettings() {
  return SettingsShutdown() ? std::string() : std::string("Unable to save the settings");
}

std::string TProgramModules::StopVersion() {
  ReleaseVersionInfo();
  return {};
}

std::string TProgramModules::StopHelp() {
  HelpShutdown();
  return {};
}

std::vector<TStepFailure> RunStartup(TModuleSteps& steps, const TStepFailureHandler& onFailure) {
  std::vector<TStepFailure> failures;
  const auto run = [&](const char* name, void (TModuleSteps::*step)()) {
    RunStep(name, [&] {
      (steps.*step)();
      // Start-up steps return nothing, so getting here without a throw is success.
      return std::string();
    }, failures, onFailure);
  };
  run("help", &TModuleSteps::StartHelp);
  run("version strings", &TModuleSteps::ReadVersion);
  run("sector reader", &TModuleSteps::StartSectorReader);
  run("settings", &TModuleSteps::StartSettings);
  run("catalogue", &TModuleSteps::StartCatalogue);
  return failures;
}

std::vector<TStepFailure> RunShutdown(TModuleSteps& steps, const TStepFailureHandler& onFailure) noexcept {
  std::vector<TStepFailure> failures;
  try {
    // Room for one failure from each of the five steps, so that recording need not grow the list
    // later. If this fails, push_back asks for memory itself.
    failures.reserve(5);
  } catch (...) {
  }
  const auto run = [&](const char* name, std::string (TModuleSteps::*step)()) {
    RunStep(name, [&] { return (steps.*step)(); }, failures, onFailure);
  };
  run("sector reader", &TModuleSteps::StopSectorReader);
  run("catalogue", &TModuleSteps::StopCatalogue);
  run("settings", &TModuleSteps::StopSettings);
  run("version strings", &TModuleSteps::StopVersion);
  run("help", &TModuleSteps::StopHelp);
  return failures;
}

}  // namespace salvora
