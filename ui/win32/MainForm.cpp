// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard window in native Windows controls.
#include "ui/win32/MainForm.h"

#include <commctrl.h>

#include "app/Utils.h"
#include "ui/DriveList.h"
#include "ui/MakerLinks.h"
#include "ui/win32/Messages.h"
#include "ui/win32/Pictures.h"

namespace salvora::winui {

namespace {

/// Posted by a click in the tree: the page's click event runs once the tree
/// has finished with the click (it may select the node after telling of it).
constexpr UINT kTreeClicked = WM_APP + 1;
constexpr int kFindFileAnimation = 150;  // the shell's find-file animation, in shell32.dll

int TextWidth(HWND window, const std::string& text) {
  HDC dc = ::GetDC(window);
  const HGDIOBJ previous = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(window, WM_GETFONT, 0, 0)));
  const std::wstring wide = Widen(text);
  SIZE size{};
  ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  ::SelectObject(dc, previous);
  ::ReleaseDC(window, dc);
  return static_cast<int>(size.cx);
}

}  // namespace

TMainForm::TMainForm(TDataStorage& catalogue, TSettings& settings, TWizardServices& services, TMakerLinks links)
    : TFormWindow(MainFormSpec()),
      m_Wizard(*this, services, catalogue, settings, *this, m_Prompts, links),
      m_FileTypes(*this, catalogue),
      m_Links(std::move(links)) {
  m_Wizard.AttachFileTypes(m_FileTypes);
  Create(nullptr, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW);

  // The link shows the whole address; the note below Feedback names the site.
  SetText(kLabelWebSite, m_Links.WebSite);
  const TControlSpec& link = *FindControl(m_Spec, kLabelWebSite);
  TRect linkRect = link.Design;
  if (HWND label = Control(kLabelWebSite)) {
    const int needed = TextWidth(label, m_Links.WebSite) * kDesignFont.CharWidth / std::max(1, m_Scaler.X(6)) + 2;
    linkRect.Width = std::clamp(needed, 8, FindControl(m_Spec, kButtonBack)->Design.Left - 6 - linkRect.Left);
  }
  PlaceControl(kLabelWebSite, linkRect);
  SetText(kFinishLabel5, FeedbackNoteText(m_Links));

  HWND list = Control(kStartListViewDrives);
  ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
                 LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  // Each row tells where its drive lives through a tip of the window's own:
  // Wine's list view has no info tips, and a tool per row needs no callback.
  m_DriveTip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_Window, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
  if (m_DriveTip != nullptr) ::SendMessageW(m_DriveTip, TTM_SETMAXTIPWIDTH, 0, m_Scaler.X(600));
  ::SetWindowSubclass(list, &DriveListProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
  for (int column = 0; column < kDriveColumnCount; ++column) {
    const TDriveColumn& design = kDriveColumns[static_cast<std::size_t>(column)];
    std::wstring caption = Widen(design.Caption);
    LVCOLUMNW item{};
    item.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    item.fmt = design.RightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT;
    item.cx = m_Scaler.X(design.DesignWidth);
    item.pszText = caption.data();
    ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
  }

  HWND tree = Control(kTypesTreeView);
  ::SetWindowSubclass(tree, &TreeProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
  ::SendMessageW(tree, TVM_SETINDENT, static_cast<WPARAM>(m_Scaler.X(19)), 0);
  m_NodeImages = NewNodeImages();
  m_BoxImages = NewBoxImages();
  ::SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_NodeImages));
  ::SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_STATE, reinterpret_cast<LPARAM>(m_BoxImages));

  ::SendMessageW(Control(kProgressBar), PBM_SETRANGE32, 0, 100);
  HMODULE shell = ::GetModuleHandleW(L"shell32.dll");
  m_HasAnimation = shell != nullptr && ::SendMessageW(Control(kProgressAnimate), ACM_OPENW,
                                                      reinterpret_cast<WPARAM>(shell),
                                                      reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(kFindFileAnimation))) != 0;
  m_StartIcon = NewStartIcon();
  m_StopIcon = NewStopIcon();
  ::SendMessageW(Control(kProgressButtonStart), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(m_StartIcon));
  ::SendMessageW(Control(kProgressButtonStop), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(m_StopIcon));

  OpenAbout = [] {};
  OpenAdvancedParams = [] {};
  OpenFormatProperties = [](TFormat&) { return false; };

  // The creation steps.
  SetHelpFile(GetExeDir() + HelpFile());
  SetHelpOwnerWindow(reinterpret_cast<std::uintptr_t>(m_Window));
  m_Wizard.FormCreate();  // Start page, critical errors off, drive list, folder, run flags
  ::SetWindowTextW(m_Window, Widen(VersionCaption()).c_str());
  m_Wizard.FormCreateFileTypes();  // the tree, and the check box in advanced mode
}

