// SPDX-License-Identifier: GPL-3.0-or-later
// salvora-gui-bench: one recovery run through the wizard window, timed, for
// bench/carve-bench --gui. Run it on the offscreen platform.
//
//   salvora-gui-bench IMAGE DEST
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "app/Startup.h"
#include "app/Utils.h"
#include "catalogue/Catalogue.h"
#include "media/IORoutines.h"
#include "settings/Settings.h"
#include "ui/ProgramServices.h"
#include "ui/qt/MainForm.h"
#include "ui/MakerLinks.h"

// Times one recovery by driving the wizard window from code. The image becomes drive E, the
// modules are started, and the drive choice, two clicks on Next and one on Start follow, with the
// result read as soon as the Start click returns. A finished run prints one JSON line and ends
// with 0; a run that did not finish gives 1, and wrong arguments or no drive access give 2.
int main(int argc, char** argv) {
  using namespace salvora;
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: salvora-gui-bench IMAGE DEST\n");
    return 2;
  }
  TProgramModules::TEnvironment environment;
  environment.CataloguePath = GetExeDir() + "Salvora.ini";
  std::string error;
  environment.DriveAccess = NewPlatformDriveAccess({TDriveMapping{'E', argv[1], 0}}, error);
  if (environment.DriveAccess == nullptr) {
    std::fprintf(stderr, "salvora-gui-bench: %s\n", error.c_str());
    return 2;
  }
  TProgramModules modules(std::move(environment));
  static_cast<void>(RunStartup(modules));
  // Set after RunStartup, so that nothing startup puts into these settings can replace them.
  Settings.RecoveryTargetFolder = argv[2];
  Settings.RecoverySectorsToRead = kDefaultSectorsToRead;
  Settings.RecoveryRetryCount = kDefaultRetryCount;

  int status = 1;
  {
    // The inner block destroys the form, then the services, before RunShutdown; the form was given
    // the catalogue and settings by reference.
    TProgramServices services;
    qt::TMainForm form(*DataStorage, Settings, services, MakerLinks());
    form.show();
    QApplication::processEvents();
    for (int row = 0; row < form.StartListViewDrives->topLevelItemCount(); ++row) {
      if (form.StartListViewDrives->topLevelItem(row)->text(0).startsWith('E')) {
        form.StartListViewDrives->setCurrentItem(form.StartListViewDrives->topLevelItem(row));
        // Selecting a row in code is no mouse click, so the page's click handler is called by
        // hand.
        form.Wizard().StartListViewDrivesClick();
      }
    }
    form.ButtonNext->click();
    form.ButtonNext->click();
    const auto started = std::chrono::steady_clock::now();
    form.ProgressButtonStart->click();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const TRecoveryRun* run = form.Wizard().LastRun();
    if (run != nullptr && run->LastEnd() == TRunEnd::Finished) {
      // "seconds" is the run's own figure; "click_seconds" also holds whatever else the click did.
      std::printf("{\"seconds\": %.3f, \"click_seconds\": %.3f, \"files_found\": %d}\n", run->LastRunSeconds(),
                  seconds, run->FilesFound);
      status = 0;
    } else {
      std::fprintf(stderr, "salvora-gui-bench: the run did not finish\n");
    }
  }
  static_cast<void>(RunShutdown(modules));
  return status;
}
