// SPDX-License-Identifier: GPL-3.0-or-later
// A window of the native Windows view built from its form table.
#include "ui/win32/FormWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "ui/win32/Messages.h"

namespace salvora::winui {

namespace {

// Builds a window from a table of control descriptions and runs it. Create makes the frame, scaled
// from design units to the dialog font, then a child window for each table entry, stored by id in
// m_Controls, where the calls for texts, states and places look it up. Messages pass from
// Procedure to WindowProc, which turns clicks, Enter, Esc and notifications into calls of
// OnCommand and OnNotify that a derived form overrides. ShowModal runs its own message loop until
// EndModal clears m_Modal. Create has to come first, because calls for an id without a control do
// nothing or answer empty.
constexpr wchar_t kWindowClass[] = L"SalvoraForm";
constexpr int kArrowsWidth = 17;  // the up-down control beside a spin edit, at the design font

// WindowProc and the form tables mix the program's own constants with those of Windows: an IDOK
// from the keyboard is passed straight to ButtonForCommand, for example. A difference between the
// two sets stops the build here.
static_assert(IDOK == kIdOk && IDCANCEL == kIdCancel);
static_assert(BN_CLICKED == kBnClicked && STN_CLICKED == kStnClicked && EN_KILLFOCUS == kEnKillFocus);
static_assert(TVHT_ONITEMSTATEICON == kTvhtOnItemStateIcon && TVIS_STATEIMAGEMASK == kTvisStateImageMask);
static_assert(DC_HASDEFID == kDcHasDefId);

void RegisterFormClass() {
  // A class name can be registered once per process, so later forms skip the work.
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = DefWindowProcW;  // replaced per window at WM_NCCREATE
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // A system colour stands in for a brush as its index plus one, so that colour 0 is not taken for
  // a null brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassExW(&windowClass);
  registered = true;
}

// Tells the program's forms from other top-level windows by class name. A name too long for the
// buffer is cut to 31 characters and so cannot match.
bool IsFormWindow(HWND window) {
  wchar_t name[32] = {};
  return window != nullptr && ::GetClassNameW(window, name, 32) > 0 && std::wstring_view(name) == kWindowClass;
}

char DecimalSeparator() {
  char buffer[8] = {};
  // The count returned includes the closing null, so a separator of one character gives 2, and an
  // empty one gives 1 and falls back to the point. A separator outside ASCII does the same, as
  // typed characters are compared as a single char.
  if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer) > 1 &&
      static_cast<unsigned char>(buffer[0]) < 128) {
    return buffer[0];
  }
  return '.';
}

}  // namespace

// Converts UTF-8 in two passes: the first asks for the size, the second fills the string. The
// length is passed explicitly, so no closing null is counted; "é" goes in as two bytes and comes
// out as one wide character. Empty text returns early because Windows treats a length of 0 as an
// error.
std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// The way back from UTF-16 to UTF-8, by the same two passes and with the same early return for
// empty text.
std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                        nullptr);
  return narrow;
}

// The fonts are made on the first call and shared by all forms, so no form may delete them. They
// stay as they were made, even if the system's message font changes while the program runs.
const TDialogFont& DialogFont() {
  static const TDialogFont font = [] {
    TDialogFont made;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW face = metrics.lfMessageFont;
    made.Normal = ::CreateFontIndirectW(&face);
    LOGFONTW bold = face;
    bold.lfWeight = FW_BOLD;
    made.Bold = ::CreateFontIndirectW(&bold);
    LOGFONTW title = bold;
    // A negative height means the character height and a positive one the cell height, so growing
    // the font goes away from zero: -12 becomes -14, and 16 becomes 18.
    title.lfHeight = face.lfHeight < 0 ? face.lfHeight - 2 : face.lfHeight + 2;
    made.Title = ::CreateFontIndirectW(&title);
    LOGFONTW underlined = face;
    underlined.lfUnderline = TRUE;
    made.Underlined = ::CreateFontIndirectW(&underlined);
    // The dialog base units of the font: the average width of the letters and the height.
    HDC dc = ::GetDC(nullptr);
    const HGDIOBJ previous = ::SelectObject(dc, made.Normal);
    TEXTMETRICW text{};
    ::GetTextMetricsW(dc, &text);
    SIZE letters{};
    ::GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    ::SelectObject(dc, previous);
    ::ReleaseDC(nullptr, dc);
    // The 52 letters are divided by 26 first and halved last, with 1 added to round up: a width of
    // 338 gives 13, then 14 / 2 = 7, where the true average is 6.5.
    made.Units = TFontUnits{static_cast<int>((letters.cx / 26 + 1) / 2), static_cast<int>(text.tmHeight)};
    return made;
  }();
  return font;
}