TMainForm::~TMainForm() {
  if (m_Window != nullptr) {
    ::SetWindowLongPtrW(m_Window, GWLP_USERDATA, 0);
    ::DestroyWindow(m_Window);
    m_Window = nullptr;
  }
  if (m_NodeImages != nullptr) ::ImageList_Destroy(m_NodeImages);
  if (m_BoxImages != nullptr) ::ImageList_Destroy(m_BoxImages);
  if (m_StartIcon != nullptr) ::DestroyIcon(m_StartIcon);
  if (m_StopIcon != nullptr) ::DestroyIcon(m_StopIcon);
}

void TMainForm::Show() {
  ::ShowWindow(m_Window, SW_SHOW);
  ::UpdateWindow(m_Window);
  m_Wizard.WindowShown();
}

// Pages

void TMainForm::ShowPageControls() {
  const int page = static_cast<int>(m_Page);
  for (const TControlSpec& control : m_Spec.Controls) {
    if (control.Page == kAllPages) continue;
    bool shown = control.Page == page;
    if (control.Id == kTypesCheckBoxShowAdvanced) shown = shown && m_ShowAdvancedVisible;
    if (control.Id == kProgressAnimate) shown = shown && m_RunPage.Running() && m_HasAnimation;
    if (control.Id == kTypesAdvButtonAdd || control.Id == kTypesAdvButtonModify ||
        control.Id == kTypesAdvButtonDelete) {
      shown = shown && m_TreeNarrow;  // the wide tree covers them
    }
    ShowControl(control.Id, shown);
  }
  HWND focus = ::GetFocus();
  if (focus == nullptr || !::IsWindowVisible(focus) || !::IsWindowEnabled(focus)) {
    ::SendMessageW(m_Window, WM_NEXTDLGCTL, 0, FALSE);
  }
}

void TMainForm::SetActivePage(TWizardPage page) {
  m_Page = page;
  ShowPageControls();
}

void TMainForm::SetNavigation(bool back, bool next, bool close) {
  Enable(kButtonBack, back);
  Enable(kButtonNext, next);
  Enable(kButtonClose, close);
  HWND focus = ::GetFocus();
  if (focus != nullptr && !::IsWindowEnabled(focus)) ::SendMessageW(m_Window, WM_NEXTDLGCTL, 0, FALSE);
}

void TMainForm::SetStartEnabled(bool enabled) { Enable(kProgressButtonStart, enabled); }
void TMainForm::SetStopEnabled(bool enabled) { Enable(kProgressButtonStop, enabled); }
void TMainForm::ShowDriveStatus(const std::string& text) { SetText(kProgressLabelDestinationFolder, text); }
void TMainForm::ShowFilesFound(const std::string& text) { SetText(kFinishLabel2, text); }
void TMainForm::ShowDestinationFolder(const std::string& folder) { SetText(kStartEditDestinationFolderView, folder); }

void TMainForm::SetShowAdvancedVisible(bool visible) {
  m_ShowAdvancedVisible = visible;
  ShowPageControls();
}

// The drive list

