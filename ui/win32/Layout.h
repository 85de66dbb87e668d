// SPDX-License-Identifier: GPL-3.0-or-later
// The native Windows view's forms as tables: every control with its ID, name,
// kind, text and place at the design font, in tab order. The tables know no
// window system: the view creates its windows from them, tests check them on
// every platform, and the Wine test finds controls by name through them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace salvora::winui {

/// What a control is; the view picks the window class and styles by it.
enum class TControlKind {
  Label,         // static text, one line
  WrappedLabel,  // static text that breaks at its width
  BoldLabel,     // static text in the bold font
  TitleLabel,    // static text in a larger bold font
  Link,          // blue static text with a hand cursor
  Button,
  CheckBox,
  Edit,
  FolderView,    // read-only borderless edit in the window colour, dark grey text
  Memo,          // multi-line edit that wraps, Enter starts a line
  LogMemo,       // read-only multi-line edit with a vertical scroll bar
  SpinEdit,      // edit with an up-down control beside it
  ListView,      // report-style list
  TreeView,      // tree with state images
  ProgressBar,
  Animation,
  Picture,       // drawn by the view
  HBevel,
  VBevel,
  Frame,         // sunken panel around other controls
  TabControl,    // the tabs of a paged dialog
};

/// A rectangle in pixels.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  [[nodiscard]] int Right() const noexcept { return Left + Width; }
  [[nodiscard]] int Bottom() const noexcept { return Top + Height; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

/// Flags of a control.
enum TControlFlag : std::uint32_t {
  kNoFlags = 0,
  kTabStop = 1U << 0,
  kDefault = 1U << 1,   // the default button: Enter presses it
  kCancel = 1U << 2,    // the cancel button: Esc presses it while it is enabled
  kRight = 1U << 3,     // text aligned right
  kHidden = 1U << 4,    // hidden when the form is created
  kDisabled = 1U << 5,  // disabled when the form is created
};

/// Every page: a control shown whatever page or tab is active.
inline constexpr int kAllPages = -1;

/// One control of a form. Places are relative to the form's client area.
struct TControlSpec {
  int Id;
  const char* Name;
  TControlKind Kind;
  const char* Text;  // UTF-8; a link's text is its address and set at run time
  TRect Design;      // at the design font
  int Page;          // kAllPages, or the page (tab) that shows it
  std::uint32_t Flags;
};

/// A form: its window name, caption, client size at the design font, and its
/// controls in tab order, which is also the order they are created in and
/// their order from top to bottom where they overlap: a frame or a tab
/// control comes after the controls it holds.
struct TFormSpec {
  const char* Name;
  const char* Caption;  // empty: set at run time
  int Width;
  int Height;
  std::span<const TControlSpec> Controls;
};

// Control IDs. Each form numbers its own from 100 up; 1 and 2 are the
// system's OK and Cancel commands and are never a control's ID.
enum TMainFormId : int {
  kImage1 = 100,
  kStartLabel1, kStartListViewDrives, kStartButtonRescan, kStartLabel2, kStartEditDestinationFolderView,
  kStartButtonAdvParams, kStartLabel3,
  kLabel8, kTypesAdvButtonAdd, kTypesAdvButtonModify, kTypesAdvButtonDelete, kTypesCheckBoxShowAdvanced,
  kTypesTreeView, kLabel1,
  kProgressLabel1, kProgressLabelDestinationFolder, kProgressAnimate, kProgressLabel2, kProgressBar,
  kProgressButtonStart, kProgressButtonStop, kProgressLabel3, kProgressLabelCurSector, kProgressLabel4,
  kProgressLabelFilesFound, kProgressLabel5, kProgressLabelReadErrors, kBevel2, kProgressLabel35,
  kProgressLabelTotalSectors, kLabelSt, kLabelStatus, kProgressLabel6, kProgressMemoLog, kProgressLabel7,
  kFinishLabel1, kFinishLabel2, kFinishButtonExplore, kFinishBevel1, kFinishLabel4, kFinishButtonFeedback,
  kFinishLabel5,
  kBevel3, kButtonAbout, kLabelWebSite, kButtonBack, kButtonNext, kButtonClose, kButtonHelp,
  kProgressLabelTimeLeft,
};

enum TAboutFormId : int {
  kAboutPanel1 = 100, kAboutProgramIcon, kAboutLabelProgramName, kAboutLabelVersion, kAboutLabelProgramVersion,
  kAboutLabelProgramDescription, kAboutLabelBeforeWeb, kAboutLabelUrl, kAboutLabelBeforeEmail, kAboutLabelEmail,
  kAboutLabelCopyright, kAboutLabelLicence, kAboutButtonOK, kAboutButtonHelp,
};

enum TAdvancedParamsFormId : int {
  kAdvPageControl = 100, kAdvLabel1, kAdvEditDestinationFolder, kAdvButtonBrowse, kAdvLabel2,
  kAdvEditFilenamePrefix, kAdvLabel3, kAdvLabel4, kAdvEditRetryCount, kAdvLabel5, kAdvLabel6,
  kAdvEditSectorsToRead, kAdvLabel7, kAdvCheckBoxTrimFiles, kAdvBevel1, kAdvCheckBoxAdvancedMode, kAdvLabel8,
  kAdvButtonOk, kAdvButtonCancel, kAdvButtonHelp,
};

enum TFormatPropFormId : int {
  kPropLabel1 = 100, kPropEditCategory, kPropLabel2, kPropEditFileFormat, kPropLabel3, kPropSpinEditOrder,
  kPropLabel4, kPropEditFileExtension, kPropLabel5, kPropEditDescription, kPropLabel6, kPropEditPrefix,
  kPropCheckBoxSearch, kPropLabel7, kPropMemoRecoverySequence, kPropOkButton, kPropCancelButton, kPropButton1,
  kPropLabelScriptCheck,
};

/// The up-down control of a spin edit has the edit's ID plus this.
inline constexpr int kSpinArrowsOffset = 1000;

// The main form's pages, as the wizard's rules number them.
inline constexpr int kStartPage = 0;
inline constexpr int kTypesPage = 1;
inline constexpr int kProgressPage = 2;
inline constexpr int kFinishPage = 3;

/// The main form's side picture and bottom bar, at the design font.
inline constexpr int kSideWidth = 135;
inline constexpr int kBottomHeight = 40;
/// The tree of the file types page: wide over the three buttons, or narrow beside them.
inline constexpr int kTreeWideWidth = 425;
inline constexpr int kTreeNarrowWidth = 337;

[[nodiscard]] const TFormSpec& MainFormSpec();
[[nodiscard]] const TFormSpec& AboutFormSpec();
[[nodiscard]] const TFormSpec& AdvancedParamsFormSpec();
[[nodiscard]] const TFormSpec& FormatPropFormSpec();
/// Every form, for tests and for name look-ups.
[[nodiscard]] std::span<const TFormSpec* const> AllForms();

/// The control named `name` (case counts); null when the form has none.
[[nodiscard]] const TControlSpec* FindControl(const TFormSpec& form, std::string_view name);
/// The control with ID `id`; null when the form has none.
[[nodiscard]] const TControlSpec* FindControl(const TFormSpec& form, int id);
/// The form whose window name or caption is `name`; null when none is.
[[nodiscard]] const TFormSpec* FindForm(std::string_view name);
/// The ID of the form's button with `flag` (kDefault or kCancel); 0 when it has none.
[[nodiscard]] int ButtonWith(const TFormSpec& form, TControlFlag flag);

/// A font's average character width and its height, in pixels.
struct TFontUnits {
  int CharWidth = 0;
  int CharHeight = 0;
};
/// The design font, MS Sans Serif 8 points on a 96 dpi screen.
inline constexpr TFontUnits kDesignFont{6, 13};

/// Brings design pixels to the window's font: each axis is scaled by the
/// font's units against the design font's, and never below the design (a
/// smaller font keeps the designed sizes).
class TScaler {
 public:
  explicit TScaler(TFontUnits font = kDesignFont) noexcept;
  [[nodiscard]] int X(int pixels) const noexcept;
  [[nodiscard]] int Y(int pixels) const noexcept;
  [[nodiscard]] TRect Rect(const TRect& design) const noexcept;

 private:
  int m_Width;   // the font's units, at least the design's
  int m_Height;
};

/// How wide and high a text is drawn, in pixels.
class TTextMeasure {
 public:
  virtual ~TTextMeasure() = default;
  [[nodiscard]] virtual int Width(std::string_view utf8, bool bold) = 0;
  [[nodiscard]] virtual int LineHeight(bool bold) = 0;
};

/// The controls of `form` whose design text is cut when the form is drawn at
/// `scaler` with texts measured by `measure`: a one-line text wider than its
/// control (less the room a button, check box or edit takes for itself), or a
/// wrapped text whose lines, broken at blanks, need more height than the
/// control has. Names, in table order.
[[nodiscard]] std::vector<std::string> CutTexts(const TFormSpec& form, const TScaler& scaler, TTextMeasure& measure);

/// Pairs of controls of `form` shown on the same page that overlap, as
/// "First/Second", leaving out frames and tab controls (which hold others)
/// and the pair the design overlaps on purpose: the wide tree of the file
/// types page over its three buttons.
[[nodiscard]] std::vector<std::string> OverlappingControls(const TFormSpec& form);

}  // namespace salvora::winui