void DispatchWithDialogKeys(MSG& message) {
  // The message may be meant for a control, so the search goes up to its top-level window. A
  // message without a window leaves `root` null and is simply dispatched.
  HWND root = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  // The window class is no dialog's: Enter reaches a form as IDOK, which it
  // gives to its default button, and a form without one (the wizard) ignores.
  if (IsFormWindow(root) && ::IsDialogMessageW(root, &message)) return;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

// Empties the queue without waiting, so long work can call it to keep the windows alive. False
// means that the program is ending.
bool ProcessWaitingMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // Taking WM_QUIT out of the queue would hide it from the outer message loop, so it is posted
    // again.
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    DispatchWithDialogKeys(message);
  }
  return true;
}

// Makes no window yet. Create is left to the derived constructors: during this one, virtual calls
// would reach the base versions only.
TFormWindow::TFormWindow(const TFormSpec& spec) : m_Spec(spec), m_Scaler(DialogFont().Units) {}

COLORREF TFormWindow::TabPageColour() {
  // The colour is measured once and kept, since WM_CTLCOLORSTATIC asks for it each time such a
  // control is painted.
  if (m_PageColour) return *m_PageColour;
  // The tab control draws its page itself (with the visual style's colour):
  // a pixel of it, drawn into a bitmap, is the colour the page's texts stand on.
  COLORREF colour = ::GetSysColor(COLOR_BTNFACE);
  for (const TControlSpec& control : m_Spec.Controls) {
    if (control.Kind != TControlKind::TabControl) continue;
    HWND tabs = Control(control.Id);
    RECT client{};
    ::GetClientRect(tabs, &client);
    HDC screen = ::GetDC(tabs);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
    // The old bitmap is put back before the new one is deleted, because a bitmap still selected
    // into a device context cannot be deleted.
    const HGDIOBJ previous = ::SelectObject(dc, bitmap);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    ::SendMessageW(tabs, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    // The sample lies in the middle and an eighth above the bottom, well below the captions: in a
    // client area of 400 by 240 it is the pixel at 200, 210.
    colour = ::GetPixel(dc, client.right / 2, client.bottom - client.bottom / 8);
    ::SelectObject(dc, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(tabs, screen);
  }
  m_PageColour = colour;
  return colour;
}

// The derived part of the object is already gone here. Clearing the user data first makes
// Procedure pass the messages of DestroyWindow to the default procedure rather than to this
// object. The brushes go last, when no control can ask for them.
TFormWindow::~TFormWindow() {
  if (m_Window != nullptr) {
    ::SetWindowLongPtrW(m_Window, GWLP_USERDATA, 0);
    ::DestroyWindow(m_Window);
  }
  if (m_WindowBrush != nullptr) ::DeleteObject(m_WindowBrush);
  if (m_PageBrush != nullptr) ::DeleteObject(m_PageBrush);
}

// Null for an unknown id; the methods below depend on that to skip controls the form does not
// have.
HWND TFormWindow::Control(int id) const {
  const auto found = m_Controls.find(id);
  return found == m_Controls.end() ? nullptr : found->second;
}

std::string TFormWindow::Text(int id) const {
  HWND control = Control(id);
  if (control == nullptr) return {};
  const int length = ::GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = ::GetWindowTextW(control, text.data(), length + 1);
  // The length asked for beforehand may be larger than what is copied, so the string is cut to the
  // count returned, which also drops the closing null.
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return Narrow(text);
}

void TFormWindow::SetText(int id, const std::string& text) {
  if (HWND control = Control(id)) ::SetWindowTextW(control, Widen(text).c_str());
}

void TFormWindow::Enable(int id, bool enabled) {
  if (HWND control = Control(id)) ::EnableWindow(control, enabled ? TRUE : FALSE);
}

bool TFormWindow::IsEnabled(int id) const {
  HWND control = Control(id);
  return control != nullptr && ::IsWindowEnabled(control) != FALSE;
}

bool TFormWindow::IsChecked(int id) const {
  HWND control = Control(id);
  return control != nullptr && ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TFormWindow::SetChecked(int id, bool checked) {
  if (HWND control = Control(id)) ::SendMessageW(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Takes the same path as a user's click, but does not look at whether the control is enabled.
void TFormWindow::Click(int id) { OnCommand(id, BN_CLICKED); }

void TFormWindow::Create(HWND owner, DWORD style, DWORD exStyle) {
  RegisterFormClass();
  // The table gives the size of the client area. The adjusted rectangle starts at negative
  // coordinates, so the outer size is the difference of its edges: from -3 to 403 is 406 for a
  // client width of 400.
  RECT frame{0, 0, m_Scaler.X(m_Spec.Width), m_Scaler.Y(m_Spec.Height)};
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT around{};
  if (owner != nullptr) {
    ::GetWindowRect(owner, &around);
  } else {
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
  }
  // Centred on the owner, or in the work area without one, and moved to 0 if that is negative: an
  // owner from 100 to 500 and a width of 700 give 100 + (400 - 700) / 2 = -50, so 0.
  const int left = std::max(0, static_cast<int>(around.left + (around.right - around.left - width) / 2));
  const int top = std::max(0, static_cast<int>(around.top + (around.bottom - around.top - height) / 2));
  // Messages sent during creation go to DefWindowProcW. The two calls after it store the object
  // first and switch the procedure second, so Procedure finds its form from its first message on.
  m_Window = ::CreateWindowExW(exStyle | WS_EX_CONTROLPARENT, kWindowClass, Widen(m_Spec.Caption).c_str(), style,
                               left, top, width, height, owner, nullptr, ::GetModuleHandleW(nullptr), this);
  ::SetWindowLongPtrW(m_Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(m_Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure));
  m_WindowBrush = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
  // The Tab key follows the order of creation, and so the order of the table.
  for (const TControlSpec& control : m_Spec.Controls) CreateControl(control);
}

void TFormWindow::CreateControl(const TControlSpec& control) {
  const TRect rect = m_Scaler.Rect(control.Design);
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  const wchar_t* windowClass = L"STATIC";
  HFONT font = DialogFont().Normal;
  if ((control.Flags & kTabStop) != 0) style |= WS_TABSTOP;
  // Controls of the later tabs start hidden; ShowControl brings them up when their tab is chosen.
  if ((control.Flags & kHidden) == 0 && (control.Page == kAllPages || control.Page == 0)) style |= WS_VISIBLE;
  if ((control.Flags & kDisabled) != 0) style |= WS_DISABLED;
  switch (control.Kind) {
    case TControlKind::Label:
      style |= SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS | ((control.Flags & kRight) != 0 ? SS_RIGHT : 0);
      break;
    case TControlKind::WrappedLabel:
      style |= SS_LEFT | SS_NOPREFIX;
      break;
    case TControlKind::BoldLabel:
      style |= SS_LEFT | SS_NOPREFIX;
      font = DialogFont().Bold;
      break;
    case TControlKind::TitleLabel:
      style |= SS_LEFT | SS_NOPREFIX;
      font = DialogFont().Title;
      break;
    case TControlKind::Link:
      // Without SS_NOTIFY a static control reports no clicks and lets the mouse through to its
      // parent, so neither the link's click nor its underline would work.
      style |= SS_LEFT | SS_NOPREFIX | SS_NOTIFY;
      m_Links.insert(control.Id);
      break;
    case TControlKind::Button:
      windowClass = L"BUTTON";
      style |= (control.Flags & kDefault) != 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      break;
    case TControlKind::CheckBox:
      windowClass = L"BUTTON";
      style |= BS_AUTOCHECKBOX;
      break;
    case TControlKind::Edit:
      windowClass = L"EDIT";
      style |= ES_AUTOHSCROLL;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case TControlKind::FolderView:
      windowClass = L"EDIT";
      // A read-only edit asks for its colours through WM_CTLCOLORSTATIC, where m_FolderViews picks
      // the grey text.
      style |= ES_AUTOHSCROLL | ES_READONLY;
      m_FolderViews.insert(control.Id);
      break;
    case TControlKind::Memo:
      windowClass = L"EDIT";
      // ES_WANTRETURN lets Enter start a new line; otherwise the dialog keyboard would take it for
      // the default button.
      style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case TControlKind::LogMemo:
      windowClass = L"EDIT";
      style |= ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case TControlKind::SpinEdit:
      windowClass = L"EDIT";
      style |= ES_AUTOHSCROLL;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case TControlKind::ListView:
      windowClass = WC_LISTVIEWW;
      style |= LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case TControlKind::TreeView:
      windowClass = WC_TREEVIEWW;
      style |= TVS_SHOWSELALWAYS | TVS_FULLROWSELECT;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case TControlKind::ProgressBar:
      windowClass = PROGRESS_CLASSW;
      style |= PBS_SMOOTH;  // one bar, drawn at once, rather than blocks
      break;
    case TControlKind::Animation:
      windowClass = ANIMATE_CLASSW;
      style |= ACS_TRANSPARENT | ACS_TIMER | ACS_CENTER;
      break;
    case TControlKind::Picture:
      // Owner drawing brings WM_DRAWITEM to the form, which passes it on to PaintPicture.
      style |= SS_OWNERDRAW;
      break;
    case TControlKind::HBevel:
      style |= SS_ETCHEDHORZ;
      break;
    case TControlKind::VBevel:
      style |= SS_ETCHEDVERT;
      break;
    case TControlKind::Frame:
      style |= SS_OWNERDRAW;  // its inside is painted too, in the window colour
      break;
    case TControlKind::TabControl:
      windowClass = WC_TABCONTROLW;
      break;
  }
  // Texts and boxes on a tab's page show the page through them.
  const bool onTab = control.Page != kAllPages &&
                     std::any_of(m_Spec.Controls.begin(), m_Spec.Controls.end(),
                                 [](const TControlSpec& other) { return other.Kind == TControlKind::TabControl; });
  if (onTab && (control.Kind == TControlKind::Label || control.Kind == TControlKind::WrappedLabel ||
                control.Kind == TControlKind::CheckBox)) {
    m_Transparent.insert(control.Id);
  }
  HWND window = ::CreateWindowExW(exStyle, windowClass, Widen(control.Text).c_str(), style, rect.Left, rect.Top,
                                  rect.Width, rect.Height, m_Window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.Id)),
                                  ::GetModuleHandleW(nullptr), nullptr);
  ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  m_Controls[control.Id] = window;
  if (control.Kind == TControlKind::Link) ::SetWindowSubclass(window, &LinkProcedure, 1, 0);
  // A spin edit is two windows: the edit gives up the arrows' width on its right, and an up-down
  // control fills the gap. The arrows get the edit's id plus kSpinArrowsOffset, which OnNotify
  // takes off again to find the edit.
  if (control.Kind == TControlKind::SpinEdit) {
    ::SetWindowSubclass(window, &SpinProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
    const int arrows = m_Scaler.X(kArrowsWidth);
    ::MoveWindow(window, rect.Left, rect.Top, rect.Width - arrows, rect.Height, FALSE);
    // The arrows copy the edit's visible and disabled state. They have no buddy window, so Windows
    // writes no number into the edit itself. Position 1 in a range of 0 to 2 leaves room for a
    // step either way.
    HWND updown = ::CreateWindowExW(0, UPDOWN_CLASSW, L"", (style & (WS_VISIBLE | WS_DISABLED)) | WS_CHILD |
                                        UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                                    rect.Right() - arrows, rect.Top, arrows, rect.Height, m_Window,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.Id + kSpinArrowsOffset)),
                                    ::GetModuleHandleW(nullptr), nullptr);
    // The position never moves: each step is turned into a new text by the spin edit's rules.
    ::SendMessageW(updown, UDM_SETRANGE32, 0, 2);
    ::SendMessageW(updown, UDM_SETPOS32, 0, 1);
    m_Controls[control.Id + kSpinArrowsOffset] = updown;
  }
}

void TFormWindow::PlaceControl(int id, const TRect& design) {
  const TRect rect = m_Scaler.Rect(design);
  if (HWND control = Control(id)) ::MoveWindow(control, rect.Left, rect.Top, rect.Width, rect.Height, TRUE);
}

void TFormWindow::ShowControl(int id, bool shown) {
  if (HWND control = Control(id)) ::ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
  // For a control that is no spin edit the second id finds nothing. SW_SHOWNA shows a window
  // without activating it.
  if (HWND arrows = Control(id + kSpinArrowsOffset)) ::ShowWindow(arrows, shown ? SW_SHOWNA : SW_HIDE);
}

int TFormWindow::ShowModal(HWND owner) {
  // An owner that was disabled already, say by another modal dialog, must stay so afterwards; it
  // is enabled again only if this call disabled it.
  const bool ownerEnabled = owner != nullptr && ::IsWindowEnabled(owner) != FALSE;
  if (ownerEnabled) ::EnableWindow(owner, FALSE);
  ::ShowWindow(m_Window, SW_SHOW);
  m_Modal = true;
  // Set in advance, so that a loop ended by WM_QUIT counts as a cancel.
  m_ModalResult = IDCANCEL;
  MSG message;
  while (m_Modal) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    // The quit message is posted again for the loop outside this one, which has to end too.
    if (got <= 0) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    DispatchWithDialogKeys(message);
  }
  // The owner takes the focus back before the dialog goes; the dialog's
  // controls keep their values until it is destroyed with the object.
  if (ownerEnabled) ::EnableWindow(owner, TRUE);
  if (owner != nullptr) ::SetActiveWindow(owner);
  ::ShowWindow(m_Window, SW_HIDE);
  return m_ModalResult;
}

// Only marks the end: the handler that called it runs on, and ShowModal leaves its loop after the
// current message.
void TFormWindow::EndModal(int result) {
  m_ModalResult = result;
  m_Modal = false;
}

// The close box acts as the Cancel button where the form has one, so the derived form's own
// handling of Cancel runs. Without one, a modal form ends with IDCANCEL, and a form that is not
// modal stays open.
void TFormWindow::OnClose() {
  const int cancel = ButtonWith(m_Spec, kCancel);
  if (cancel != 0) {
    OnCommand(cancel, BN_CLICKED);
  } else if (m_Modal) {
    EndModal(IDCANCEL);
  }
}

LRESULT TFormWindow::OnNotify(NMHDR& header) {
  if (header.code == UDN_DELTAPOS) {
    // The cast is valid only after the code was tested, as NMUPDOWN merely begins with the header.
    // Of iDelta just the sign is used, so arrows held down still step by 1 each time.
    const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
    StepSpin(static_cast<int>(header.idFrom) - kSpinArrowsOffset, change.iDelta > 0 ? 1 : -1);
    return 1;  // the arrows' own position stays
  }
  return 0;
}

void TFormWindow::PaintPicture(int /*id*/, HDC /*dc*/, const RECT& /*rect*/) {}

TSpinRange TFormWindow::SpinRange(int /*id*/) const { return TSpinRange{}; }

void TFormWindow::StepSpin(int id, int delta) {
  SetText(id, SpinEditStep(Text(id), delta, SpinRange(id)));
  // The whole number is selected, so the next digit typed replaces it.
  if (HWND edit = Control(id)) ::SendMessageW(edit, EM_SETSEL, 0, -1);
}

LRESULT TFormWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const TCommand command = DecodeCommand(wParam);
      // A control that sends a command puts its handle into lParam, so a real button with one of
      // these ids goes on to OnCommand below. Here the key is mapped to a button of the form, and
      // 0 means that the key is ignored.
      if (lParam == 0 && (command.Id == IDOK || command.Id == IDCANCEL)) {
        // Enter and Esc, from the dialog keyboard.
        const int cancel = ButtonWith(m_Spec, kCancel);
        const int button = ButtonForCommand(m_Spec, command.Id, cancel != 0 && IsEnabled(cancel));
        if (button != 0) OnCommand(button, BN_CLICKED);
        return 0;
      }
      if (command.Code == EN_KILLFOCUS && FindControl(m_Spec, command.Id) != nullptr &&
          FindControl(m_Spec, command.Id)->Kind == TControlKind::SpinEdit) {
        // The number is put right as the focus leaves, and OnCommand is not told. The text is set
        // only if it differs, because setting it would send EN_CHANGE for nothing.
        const std::string left = SpinEditLeave(Text(command.Id), SpinRange(command.Id));
        if (left != Text(command.Id)) SetText(command.Id, left);
        return 0;
      }
      OnCommand(command.Id, command.Code);
      return 0;
    }
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<NMHDR*>(lParam));
    case DM_GETDEFID:
      return static_cast<LRESULT>(DefaultIdAnswer(m_Spec));
    // The brush returned fills the background, and the colours set on the device context draw the
    // text, so both must agree or the text would stand in a box of another colour.
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      if (m_Transparent.count(id) != 0) {
        const COLORREF page = TabPageColour();
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        ::SetBkColor(dc, page);
        // Windows does not free a brush returned here, so one is made on first use, kept, and
        // deleted in the destructor.
        if (m_PageBrush == nullptr) m_PageBrush = ::CreateSolidBrush(page);
        return reinterpret_cast<LRESULT>(m_PageBrush);
      }
      if (m_Links.count(id) != 0) {
        ::SetTextColor(dc, RGB(0, 0, 255));
        ::SetBkMode(dc, TRANSPARENT);
      } else if (m_FolderViews.count(id) != 0) {
        ::SetTextColor(dc, RGB(128, 128, 128));
      } else {
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
      }
      return reinterpret_cast<LRESULT>(m_WindowBrush);
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      const TControlSpec* control = FindControl(m_Spec, static_cast<int>(item.CtlID));
      if (control != nullptr && control->Kind == TControlKind::Frame) {
        RECT rect = item.rcItem;
        ::FillRect(item.hDC, &rect, ::GetSysColorBrush(COLOR_BTNFACE));
        ::DrawEdge(item.hDC, &rect, EDGE_ETCHED, BF_RECT);  // lowered outside, raised inside
      } else {
        PaintPicture(static_cast<int>(item.CtlID), item.hDC, item.rcItem);
      }
      return TRUE;
    }
    case WM_CLOSE:
      // The default handling would destroy the window, but its controls are still read after
      // ShowModal has returned.
      OnClose();
      return 0;
    default:
      return ::DefWindowProcW(m_Window, message, wParam, lParam);
  }
}

