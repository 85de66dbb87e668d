// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's dialogs in native Windows controls.
#include "ui/win32/Dialogs.h"

#include <commctrl.h>
#include <shlobj.h>

#include "app/Utils.h"
#include "ui/MakerLinks.h"
#include "ui/win32/Messages.h"
#include "ui/win32/Pictures.h"

namespace salvora::winui {

namespace {

// Fills three modal dialogs with values, reads them back on OK, and wraps the shell's folder
// browser. Each constructor first calls Create, which makes the controls from the form's table,
// and only then sets texts, since a text set before its control exists goes nowhere. Clicks arrive
// in OnCommand, where EndModal ends the dialog with OK or Cancel. Advanced Parameters writes to
// the settings inside its OK branch, whereas the format dialog leaves the writing to
// EditFormatProperties once ShowModal has returned.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME;

// The shell calls this while its folder browser is open; everything is done on the one message
// that says the window is ready. `data` is the lParam given in BROWSEINFOW, here the initial path.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM /*lParam*/, LPARAM data) {
  if (message == BFFM_INITIALIZED) {
    ::SetWindowTextW(window, L"Select Folder");
    RECT frame{};
    RECT screen{};
    ::GetWindowRect(window, &frame);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
    // The window keeps its size and is centred in the work area, which leaves out the taskbar.
    // With a work area from 0 to 1920 and a window 320 wide, left becomes 0 + (1920 - 320) / 2 =
    // 800.
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    ::MoveWindow(window, screen.left + (screen.right - screen.left - width) / 2,
                 screen.top + (screen.bottom - screen.top - height) / 2, width, height, TRUE);
    const auto* initial = reinterpret_cast<const wchar_t*>(data);
    // TRUE tells the browser that `data` is a path text and not an item list. An empty path is not
    // sent, so the browser keeps its own starting point.
    if (initial != nullptr && initial[0] != L'\0') ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
  }
  return 0;
}

}  // namespace

// About

TAboutForm::TAboutForm(TWizardServices& services, const TMakerLinks& links, HWND owner)
    : TFormWindow(AboutFormSpec()), m_Services(services), m_Links(links) {
  Create(owner, kDialogStyle, kDialogExStyle);
  SetText(kAboutLabelUrl, m_Links.WebSite);
  SetText(kAboutLabelEmail, m_Links.Email);
  SetText(kAboutLabelCopyright, kCopyrightText);
  SetText(kAboutLabelLicence, kLicenceText);
  // FormCreate
  SetText(kAboutLabelProgramVersion, VersionWithBuild());
  SetText(kAboutLabelProgramName, ProductName);
  SetText(kAboutLabelProgramDescription, FileDescription);
  ::SetFocus(Control(kAboutButtonOK));
}

void TAboutForm::OnCommand(int id, UINT code) {
  // STN_CLICKED has the same value as BN_CLICKED, so clicks on the two link labels pass this test
  // as well as those on the buttons.
  if (code != BN_CLICKED) return;
  switch (id) {
    case kAboutButtonOK:
      EndModal(IDOK);
      break;
    case kAboutButtonHelp:
      m_Services.ShowHelpContents();
      break;
    case kAboutLabelUrl:
      m_Services.ExecuteFile(m_Links.WebSite, "");
      break;
    case kAboutLabelEmail:
      m_Services.ExecuteFile(MailLink(m_Links), "");
      break;
    default:
      break;
  }
}

void TAboutForm::PaintPicture(int id, HDC dc, const RECT& rect) {
  if (id != kAboutProgramIcon) return;
  ::FillRect(dc, &rect, ::GetSysColorBrush(COLOR_BTNFACE));
  PaintProgramPicture(dc, rect);
}

// Advanced Parameters

