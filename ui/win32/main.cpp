// SPDX-License-Identifier: GPL-3.0-or-later
// Salvora.exe: the wizard program on Windows. Start-up, the wizard window,
// shut-down.
#include "ui/win32/FormWindow.h"  // <windows.h> first

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/Utils.h"
#include "catalogue/Catalogue.h"
#include "media/IORoutines.h"
#include "settings/Settings.h"
#include "ui/MakerLinks.h"
#include "ui/ProgramServices.h"
#include "ui/win32/Dialogs.h"
#include "ui/win32/MainForm.h"

namespace {

using namespace salvora;
using namespace salvora::winui;

// The box has no owner, since it can be needed before the wizard window exists, as for an argument
// error. Icons other than Error and Warning show as information.
void ShowBox(const TMessageBox& message) {
  const UINT icon = message.Icon == TMessageIcon::Error     ? MB_ICONERROR
                    : message.Icon == TMessageIcon::Warning ? MB_ICONWARNING
                                                            : MB_ICONINFORMATION;
  ::MessageBoxW(nullptr, Widen(message.Text).c_str(), Widen(message.Caption).c_str(), MB_OK | icon);
}

/// The program's arguments in UTF-8, without the program's name.
std::vector<std::string> Arguments() {
  int count = 0;
  // One allocation holds the array and its strings, so the single LocalFree releases both once the
  // words are copied.
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  // Starts at 1 to skip the program's name.
  for (int i = 1; i < count; ++i) arguments.push_back(Narrow(words[i]));
  ::LocalFree(words);
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  // The control classes must be registered before a window creates controls of them.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS | ICC_UPDOWN_CLASS |
                                                     ICC_TAB_CLASSES};
  ::InitCommonControlsEx(&controls);
  static_cast<void>(::OleInitialize(nullptr));  // the shell's folder browser

  // --drive LETTER=PATH, as salvora-cli takes it: an image or a device under a letter.
  const TWizardArguments arguments = ParseWizardArguments(Arguments());
  // Bad arguments end the program with 2 before RunWizardProgram is entered.
  if (!arguments.Error.empty()) {
    ShowBox(TMessageBox{arguments.Error, "Error", TMessageIcon::Error});
    return 2;
  }

  // The window lives inside this callback, so it is destroyed when the message loop ends, before
  // the callback's caller goes on.
  const int status = RunWizardProgram(arguments.Drives, ShowBox, [](TProgramServices& services, const TMakerLinks& links) {
    TMainForm form(*DataStorage, Settings, services, links);
    // The handlers capture by reference, which holds because they are members of `form` and so go
    // away with it; `services` and `links` belong to the caller and last longer.
    form.OpenAbout = [&] {
      TAboutForm about(services, links, form.Handle());
      static_cast<void>(about.ShowModal(form.Handle()));
    };
    form.OpenAdvancedParams = [&] {
      // Built anew for each opening, with the wizard window as the owner that ShowModal is given.
      TAdvancedParamsForm dialog(Settings, services, form.Handle());
      static_cast<void>(dialog.ShowModal(form.Handle()));
    };
    form.OpenFormatProperties = [&](TFormat& format) {
      // Calls the free function, not the form's method of that name, as the lambda stands outside
      // the class.
      return EditFormatProperties(format, services, form.Handle(), &DataStorage->Formats);
    };
    form.Show();
    // GetMessageW returns 0 for WM_QUIT and -1 on an error, so comparing with > 0 ends the loop on
    // both.
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) DispatchWithDialogKeys(message);
    // After WM_QUIT, wParam is the exit code given to PostQuitMessage.
    return static_cast<int>(message.wParam);
  });
  ::OleUninitialize();
  return status;
}