LRESULT CALLBACK TFormWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = reinterpret_cast<TFormWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Before the object is stored, and again while it is being destroyed, the user data is null and
  // the default procedure answers.
  if (form == nullptr || form->m_Window != window) return ::DefWindowProcW(window, message, wParam, lParam);
  return form->WindowProc(message, wParam, lParam);
}

LRESULT CALLBACK TFormWindow::LinkProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                            DWORD_PTR /*data*/) {
  switch (message) {
    case WM_SETCURSOR:
      ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
      // TRUE ends the cursor handling here; otherwise the arrow of the window class would be set
      // again.
      return TRUE;
    case WM_MOUSEMOVE: {
      // Underlined while the mouse is over the link.
      if (reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)) != DialogFont().Underlined) {
        ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFont().Underlined), TRUE);
        // A request for WM_MOUSELEAVE counts once, so it is made anew on each entry. The font
        // serves as the mark: while it is the underlined one, tracking is already running.
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
        ::TrackMouseEvent(&track);
      }
      break;
    }
    case WM_MOUSELEAVE:
      ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFont().Normal), TRUE);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK TFormWindow::SpinProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                            DWORD_PTR data) {
  auto* form = reinterpret_cast<TFormWindow*>(data);
  // Codes below 0x20 are control keys such as Backspace (8) and Ctrl+V (22) and must reach the
  // edit. Pasted text is not filtered here; it is dealt with when the number is stepped or the
  // focus leaves.
  if (message == WM_CHAR && wParam >= 0x20) {
    // Typing takes digits, signs and the decimal separator only.
    const bool accepted = wParam < 128 && SpinEditAcceptsChar(static_cast<char>(wParam), DecimalSeparator());
    if (!accepted) return 0;
  }
  if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
    // The keys take the same StepSpin as the arrows. The edit does not see them, so the caret does
    // not move.
    form->StepSpin(::GetDlgCtrlID(window), wParam == VK_UP ? 1 : -1);
    return 0;
  }
  // Asks the dialog keyboard to leave the arrow keys to this edit; otherwise it would use them to
  // move the focus between controls.
  if (message == WM_GETDLGCODE) return ::DefSubclassProc(window, message, wParam, lParam) | DLGC_WANTARROWS;
  return ::DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace salvora::winui