TAdvancedParamsForm::TAdvancedParamsForm(TSettings& settings, TWizardServices& services, HWND owner)
    : TFormWindow(AdvancedParamsFormSpec()), m_Settings(settings), m_Services(services) {
  // The lambda reads m_Window when the browser is opened, not now, so it can be set before Create.
  // As a public member it can be replaced by another browser.
  BrowseForFolder = [this](const std::string& initial) { return BrowseDirectoryDlg(initial, m_Window); };
  Create(owner, kDialogStyle, kDialogExStyle);
  HWND tabs = Control(kAdvPageControl);
  for (const wchar_t* caption : {L"Folders and Naming", L"Drive Access"}) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(caption);
    // The present count is the index of the next tab, so each caption is appended: the first goes
    // to 0, the second to 1. ShowTab compares these indexes with the Page of each control.
    const auto count = ::SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0);
    ::SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&item));
  }
  ::SendMessageW(tabs, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFont().Normal), FALSE);
  // FormCreate
  const TAdvancedParamsValues values = AdvancedParamsFromSettings(m_Settings);
  SetText(kAdvEditDestinationFolder, values.DestinationFolder);
  SetText(kAdvEditFilenamePrefix, values.FilenamePrefix);
  SetText(kAdvEditRetryCount, values.RetryCount);
  SetText(kAdvEditSectorsToRead, values.SectorsToRead);
  SetChecked(kAdvCheckBoxAdvancedMode, values.AdvancedMode);
  SetChecked(kAdvCheckBoxTrimFiles, values.TrimFiles);
  ShowTab(0);
  ::SetFocus(Control(kAdvEditDestinationFolder));
}