void TMainForm::SetDriveRows(const std::vector<TDriveListRow>& rows) {
  HWND list = Control(kStartListViewDrives);
  ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const auto texts = DriveColumnTexts(rows[row]);
    for (int column = 0; column < kDriveColumnCount; ++column) {
      std::wstring text = Widen(texts[static_cast<std::size_t>(column)]);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(row);
      item.iSubItem = column;
      item.pszText = text.data();
      ::SendMessageW(list, column == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
  }
  // No row focused or selected after a fill; no text cut by a design width.
  LVITEMW none{};
  none.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  const auto widths = DriveColumnWidths(
      rows, [list](const std::string& text) { return TextWidth(list, text); },
      [this](int pixels) { return m_Scaler.X(pixels); });
  for (int column = 0; column < kDriveColumnCount; ++column) {
    ::SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), widths[static_cast<std::size_t>(column)]);
  }
  SetDriveTips(rows);
}

void TMainForm::SetDriveTips(const std::vector<TDriveListRow>& rows) {
  if (m_DriveTip == nullptr) return;
  HWND list = Control(kStartListViewDrives);
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = list;
  for (std::size_t row = 0; row < m_DriveTipRows; ++row) {
    tool.uId = row;
    ::SendMessageW(m_DriveTip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  m_DriveTipRows = rows.size();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    std::wstring location = Widen(rows[row].Location);
    tool.uFlags = TTF_SUBCLASS;
    tool.uId = row;
    tool.lpszText = location.data();  // copied by the tip; an empty text shows no tip
    tool.rect = RECT{LVIR_BOUNDS, 0, 0, 0};
    ::SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&tool.rect));
    ::SendMessageW(m_DriveTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void TMainForm::PlaceDriveTips() {
  if (m_DriveTip == nullptr) return;
  HWND list = Control(kStartListViewDrives);
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = list;
  for (std::size_t row = 0; row < m_DriveTipRows; ++row) {
    tool.uId = row;
    tool.rect = RECT{LVIR_BOUNDS, 0, 0, 0};
    ::SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&tool.rect));
    ::SendMessageW(m_DriveTip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

LRESULT CALLBACK TMainForm::DriveListProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                               UINT_PTR /*id*/, DWORD_PTR data) {
  // The rows move when the list scrolls or its columns change: the tools follow
  // before the tip looks at the mouse.
  if (message == WM_MOUSEMOVE) reinterpret_cast<TMainForm*>(data)->PlaceDriveTips();
  return ::DefSubclassProc(window, message, wParam, lParam);
}

int TMainForm::DriveRowCount() const {
  return static_cast<int>(::SendMessageW(Control(kStartListViewDrives), LVM_GETITEMCOUNT, 0, 0));
}

void TMainForm::FocusDriveList() { ::SetFocus(Control(kStartListViewDrives)); }

void TMainForm::FocusAndSelectDriveRow(int row) {
  LVITEMW item{};
  item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  item.state = LVIS_FOCUSED | LVIS_SELECTED;
  ::SendMessageW(Control(kStartListViewDrives), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
}

std::optional<std::string> TMainForm::FocusedDriveCaption() const {
  HWND list = Control(kStartListViewDrives);
  const auto row = static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (row < 0) return std::nullopt;
  wchar_t text[512] = {};
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = text;
  item.cchTextMax = 512;
  ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return Narrow(text);
}

void TMainForm::CloseWindow() { OnClose(); }

// The file types tree

void TMainForm::ShowTree(const TCheckTree& tree) {
  HWND view = Control(kTypesTreeView);
  HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  ::SendMessageW(view, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(view, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  ::ImageList_SetImageCount(m_NodeImages, 1);  // the category picture stays
  m_TypesItems.assign(static_cast<std::size_t>(tree.Count()), nullptr);
  const auto add = [&](TCheckTree::TNode node, HTREEITEM parent, int image) {
    std::wstring caption = Widen(tree.Caption(node));
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = caption.data();
    insert.item.lParam = node;
    insert.item.stateMask = TVIS_STATEIMAGEMASK;
    insert.item.state = StateImageBits(tree.State(node));
    insert.item.iImage = image;
    insert.item.iSelectedImage = image;
    auto* item = reinterpret_cast<HTREEITEM>(
        ::SendMessageW(view, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    m_TypesItems[static_cast<std::size_t>(node)] = item;
    return item;
  };
  for (const TCheckTree::TNode top : tree.TopLevel()) {
    HTREEITEM category = add(top, TVI_ROOT, 0);
    for (const TCheckTree::TNode child : tree.Children(top)) {
      int image = I_IMAGENONE;
      if (const TFormat* format = tree.Format(child)) {
        const TFileTypeIcon icon = GetFileTypeIcon("*." + format->FileExtension, true);
        if (icon.Handle != 0) {
          auto* handle = reinterpret_cast<HICON>(icon.Handle);
          image = ::ImageList_AddIcon(m_NodeImages, handle);
          ::DestroyIcon(handle);
        }
      }
      add(child, category, image);
    }
    ::SendMessageW(view, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(category));
  }
  ::SendMessageW(view, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(view, nullptr, TRUE);
  ::SetCursor(previous);
}

void TMainForm::UpdateTree(const TCheckTree& tree) {
  HWND view = Control(kTypesTreeView);
  for (TCheckTree::TNode node = 0; node < tree.Count(); ++node) {
    if (static_cast<std::size_t>(node) >= m_TypesItems.size() || m_TypesItems[static_cast<std::size_t>(node)] == nullptr) {
      continue;
    }
    std::wstring caption = Widen(tree.Caption(node));
    TVITEMW item{};
    item.mask = TVIF_TEXT | TVIF_STATE;
    item.hItem = m_TypesItems[static_cast<std::size_t>(node)];
    item.pszText = caption.data();
    item.stateMask = TVIS_STATEIMAGEMASK;
    item.state = StateImageBits(tree.State(node));
    ::SendMessageW(view, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
}

TCheckTree::TNode TMainForm::NodeAt(HTREEITEM item) const {
  if (item == nullptr) return TCheckTree::kNone;
  TVITEMW data{};
  data.mask = TVIF_PARAM;
  data.hItem = item;
  if (::SendMessageW(Control(kTypesTreeView), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data)) == FALSE) {
    return TCheckTree::kNone;
  }
  return static_cast<TCheckTree::TNode>(data.lParam);
}

TCheckTree::TNode TMainForm::SelectedNode() const {
  auto* item = reinterpret_cast<HTREEITEM>(
      ::SendMessageW(Control(kTypesTreeView), TVM_GETNEXTITEM, TVGN_CARET, 0));
  return NodeAt(item);
}

void TMainForm::SetTreeNarrow(bool narrow) {
  m_TreeNarrow = narrow;
  TRect rect = FindControl(m_Spec, kTypesTreeView)->Design;
  rect.Width = narrow ? kTreeNarrowWidth : kTreeWideWidth;
  PlaceControl(kTypesTreeView, rect);
  ShowPageControls();
}

void TMainForm::SetButtons(bool add, bool modify, bool remove) {
  Enable(kTypesAdvButtonAdd, add);
  Enable(kTypesAdvButtonModify, modify);
  Enable(kTypesAdvButtonDelete, remove);
}

void TMainForm::SetModifyDeleteEnabled(bool enabled) {
  Enable(kTypesAdvButtonModify, enabled);
  Enable(kTypesAdvButtonDelete, enabled);
}

void TMainForm::FocusTree() { ::SetFocus(Control(kTypesTreeView)); }

bool TMainForm::ConfirmDelete(const std::string& question) {
  return ::MessageBoxW(m_Window, Widen(question).c_str(), L"Confirmation", MB_YESNO) == IDYES;
}

bool TMainForm::EditFormatProperties(TFormat& format) { return OpenFormatProperties(format); }

LRESULT CALLBACK TMainForm::TreeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                          DWORD_PTR data) {
  auto* form = reinterpret_cast<TMainForm*>(data);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // A left press on a box selects the node and steps the box; a second
      // press in quick succession steps it again.
      TVHITTESTINFO hit{};
      hit.pt = POINT{static_cast<short>(LowWord(static_cast<std::uint64_t>(lParam))),
                     static_cast<short>(HighWord(static_cast<std::uint64_t>(lParam)))};
      ::SendMessageW(window, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      if (hit.hItem != nullptr && PressesBox(hit.flags)) {
        ::SetFocus(window);
        ::SendMessageW(window, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(hit.hItem));
        form->m_FileTypes.PressBox(form->NodeAt(hit.hItem));
        form->m_BoxPressed = true;
        ::SetCapture(window);
        return 0;
      }
      if (message == WM_LBUTTONDBLCLK) return 0;  // nothing folds
      break;
    }
    case WM_LBUTTONUP:
      if (form->m_BoxPressed) {
        form->m_BoxPressed = false;
        ::ReleaseCapture();
        form->m_FileTypes.TypesTreeViewClick();
        return 0;
      }
      break;
    default:
      break;
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}

// The run

void TMainForm::AddLogLine(const std::string& line) { m_RunPage.AddLogLine(line); }

void TMainForm::SetRunning(bool running) { m_RunPage.SetRunning(running); }

void TMainForm::ShowRunState(const TRunState& state) {
  Enable(kProgressButtonStart, state.StartEnabled);
  Enable(kProgressButtonStop, state.StopEnabled);
  SetText(kLabelStatus, std::string(state.Status));
  if (m_HasAnimation) {
    HWND animation = Control(kProgressAnimate);
    if (state.Animated) {
      ::SendMessageW(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
    } else {
      ::SendMessageW(animation, ACM_STOP, 0, 0);
    }
    ShowControl(kProgressAnimate, state.Animated && m_Page == TWizardPage::Progress);
  }
}

void TMainForm::StateChanged() { m_Wizard.CheckState(); }

void TMainForm::ShowTotalSectors(std::uint64_t total) {
  SetText(kProgressLabelTotalSectors, std::to_string(total));
  const TRecoveryRun* run = m_Wizard.LastRun();
  m_RunPage.ShowTotalSectors(total, run != nullptr ? run->DriveGeometry.BytesPerSector : 0);
}

void TMainForm::ShowReadErrors(std::uint64_t count) { SetText(kProgressLabelReadErrors, std::to_string(count)); }

void TMainForm::ShowFilesFound(std::int32_t count) { m_RunPage.ShowFilesFound(count); }

void TMainForm::ShowSector(std::uint64_t sector, int percent) { m_RunPage.ShowSector(sector, percent); }

void TMainForm::ProcessPendingMessages() { m_RunPage.ProcessPendingMessages(); }

void TMainForm::DrawCounters(const TRunCounters& counters) {
  // A static control draws itself at once when its text is set: only what
  // changed is set.
  if (!m_Drawn || m_Drawn->Sector != counters.Sector) SetText(kProgressLabelCurSector, std::to_string(counters.Sector));
  if (!m_Drawn || m_Drawn->Percent != counters.Percent) {
    ::SendMessageW(Control(kProgressBar), PBM_SETPOS, static_cast<WPARAM>(counters.Percent), 0);
  }
  if (!m_Drawn || m_Drawn->Files != counters.Files) SetText(kProgressLabelFilesFound, std::to_string(counters.Files));
  if (!m_Drawn || m_Drawn->TimeLeft != counters.TimeLeft) SetText(kProgressLabelTimeLeft, counters.TimeLeft);
  m_Drawn = counters;
}

void TMainForm::AppendLog(const std::string& lines) {
  HWND memo = Control(kProgressMemoLog);
  const int length = ::GetWindowTextLengthW(memo);
  const std::wstring wide = Widen(ToEditLines((length > 0 ? "\n" : "") + lines));
  ::SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(length), length);
  ::SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
  ::SendMessageW(memo, EM_SCROLLCARET, 0, 0);
}

void TMainForm::ProcessMessages() { static_cast<void>(ProcessWaitingMessages()); }

void TMainForm::ShowProblem(const std::string& text) { m_RunPage.ShowProblem(text); }

void TMainForm::Warn(const std::string& text) {
  ::MessageBoxW(m_Window, Widen(text).c_str(), L"Warning", MB_OK | MB_ICONWARNING);
}

TAnswer TMainForm::ConfirmYesNo(const std::string& text) {
  switch (::MessageBoxW(m_Window, Widen(text).c_str(), L"Confirm", MB_YESNO | MB_ICONQUESTION)) {
    case IDYES:
      return TAnswer::Yes;
    case IDNO:
      return TAnswer::No;
    default:
      return TAnswer::Dismissed;
  }
}

// Events

void TMainForm::OnClose() {
  if (!m_Wizard.FormCloseQuery()) return;  // the run goes on to its end, then the window closes
  HWND window = m_Window;
  ::DestroyWindow(window);  // WM_DESTROY ends the message loop
  m_Window = nullptr;
  m_Controls.clear();
}

void TMainForm::OnCommand(int id, UINT code) {
  if (code != BN_CLICKED) return;  // also STN_CLICKED for the link
  switch (id) {
    case kStartButtonRescan:
      m_Wizard.StartButtonRescanClick();
      break;
    case kStartButtonAdvParams:
      OpenAdvancedParams();
      m_Wizard.AdvancedParamsClosed();
      break;
    case kTypesCheckBoxShowAdvanced:
      m_FileTypes.TypesCheckBoxShowAdvancedClick(IsChecked(kTypesCheckBoxShowAdvanced));
      break;
    case kTypesAdvButtonAdd:
      m_FileTypes.TypesAdvButtonAddClick();
      break;
    case kTypesAdvButtonModify:
      m_FileTypes.TypesAdvButtonModifyClick();
      break;
    case kTypesAdvButtonDelete:
      m_FileTypes.TypesAdvButtonDeleteClick();
      break;
    case kProgressButtonStart:
      m_Wizard.ProgressButtonStartClick();
      break;
    case kProgressButtonStop:
      m_Wizard.ProgressButtonStopClick();
      break;
    case kFinishButtonExplore:
      m_Wizard.FinishButtonExploreClick();
      break;
    case kFinishButtonFeedback:
      m_Wizard.FinishButtonFeedbackClick();
      break;
    case kButtonAbout:
      OpenAbout();
      break;
    case kLabelWebSite:
      m_Wizard.LabelWebSiteClick();
      break;
    case kButtonBack:
      m_Wizard.ButtonBackClick();
      break;
    case kButtonNext:
      m_Wizard.ButtonNextClick();
      break;
    case kButtonClose:
      OnClose();
      break;
    case kButtonHelp:
      m_Wizard.ButtonHelpClick();
      break;
    default:
      break;
  }
}

LRESULT TMainForm::OnNotify(NMHDR& header) {
  if (header.idFrom == kStartListViewDrives && header.code == NM_CLICK) {
    m_Wizard.StartListViewDrivesClick();  // only a mouse click chooses a drive
    return 0;
  }
  if (header.idFrom == kTypesTreeView) {
    if (header.code == NM_CLICK) {
      ::PostMessageW(m_Window, kTreeClicked, 0, 0);
      return 0;
    }
    if (header.code == TVN_SELCHANGEDW || header.code == TVN_SELCHANGEDA) {
      // By the keyboard, or by the tree itself when it gets the focus without a selection.
      m_FileTypes.TypesTreeViewSelectionChange();
      return 0;
    }
    if (header.code == TVN_ITEMEXPANDINGW || header.code == TVN_ITEMEXPANDINGA) {
      const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
      return (change.action & TVE_COLLAPSE) != 0 ? TRUE : FALSE;  // every node stays expanded
    }
  }
  return TFormWindow::OnNotify(header);
}

void TMainForm::PaintPicture(int id, HDC dc, const RECT& rect) {
  if (id == kImage1) PaintSidePicture(dc, rect);
}

LRESULT TMainForm::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  if (message == kTreeClicked) {
    m_FileTypes.TypesTreeViewClick();
    return 0;
  }
  return TFormWindow::WindowProc(message, wParam, lParam);
}

}  // namespace salvora::winui
