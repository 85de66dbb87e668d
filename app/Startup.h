// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which the program's modules come up and go down. Each module
// that holds state creates it in its start-up step and releases it in its
// shut-down step; shut-down is not the reverse of start-up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/CatalogueFiles.h"
#include "media/IORoutines.h"
#include "settings/Registry.h"

namespace salvora {

/// The program's start-up and shut-down steps, one method each, so that
/// tests can replace them. TProgramModules runs the real ones.
class TModuleSteps {
 public:
  virtual ~TModuleSteps() = default;

  // Start-up, in this order.
  virtual void StartHelp() = 0;          // the HTML help support (its warning when missing)
  virtual void ReadVersion() = 0;        // the version strings
  virtual void StartSectorReader() = 0;  // IORoutines
  virtual void StartSettings() = 0;      // LoadSettings
  virtual void StartCatalogue() = 0;     // DataStorage created and loaded

  // Shut-down, in this order. Each answers "" when it went well, else one
  // sentence saying what failed; it may also throw.
  virtual std::string StopSectorReader() = 0;  // device handles closed
  virtual std::string StopCatalogue() = 0;     // written when modified, then released
  virtual std::string StopSettings() = 0;      // SaveSettings, then released
  virtual std::string StopVersion() = 0;       // version strings released
  virtual std::string StopHelp() = 0;          // help windows closed, runtime unloaded
};

/// The real steps: HelpStartup, ReadVersionInfo, IORoutinesStartup (the
/// platform's access), SettingsStartup (the platform's registry), and the
/// catalogue loaded from ProgramCatalogueFiles(CataloguePathFor(GetExePath())).Load;
/// then IORoutinesShutdown, SaveToIni of the catalogue to that choice's Save
/// (its folder made when missing), SettingsShutdown, ReleaseVersionInfo and
/// HelpShutdown.
class TProgramModules : public TModuleSteps {
 public:
  /// What the real steps may be handed instead of the platform's own.
  struct TEnvironment {
    std::string CataloguePath;                  // read and written; empty: ProgramCatalogueFiles(...)
    std::unique_ptr<TRegistry> Registry;        // null: the platform's registry
    std::unique_ptr<TDriveAccess> DriveAccess;  // null: the platform's drive access
  };
  TProgramModules() = default;
  explicit TProgramModules(TEnvironment environment) : m_Environment(std::move(environment)) {}

  void StartHelp() override;
  void ReadVersion() override;
  void StartSectorReader() override;
  void StartSettings() override;
  void StartCatalogue() override;
  std::string StopSectorReader() override;
  std::string StopCatalogue() override;
  std::string StopSettings() override;
  std::string StopVersion() override;
  std::string StopHelp() override;

 private:
  [[nodiscard]] TCatalogueFiles CatalogueFiles() const;

  TEnvironment m_Environment;
  std::string m_CatalogueSave;  // where StartCatalogue chose to write
};

/// A step that failed, and why.
struct TStepFailure {
  std::string Step;   // "sector reader", "catalogue", "settings", "version strings", "help"
  std::string Error;  // the step's sentence, or what it threw
};

/// Receives each failure as it happens (the user interface shows it).
using TStepFailureHandler = std::function<void(const TStepFailure&)>;

/// Runs the start-up steps in order. A step that throws is reported and the
/// next one still runs: every module works with its defaults.
std::vector<TStepFailure> RunStartup(TModuleSteps& steps, const TStepFailureHandler& onFailure = {});

/// Runs the shut-down steps in order. A step that fails or throws is
/// reported and never keeps the later steps from running. Never throws.
std::vector<TStepFailure> RunShutdown(TModuleSteps& steps, const TStepFailureHandler& onFailure = {}) noexcept;

}  // namespace salvora