// Selecting a tab by message sends no TCN_SELCHANGE, so this does not call itself through
// OnNotify. Controls on kAllPages, such as those outside the tabs, are left as they are.
void TAdvancedParamsForm::ShowTab(int tab) {
  ::SendMessageW(Control(kAdvPageControl), TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
  for (const TControlSpec& control : m_Spec.Controls) {
    if (control.Page != kAllPages) ShowControl(control.Id, control.Page == tab);
  }
}

// The values are given by position. Two texts swapped here would still compile and end up in each
// other's setting.
TAdvancedParamsValues TAdvancedParamsForm::Values() const {
  return {Text(kAdvEditDestinationFolder), Text(kAdvEditFilenamePrefix), Text(kAdvEditRetryCount),
          Text(kAdvEditSectorsToRead),     IsChecked(kAdvCheckBoxAdvancedMode), IsChecked(kAdvCheckBoxTrimFiles)};
}

void TAdvancedParamsForm::OnCommand(int id, UINT code) {
  if (code != BN_CLICKED) return;
  switch (id) {
    case kAdvButtonOk:
      // No check box offers the file-system pass here: its setting stays as stored.
      ApplyAdvancedParams(Values(), m_Settings, m_Services.HomeFolder(), m_Services.FolderSeparator().front(), false);
      EndModal(IDOK);
      break;
    case kAdvButtonCancel:
      EndModal(IDCANCEL);
      break;
    case kAdvButtonHelp:
      m_Services.ShowHelpContents();
      break;
    case kAdvButtonBrowse: {
      const std::string current = Text(kAdvEditDestinationFolder);
      // The text is read before the browser opens and handed to BrowsedFolder with the answer,
      // which is empty after a cancel.
      SetText(kAdvEditDestinationFolder, BrowsedFolder(current, BrowseForFolder(current)));
      break;
    }
    default:
      break;
  }
}

LRESULT TAdvancedParamsForm::OnNotify(NMHDR& header) {
  if (header.idFrom == kAdvPageControl && header.code == TCN_SELCHANGE) {
    ShowTab(static_cast<int>(::SendMessageW(Control(kAdvPageControl), TCM_GETCURSEL, 0, 0)));
    return 0;
  }
  // The base class turns the spin arrows' notifications into steps; without this call the arrows
  // would no longer change their edits.
  return TFormWindow::OnNotify(header);
}

// The sectors edit is the one singled out; any other id gets the retry range.
TSpinRange TAdvancedParamsForm::SpinRange(int id) const {
  return id == kAdvEditSectorsToRead ? kSectorsToReadRange : kRetryCountRange;
}

// File Format Properties

TFormatPropForm::TFormatPropForm(TWizardServices& services, HWND owner)
    : TFormWindow(FormatPropFormSpec()), m_Services(services) {
  Create(owner, kDialogStyle, kDialogExStyle);
  ::SendMessageW(Control(kPropEditFileFormat), EM_SETLIMITTEXT, kMaxTypedTitle, 0);
  ShowScriptCheck();
  ::SetFocus(Control(kPropEditCategory));
}

// Runs at three moments: when the dialog is built, after SetValues, and on each edit of the
// script, so the line keeps up with the text shown.
void TFormatPropForm::ShowScriptCheck() {
  SetText(kPropLabelScriptCheck, ScriptCheckLine(ToLines(Text(kPropMemoRecoverySequence))));
}

void TFormatPropForm::SetValues(const TFormatPropsValues& values) {
  SetText(kPropEditCategory, values.Category);
  SetText(kPropEditFileFormat, values.Title);
  SetText(kPropSpinEditOrder, values.Order);
  SetText(kPropEditFileExtension, values.FileExtension);
  SetText(kPropEditDescription, values.TypeDescription);
  SetText(kPropEditPrefix, values.FilePrefix);
  SetChecked(kPropCheckBoxSearch, values.Search);
  SetText(kPropMemoRecoverySequence, ToEditLines(values.Script));
  ShowScriptCheck();  // a multi-line edit tells no change of a text set from outside
}

TFormatPropsValues TFormatPropForm::Values() const {
  return {Text(kPropEditCategory),    Text(kPropEditFileFormat), Text(kPropSpinEditOrder),
          Text(kPropEditFileExtension), Text(kPropEditDescription), Text(kPropEditPrefix),
          IsChecked(kPropCheckBoxSearch), ToLines(Text(kPropMemoRecoverySequence))};
}

void TFormatPropForm::OnCommand(int id, UINT code) {
  // EN_CHANGE has to be handled before the next line, which drops every code but a click.
  if (id == kPropMemoRecoverySequence && code == EN_CHANGE) ShowScriptCheck();
  if (code != BN_CLICKED) return;
  if (id == kPropOkButton) {
    // Without a RefuseTitle function the refusal is empty, and an empty refusal closes the dialog.
    const std::string refusal = RefuseTitle ? RefuseTitle(Text(kPropEditFileFormat)) : std::string();
    if (refusal.empty()) {
      EndModal(IDOK);
      return;
    }
    ::MessageBoxW(Handle(), Widen(refusal).c_str(), Widen(kTitleRefusalCaption).c_str(), MB_OK | MB_ICONWARNING);
    ::SetFocus(Control(kPropEditFileFormat));
    ::SendMessageW(Control(kPropEditFileFormat), EM_SETSEL, 0, -1);
  }
  if (id == kPropCancelButton) EndModal(IDCANCEL);
  if (id == kPropButton1) m_Services.ShowHelpContents();
}

TSpinRange TFormatPropForm::SpinRange(int /*id*/) const { return TSpinRange{0, 0, false}; }

bool EditFormatProperties(TFormat& format, TWizardServices& services, HWND owner, const TFormatsList* catalogue) {
  TFormatPropForm dialog(services, owner);
  dialog.SetValues(FormatPropsFromFormat(format));
  if (catalogue != nullptr) {
    // The lambda keeps the catalogue pointer and a reference to the format; both stay valid
    // because the dialog is local to this call.
    dialog.RefuseTitle = [catalogue, &format](const std::string& title) {
      return TitleRefusal(title, *catalogue, &format);
    };
  }
  if (dialog.ShowModal(owner) != IDOK) return false;
  // The window is only hidden after ShowModal, not destroyed, so its controls can still be read
  // here.
  ApplyFormatProps(dialog.Values(), format);
  return true;
}

std::string BrowseDirectoryDlg(const std::string& initial, HWND owner) {
  // The callback gets a bare pointer into this string, so it must live until SHBrowseForFolderW
  // returns.
  const std::wstring start = Widen(initial);
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = L"Folder:";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS | BIF_NEWDIALOGSTYLE;
  info.lpfn = &BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
  // Null means that nothing was chosen. Otherwise the item list belongs to the caller and is freed
  // once the path has been taken from it.
  if (chosen == nullptr) return {};
  wchar_t path[MAX_PATH] = {};
  const bool got = ::SHGetPathFromIDListW(chosen, path) != FALSE;
  ::CoTaskMemFree(chosen);
  // An item without a file-system path gives the same empty answer as a cancel.
  return got ? Narrow(path) : std::string();
}

}  // namespace salvora::winui
