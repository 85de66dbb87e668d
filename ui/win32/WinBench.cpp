// SPDX-License-Identifier: GPL-3.0-or-later
// salvora-win-bench: one recovery run through the native wizard window,
// timed, for bench/win-gui-bench. The window is shown as Salvora.exe shows it.
//
//   salvora-win-bench IMAGE DEST
#include "ui/win32/FormWindow.h"  // <windows.h> first

#include <commctrl.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>

#include "app/Startup.h"
#include "app/Utils.h"
#include "catalogue/Catalogue.h"
#include "media/IORoutines.h"
#include "settings/Settings.h"
#include "ui/MakerLinks.h"
#include "ui/ProgramServices.h"
#include "ui/win32/MainForm.h"
#include "ui/win32/Messages.h"

// Exits with 0 after a finished run, whose times go to standard output as one JSON line; with 1
// when the run did not finish; and with 2 for wrong arguments or when drive access could not be
// set up.
int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  using namespace salvora;
  using namespace salvora::winui;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS | ICC_UPDOWN_CLASS};
  ::InitCommonControlsEx(&controls);
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // The count includes the program's name, so two arguments make 3.
  if (count != 3) {
    std::fprintf(stderr, "usage: salvora-win-bench IMAGE DEST\n");
    return 2;
  }
  const std::string image = Narrow(arguments[1]);
  const std::string dest = Narrow(arguments[2]);
  ::LocalFree(arguments);

  TProgramModules::TEnvironment environment;
  environment.CataloguePath = GetExeDir() + "Salvora.ini";
  std::string error;
  // Puts the image under the letter E, which the search through the drive rows below relies on.
  environment.DriveAccess = NewPlatformDriveAccess({TDriveMapping{'E', image, 0}}, error);
  if (environment.DriveAccess == nullptr) {
    std::fprintf(stderr, "salvora-win-bench: %s\n", error.c_str());
    return 2;
  }
  TProgramModules modules(std::move(environment));
  static_cast<void>(RunStartup(modules));
  // Set after RunStartup, so these values replace whatever start-up left in the settings, and
  // before the window is built on them.
  Settings.RecoveryTargetFolder = dest;
  Settings.RecoverySectorsToRead = kDefaultSectorsToRead;
  Settings.RecoveryRetryCount = kDefaultRetryCount;

  int status = 1;
  {
    // The inner block destroys the window, then the services, before RunShutdown is called: what
    // the window was given must outlive it.
    TProgramServices services;
    TMainForm form(*DataStorage, Settings, services, MakerLinks());
    form.Show();
    // Handles what showing the window has queued before the drive rows are read.
    static_cast<void>(ProcessWaitingMessages());
    for (int row = 0; row < form.DriveRowCount(); ++row) {
      form.FocusAndSelectDriveRow(row);
      const std::optional<std::string> caption = form.FocusedDriveCaption();
      // The caption may be missing or empty, and front() needs at least one character. The first
      // row starting with E is taken.
      if (caption && !caption->empty() && caption->front() == 'E') {
        form.Wizard().StartListViewDrivesClick();
        break;
      }
    }
    // Two steps forward lead from the Start page to the Progress page.
    form.Click(kButtonNext);
    form.Click(kButtonNext);
    // The Progress page drawn and the system quiet again before Start, as
    // when a person presses it: what the window's start-up and the page
    // change set going is not the run's.
    const auto shown = std::chrono::steady_clock::now();
    // Messages must be pumped while waiting, or the page would not be drawn; the short sleep keeps
    // the loop from occupying a processor.
    while (std::chrono::steady_clock::now() - shown < std::chrono::milliseconds(500)) {
      static_cast<void>(ProcessWaitingMessages());
      ::Sleep(10);
    }
    const auto started = std::chrono::steady_clock::now();
    form.Click(kProgressButtonStart);
    // Times the whole Click call, printed as click_seconds beside the run's own measure.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const TRecoveryRun* run = form.Wizard().LastRun();
    // The pointer is null when there is no run to report; that case and an unfinished run both
    // leave the status at 1.
    if (run != nullptr && run->LastEnd() == TRunEnd::Finished) {
      std::printf("{\"seconds\": %.3f, \"click_seconds\": %.3f, \"files_found\": %d}\n", run->LastRunSeconds(),
                  seconds, run->FilesFound);
      status = 0;
    } else {
      std::fprintf(stderr, "salvora-win-bench: the run did not finish\n");
    }
  }
  static_cast<void>(RunShutdown(modules));
  return status;
}
