// SPDX-License-Identifier: GPL-3.0-or-later
// The native Windows view's forms as tables.
#include "ui/win32/Layout.h"

#include <algorithm>
#include <array>

namespace salvora::winui {

namespace {

using K = TControlKind;
// Page rows write their left edge as P plus an offset, so a new side width shifts the pages as a
// whole. The rows 433 pixels wide start at P + 8 and end at P + 441, which leaves P at most 143
// before they pass the window's right edge at 584.
constexpr int P = kSideWidth;  // the pages begin right of the side picture
// The 392 is the form height that kMainForm states again below, and the two must change together.
// The side picture ends and kBevel3 begins at kBarTop - 2, and the bar's buttons hang 8 pixels
// under kBarTop, so a new bottom height moves them all in step.
constexpr int kBarTop = 392 - kBottomHeight;

// Held as an unsigned integer and not as a TControlFlag, since rows combine it with further flags,
// as in kTab | kCancel.
constexpr std::uint32_t kTab = kTabStop;

// The wizard window, 584 x 392. The pages share the area right of the side
// picture and above the bottom bar; a page's controls are shown only on it.
constexpr std::array kMainControls{
    TControlSpec{kImage1, "Image1", K::Picture, "", {0, 0, P, kBarTop - 2}, kAllPages, kNoFlags},
    // Start
    TControlSpec{kStartLabel1, "StartLabel1", K::Label,
                 "Select the drive letter of your card reader, digital device or hard drive:",
                 {P + 8, 8, 433, 16}, kStartPage, kNoFlags},
    TControlSpec{kStartListViewDrives, "StartListViewDrives", K::ListView, "", {P + 8, 28, 433, 198}, kStartPage, kTab},
    TControlSpec{kStartButtonRescan, "StartButtonRescan", K::Button, "Rescan", {P + 361, 232, 80, 24}, kStartPage, kTab},
    TControlSpec{kStartLabel2, "StartLabel2", K::Label, "Save the recovered files to this folder:",
                 {P + 8, 262, 433, 16}, kStartPage, kNoFlags},
    TControlSpec{kStartEditDestinationFolderView, "StartEditDestinationFolderView", K::FolderView, "Path",
                 {P + 8, 280, 433, 18}, kStartPage, kNoFlags},
    TControlSpec{kStartButtonAdvParams, "StartButtonAdvParams", K::Button, "Advanced Parameters...",
                 {P + 301, 300, 140, 24}, kStartPage, kTab},
    TControlSpec{kStartLabel3, "StartLabel3", K::Label, "Click Next to continue...", {P + 8, 330, 280, 16},
                 kStartPage, kNoFlags},
    // File types: the wide tree covers the three buttons.
    TControlSpec{kLabel8, "Label8", K::Label, "Select file types what should be searched and reconstructed:",
                 {P + 8, 16, 425, 16}, kTypesPage, kNoFlags},
    TControlSpec{kTypesAdvButtonAdd, "TypesAdvButtonAdd", K::Button, "Add...", {P + 358, 40, 75, 23}, kTypesPage,
                 kTab | kDisabled},
    TControlSpec{kTypesAdvButtonModify, "TypesAdvButtonModify", K::Button, "Modify...", {P + 358, 72, 75, 23},
                 kTypesPage, kTab | kDisabled},
    TControlSpec{kTypesAdvButtonDelete, "TypesAdvButtonDelete", K::Button, "Delete...", {P + 358, 104, 75, 23},
                 kTypesPage, kTab | kDisabled},
    TControlSpec{kTypesCheckBoxShowAdvanced, "TypesCheckBoxShowAdvanced", K::CheckBox, "Show advanced controls",
                 {P + 176, 317, 169, 17}, kTypesPage, kTab | kHidden},
    TControlSpec{kTypesTreeView, "TypesTreeView", K::TreeView, "", {P + 8, 40, kTreeWideWidth, 273}, kTypesPage, kTab},
    TControlSpec{kLabel1, "Label1", K::Label, "Click Next to continue...", {P + 8, 317, 165, 17}, kTypesPage,
                 kNoFlags},
    // Progress
    TControlSpec{kProgressLabel1, "ProgressLabel1", K::Label, "Drive:", {P + 8, 12, 40, 16}, kProgressPage, kNoFlags},
    TControlSpec{kProgressLabelDestinationFolder, "ProgressLabelDestinationFolder", K::BoldLabel, "?:\\",
                 {P + 50, 12, 300, 16}, kProgressPage, kNoFlags},
    TControlSpec{kProgressAnimate, "ProgressAnimate", K::Animation, "", {P + 365, 2, 76, 40}, kProgressPage, kHidden},
    TControlSpec{kProgressLabel2, "ProgressLabel2", K::Label, "Recovery progress:", {P + 8, 44, 200, 16},
                 kProgressPage, kNoFlags},
    // The run's time left, on the bar's caption line at the bar's right end.
    TControlSpec{kProgressLabelTimeLeft, "ProgressLabelTimeLeft", K::Label, "", {P + 212, 44, 229, 16},
                 kProgressPage, kRight},
    TControlSpec{kProgressBar, "ProgressBar", K::ProgressBar, "", {P + 8, 62, 433, 20}, kProgressPage, kNoFlags},
    TControlSpec{kProgressButtonStart, "ProgressButtonStart", K::Button, "Start", {P + 8, 90, 80, 24},
                 kProgressPage, kTab},
    TControlSpec{kProgressButtonStop, "ProgressButtonStop", K::Button, "Stop", {P + 8, 118, 80, 24}, kProgressPage,
                 kTab | kDisabled},
    TControlSpec{kProgressLabel3, "ProgressLabel3", K::Label, "Current sector:", {P + 96, 94, 84, 16},
                 kProgressPage, kNoFlags},
    TControlSpec{kProgressLabelCurSector, "ProgressLabelCurSector", K::Label, "1", {P + 182, 94, 84, 16},
                 kProgressPage, kNoFlags},
    TControlSpec{kProgressLabel4, "ProgressLabel4", K::Label, "Files found:", {P + 96, 120, 84, 16}, kProgressPage,
                 kNoFlags},
    TControlSpec{kProgressLabelFilesFound, "ProgressLabelFilesFound", K::Label, "0", {P + 182, 120, 84, 16},
                 kProgressPage, kNoFlags},
    TControlSpec{kProgressLabel5, "ProgressLabel5", K::Label, "Read Errors:", {P + 96, 140, 84, 16}, kProgressPage,
                 kNoFlags},
    TControlSpec{kProgressLabelReadErrors, "ProgressLabelReadErrors", K::Label, "0", {P + 182, 140, 84, 16},
                 kProgressPage, kNoFlags},
    TControlSpec{kBevel2, "Bevel2", K::VBevel, "", {P + 272, 90, 2, 68}, kProgressPage, kNoFlags},
    TControlSpec{kProgressLabel35, "ProgressLabel35", K::Label, "Total sectors:", {P + 282, 94, 80, 16},
                 kProgressPage, kNoFlags},
    TControlSpec{kProgressLabelTotalSectors, "ProgressLabelTotalSectors", K::Label, "0", {P + 364, 94, 77, 16},
                 kProgressPage, kNoFlags},
    TControlSpec{kLabelSt, "LabelSt", K::Label, "Status:", {P + 282, 120, 80, 16}, kProgressPage, kNoFlags},
    TControlSpec{kLabelStatus, "LabelStatus", K::Label, "Idle", {P + 364, 120, 77, 16}, kProgressPage, kNoFlags},
    TControlSpec{kProgressLabel6, "ProgressLabel6", K::Label, "Recovery log:", {P + 8, 160, 200, 16}, kProgressPage,
                 kNoFlags},
    TControlSpec{kProgressMemoLog, "ProgressMemoLog", K::LogMemo, "", {P + 8, 178, 433, 148}, kProgressPage, kTab},
    TControlSpec{kProgressLabel7, "ProgressLabel7", K::Label,
                 "Click Start and wait. Then, click Next to view recovered files.", {P + 8, 330, 433, 16},
                 kProgressPage, kNoFlags},
    // Finish
    TControlSpec{kFinishLabel1, "FinishLabel1", K::Label, "You have recovered files:", {P + 8, 12, 140, 16},
                 kFinishPage, kNoFlags},
    TControlSpec{kFinishLabel2, "FinishLabel2", K::BoldLabel, "#", {P + 150, 12, 120, 16}, kFinishPage, kNoFlags},
    TControlSpec{kFinishButtonExplore, "FinishButtonExplore", K::Button, "Explore Recovered Files",
                 {P + 8, 34, 150, 24}, kFinishPage, kTab},
    TControlSpec{kFinishBevel1, "FinishBevel1", K::HBevel, "", {P + 8, 70, 433, 2}, kFinishPage, kNoFlags},
    TControlSpec{kFinishLabel4, "FinishLabel4", K::WrappedLabel,
                 "We appreciate if you write one-two lines about the files you have recovered. We post this "
                 "information on our web site for others people view.",
                 {P + 8, 78, 433, 30}, kFinishPage, kNoFlags},
    TControlSpec{kFinishButtonFeedback, "FinishButtonFeedback", K::Button, "Send your feedback to us!",
                 {P + 8, 112, 160, 24}, kFinishPage, kTab},
    TControlSpec{kFinishLabel5, "FinishLabel5", K::WrappedLabel, "", {P + 8, 142, 433, 30}, kFinishPage, kNoFlags},
    // The bottom bar.
    TControlSpec{kBevel3, "Bevel3", K::HBevel, "", {0, kBarTop - 2, 584, 2}, kAllPages, kNoFlags},
    TControlSpec{kButtonAbout, "ButtonAbout", K::Button, "About", {8, kBarTop + 8, 80, 24}, kAllPages, kTab},
    TControlSpec{kLabelWebSite, "LabelWebSite", K::Link, "", {94, kBarTop + 12, 138, 16}, kAllPages, kNoFlags},
    TControlSpec{kButtonBack, "ButtonBack", K::Button, "< &Back", {238, kBarTop + 8, 80, 24}, kAllPages, kTab},
    TControlSpec{kButtonNext, "ButtonNext", K::Button, "&Next >", {324, kBarTop + 8, 80, 24}, kAllPages, kTab},
    TControlSpec{kButtonClose, "ButtonClose", K::Button, "&Close", {410, kBarTop + 8, 80, 24}, kAllPages,
                 kTab | kCancel},
    TControlSpec{kButtonHelp, "ButtonHelp", K::Button, "&Help", {496, kBarTop + 8, 80, 24}, kAllPages, kTab},
};

// The form has a single page, so its rows carry kAllPages. The frame runs from 8 to 401 across and
// from 8 to 224 down; the labels and the icon must stay inside it, and the buttons at 233 lie
// beneath it, the right one ending on the frame's right edge (321 + 80 = 401). The OK button
// carries both kDefault and kCancel, so ButtonWith() answers the same button for either flag.
constexpr std::array kAboutControls{
    TControlSpec{kAboutProgramIcon, "ProgramIcon", K::Picture, "", {20, 20, 64, 64}, kAllPages, kNoFlags},
    TControlSpec{kAboutLabelProgramName, "LabelProgramName", K::TitleLabel, "[title]", {96, 20, 290, 20}, kAllPages,
                 kNoFlags},
    TControlSpec{kAboutLabelVersion, "LabelVersion", K::Label, "Version: ", {96, 44, 54, 16}, kAllPages, kNoFlags},
    TControlSpec{kAboutLabelProgramVersion, "LabelProgramVersion", K::Label, "[version]", {152, 44, 234, 16},
                 kAllPages, kNoFlags},
    TControlSpec{kAboutLabelProgramDescription, "LabelProgramDescription", K::WrappedLabel, "[description]",
                 {96, 66, 290, 33}, kAllPages, kNoFlags},
    TControlSpec{kAboutLabelBeforeWeb, "LabelBeforeWeb", K::Label, "Web:", {96, 102, 54, 16}, kAllPages, kNoFlags},
    TControlSpec{kAboutLabelUrl, "LabelUrl", K::Link, "", {152, 102, 234, 16}, kAllPages, kNoFlags},
    TControlSpec{kAboutLabelBeforeEmail, "LabelBeforeEmail", K::Label, "E-mail:", {96, 120, 54, 16}, kAllPages,
                 kNoFlags},
    TControlSpec{kAboutLabelEmail, "LabelEmail", K::Link, "", {152, 120, 234, 16}, kAllPages, kNoFlags},
    TControlSpec{kAboutLabelCopyright, "LabelCopyright", K::Label, "", {20, 144, 370, 16}, kAllPages, kNoFlags},
    TControlSpec{kAboutLabelLicence, "LabelLicence", K::WrappedLabel, "", {20, 164, 370, 48}, kAllPages, kNoFlags},
    TControlSpec{kAboutButtonOK, "ButtonOK", K::Button, "OK", {235, 233, 80, 24}, kAllPages,
                 kTab | kDefault | kCancel},
    TControlSpec{kAboutButtonHelp, "ButtonHelp", K::Button, "Help", {321, 233, 80, 24}, kAllPages, kTab},
    // Last, so that it lies below the controls it frames.
    TControlSpec{kAboutPanel1, "Panel1", K::Frame, "", {8, 8, 393, 216}, kAllPages, kNoFlags},
};

// Advanced Parameters, 492 x 349: a tab control with two pages above the buttons.
constexpr std::array kAdvancedControls{
    TControlSpec{kAdvLabel1, "Label1", K::Label, "Specify a target folder where the recovered files will be saved:",
                 {20, 42, 452, 16}, 0, kNoFlags},
    TControlSpec{kAdvEditDestinationFolder, "EditDestinationFolder", K::Edit, "", {20, 62, 360, 22}, 0, kTab},
    TControlSpec{kAdvButtonBrowse, "ButtonBrowse", K::Button, "Browse...", {388, 61, 84, 24}, 0, kTab},
    TControlSpec{kAdvLabel2, "Label2", K::Label, "File name prefix for recovered files:", {20, 100, 300, 16}, 0,
                 kNoFlags},
    TControlSpec{kAdvEditFilenamePrefix, "EditFilenamePrefix", K::Edit, "", {20, 120, 89, 22}, 0, kTab},
    TControlSpec{kAdvLabel3, "Label3", K::Label, "Drive access settings:", {20, 42, 300, 16}, 1, kNoFlags},
    TControlSpec{kAdvLabel4, "Label4", K::Label, "Number of retry aptempts:", {20, 68, 190, 16}, 1, kNoFlags},
    TControlSpec{kAdvEditRetryCount, "EditRetryCount", K::SpinEdit, "", {214, 64, 110, 22}, 1, kTab},
    TControlSpec{kAdvLabel5, "Label5", K::Label, "Increase if your medium is physically damaged. ", {20, 92, 440, 16}, 1,
                 kNoFlags},
    TControlSpec{kAdvLabel6, "Label6", K::Label, "Number of sectors to read at once:", {20, 122, 190, 16}, 1,
                 kNoFlags},
    TControlSpec{kAdvEditSectorsToRead, "EditSectorsToRead", K::SpinEdit, "", {214, 118, 110, 22}, 1, kTab},
    TControlSpec{kAdvLabel7, "Label7", K::Label, "Increase this number for better performance.", {20, 146, 440, 16},
                 1, kNoFlags},
    TControlSpec{kAdvCheckBoxTrimFiles, "CheckBoxTrimFiles", K::CheckBox, "Cut recovered files where their format ends",
                 {20, 170, 440, 18}, 1, kTab},
    TControlSpec{kAdvBevel1, "Bevel1", K::HBevel, "", {20, 196, 452, 2}, 1, kNoFlags},
    TControlSpec{kAdvCheckBoxAdvancedMode, "CheckBoxAdvancedMode", K::CheckBox, "Advanced mode", {20, 204, 440, 18}, 1,
                 kTab},
    TControlSpec{kAdvLabel8, "Label8", K::WrappedLabel,
                 "Allow editing of internal recovery script. Use this option if you know binary file format you "
                 "wish to rescue. ",
                 {20, 228, 452, 33}, 1, kNoFlags},
    TControlSpec{kAdvButtonOk, "ButtonOk", K::Button, "&OK", {224, 316, 80, 24}, kAllPages, kTab | kDefault},
    TControlSpec{kAdvButtonCancel, "ButtonCancel", K::Button, "&Cancel", {310, 316, 80, 24}, kAllPages,
                 kTab | kCancel},
    TControlSpec{kAdvButtonHelp, "ButtonHelp", K::Button, "&Help", {396, 316, 80, 24}, kAllPages, kTab},
    // Last, so that it lies below the controls of its pages.
    TControlSpec{kAdvPageControl, "PageControl", K::TabControl, "", {6, 6, 480, 297}, kAllPages, kTab},
};

// File Format Properties, 418 x 399, placed as designed; the buttons lie on a
// 41-pixel panel along the bottom edge.
constexpr int kPanelTop = 399 - 41;
// Rows are close here, so check the neighbours before moving one. CheckBoxSearch ends at y 201
// while Label7 already starts at 198; they stay apart only because the label ends at x 116 and the
// box begins at 120. With kPanelTop at 358 the buttons start at 368, six pixels below the end of
// the script check line (346 + 16 = 362), which itself reaches four pixels into the panel.
constexpr std::array kFormatPropControls{
    TControlSpec{kPropLabel1, "Label1", K::Label, "Category:", {8, 27, 108, 16}, kAllPages, kNoFlags},
    TControlSpec{kPropEditCategory, "EditCategory", K::Edit, "", {120, 24, 233, 21}, kAllPages, kTab},
    TControlSpec{kPropLabel2, "Label2", K::Label, "File Format Title:", {8, 53, 108, 16}, kAllPages, kNoFlags},
    TControlSpec{kPropEditFileFormat, "EditFileFormat", K::Edit, "", {120, 50, 65, 21}, kAllPages, kTab},
    TControlSpec{kPropLabel3, "Label3", K::Label, "Recovery Order:", {8, 83, 108, 16}, kAllPages, kNoFlags},
    TControlSpec{kPropSpinEditOrder, "SpinEditOrder", K::SpinEdit, "", {120, 80, 65, 22}, kAllPages, kTab},
    TControlSpec{kPropLabel4, "Label4", K::Label, "FileExtension:", {8, 115, 108, 16}, kAllPages, kNoFlags},
    TControlSpec{kPropEditFileExtension, "EditFileExtension", K::Edit, "", {120, 112, 65, 21}, kAllPages, kTab},
    TControlSpec{kPropLabel5, "Label5", K::Label, "Description:", {8, 139, 108, 16}, kAllPages, kNoFlags},
    TControlSpec{kPropEditDescription, "EditDescription", K::Edit, "", {120, 136, 289, 21}, kAllPages, kTab},
    TControlSpec{kPropLabel6, "Label6", K::Label, "Prefix:", {8, 163, 108, 16}, kAllPages, kNoFlags},
    TControlSpec{kPropEditPrefix, "EditPrefix", K::Edit, "", {120, 160, 65, 21}, kAllPages, kTab},
    TControlSpec{kPropCheckBoxSearch, "CheckBoxSearch", K::CheckBox, "Search?", {120, 184, 185, 17}, kAllPages, kTab},
    TControlSpec{kPropLabel7, "Label7", K::Label, "Recovery script:", {8, 198, 108, 16}, kAllPages, kNoFlags},
    TControlSpec{kPropMemoRecoverySequence, "MemoRecoverySequence", K::Memo, "", {8, 216, 401, 129}, kAllPages, kTab},
    // The check of the script as typed, in the gap above the buttons.
    TControlSpec{kPropLabelScriptCheck, "LabelScriptCheck", K::Label, "", {8, 346, 401, 16}, kAllPages, kNoFlags},
    TControlSpec{kPropOkButton, "OkButton", K::Button, "&OK", {112, kPanelTop + 10, 89, 23}, kAllPages,
                 kTab | kDefault},
    TControlSpec{kPropCancelButton, "CancelButton", K::Button, "&Cancel", {208, kPanelTop + 10, 89, 23}, kAllPages,
                 kTab | kCancel},
    TControlSpec{kPropButton1, "Button1", K::Button, "&Help", {320, kPanelTop + 10, 89, 23}, kAllPages, kTab},
};

// The empty caption means that FindForm() can reach this form by its name alone. The width is
// repeated in the row of kBevel3, which spans the whole window.
const TFormSpec kMainForm{"MainForm", "", 584, 392, kMainControls};
const TFormSpec kAboutForm{"AboutForm", "About", 409, 265, kAboutControls};
// Rows of page 0 and page 1 reuse the same area inside the tab control, which ends at y 303 (6 +
// 297). The three buttons start at 316 and belong to kAllPages, so they stay clear of it on either
// page.
const TFormSpec kAdvancedParamsForm{"AdvancedParamsForm", "Advanced Parameters", 492, 349, kAdvancedControls};
// kPanelTop is worked out from the same height of 399; change both together or the buttons lose
// their place at the bottom edge.
const TFormSpec kFormatPropForm{"FormatPropForm", "File Format Properties", 418, 399, kFormatPropControls};
// Pointers and not copies, so a form found through this list is the same object that its accessor
// returns. A new form has to be entered here to be seen by FindForm() and AllForms(). The count
// must match the entries: a larger one would leave null pointers at the end, which FindForm()
// would dereference.
const std::array<const TFormSpec*, 4> kForms{&kMainForm, &kAboutForm, &kAdvancedParamsForm, &kFormatPropForm};

/// The room a control takes for itself beside its text, in pixels.
int TextRoom(TControlKind kind) {
  // CutTexts() adds this room to the measured width of a text before comparing it with the
  // control's scaled width. The amounts themselves are fixed and do not pass through TScaler.
  switch (kind) {
    case K::Button:
      return 8;
    case K::CheckBox:
      return 20;  // the box and the gap after it
    case K::Edit:
    case K::FolderView:
    case K::SpinEdit:
      return 6;
    // Kinds not named above, the labels among them, may fill their rectangle to the last pixel
    // before they count as cut.
    default:
      return 0;
  }
}

/// The lines of `text` broken at blanks to fit `width`.
int WrappedLines(std::string_view text, int width, bool bold, TTextMeasure& measure) {
  // Counting starts at one, so an empty text would still answer one line; CutTexts() leaves such
  // texts out before it gets here.
  int lines = 1;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    // The last word has no blank after it. Without this step `end` would stay npos, `end + 1`
    // would wrap round to 0, and the loop would start over without end.
    if (end == std::string_view::npos) end = text.size();
    const std::string word(text.substr(at, end - at));
    const std::string longer = line.empty() ? word : line + " " + word;
    // Words are added greedily, and the line breaks only when the next word would pass the width;
    // an exact fit stays. At 10 pixels a character and a width of 50, "aa bb cc" keeps "aa bb"
    // (50) and moves "cc" down (80), giving two lines. The test for an empty line lets a first
    // word stand however wide it is, since breaks come only at blanks.
    if (!line.empty() && measure.Width(longer, bold) > width) {
      ++lines;
      // The word that did not fit opens the new line, and the blank before it is dropped at the
      // break.
      line = word;
    } else {
      line = longer;
    }
    // Steps over the blank. After the last word this goes past the end of the text and stops the
    // loop, so a trailing blank, as in the text of kAdvLabel8, adds no line.
    at = end + 1;
  }
  return lines;
}

// Frames and tab controls enclose other controls by design, so OverlappingControls() leaves out
// every pair that contains one of them.
bool HoldsOthers(TControlKind kind) { return kind == K::Frame || kind == K::TabControl; }

// Exempts only the pairs of the file types tree with one of its three buttons. The buttons are
// still checked against each other, and the tree against the rest of its page.
bool OverlapsOnPurpose(const TControlSpec& a, const TControlSpec& b) {
  const auto button = [](int id) {
    return id == kTypesAdvButtonAdd || id == kTypesAdvButtonModify || id == kTypesAdvButtonDelete;
  };
  // Both orders are tested, so the answer does not depend on which control stands first in the
  // table. As the table is now, the buttons come before the tree and the second half matches.
  return (a.Id == kTypesTreeView && button(b.Id)) || (b.Id == kTypesTreeView && button(a.Id));
}

}  // namespace

// The specs live as long as the program. TFormWindow relies on a lifetime of this kind, because it
// keeps a reference to its spec and not a copy.
const TFormSpec& MainFormSpec() { return kMainForm; }
const TFormSpec& AboutFormSpec() { return kAboutForm; }
const TFormSpec& AdvancedParamsFormSpec() { return kAdvancedParamsForm; }
const TFormSpec& FormatPropFormSpec() { return kFormatPropForm; }
// A view over the list itself, in its order, with no copying; the caller may keep it and must not
// free anything.
std::span<const TFormSpec* const> AllForms() { return kForms; }

// Names are compared exactly, case included, and only within `form`: "Label1" occurs in the main,
// the advanced and the format form, each time for another control. The first match wins, and null
// means that there is none, so the result needs a check before use.
const TControlSpec* FindControl(const TFormSpec& form, std::string_view name) {
  for (const TControlSpec& control : form.Controls) {
    if (name == control.Name) return &control;
  }
  return nullptr;
}

// The same search by id: first match in table order, or null. A duplicate id in one form would
// hide the later row.
const TControlSpec* FindControl(const TFormSpec& form, int id) {
  for (const TControlSpec& control : form.Controls) {
    if (control.Id == id) return &control;
  }
  return nullptr;
}

// Takes either the internal name or the caption, so "AboutForm" and "About" lead to the same spec.
// Forms are tried in the order of kForms, and an unknown name answers null.
const TFormSpec* FindForm(std::string_view name) {
  for (const TFormSpec* form : kForms) {
    // The check for an empty caption keeps an empty `name` from matching the main form, whose
    // caption is empty.
    if (name == form->Name || (form->Caption[0] != '\0' && name == form->Caption)) return form;
  }
  return nullptr;
}

// Answers the id of the first button in table order that has the flag, or 0 when there is none, so
// 0 must not be used as a button's id. The main form gives kButtonClose for kCancel and 0 for
// kDefault, as no row of it has that flag.
int ButtonWith(const TFormSpec& form, TControlFlag flag) {
  for (const TControlSpec& control : form.Controls) {
    // The kind is tested too, so the flag on a control that is not a button has no effect here.
    if (control.Kind == K::Button && (control.Flags & flag) != 0) return control.Id;
  }
  return 0;
}

// Each axis is held at the design font's unit or above, so a smaller font, or units left at zero,
// gives the design size and a form does not shrink below it. The axes are independent: a font that
// is wider but not taller stretches the form only sideways.
TScaler::TScaler(TFontUnits font) noexcept
    : m_Width(std::max(font.CharWidth, kDesignFont.CharWidth)),
      m_Height(std::max(font.CharHeight, kDesignFont.CharHeight)) {}

int TScaler::X(int pixels) const noexcept {
  // Multiplies before dividing to keep the fraction, and adds half the divisor to round to the
  // nearest pixel. If the design unit were 6 and the font's 7, 10 pixels would give (70 + 3) / 6 =
  // 12, where plain division would give 11. With equal units the value comes back unchanged.
  return (pixels * m_Width + kDesignFont.CharWidth / 2) / kDesignFont.CharWidth;
}

// Works as X() does, with the character heights in place of the widths.
int TScaler::Y(int pixels) const noexcept {
  return (pixels * m_Height + kDesignFont.CharHeight / 2) / kDesignFont.CharHeight;
}

TRect TScaler::Rect(const TRect& design) const noexcept {
  // Edges are scaled, not sizes, so that neighbours stay neighbours.
  const int left = X(design.Left);
  const int top = Y(design.Top);
  // The size is the distance between the two scaled edges. With the units 7 to 6, a control at 3
  // with width 3 has its edges at X(3) = 4 and X(6) = 7, so it becomes 3 wide and meets a
  // neighbour that starts at 6. Scaling the width by itself would give 4 and cover one pixel of
  // that neighbour.
  return TRect{left, top, X(design.Right()) - left, Y(design.Bottom()) - top};
}

// Checks the texts of the table against their scaled rectangles and answers the names of the
// controls whose text does not fit, in table order; an empty result means that all fit. Only texts
// written in the table are seen, not those set later through TFormWindow::SetText(). `scaler` and
// `measure` must stand for the same font, or the comparison means nothing.
std::vector<std::string> CutTexts(const TFormSpec& form, const TScaler& scaler, TTextMeasure& measure) {
  std::vector<std::string> cut;
  for (const TControlSpec& control : form.Controls) {
    const std::string_view text = control.Text;
    // Besides having nothing to measure, controls without text would fail the height test below: a
    // bevel is 2 pixels high, less than a line of text.
    if (text.empty()) continue;
    const TRect rect = scaler.Rect(control.Design);
    const bool bold = control.Kind == K::BoldLabel || control.Kind == K::TitleLabel;
    std::string shown(text);
    std::erase(shown, '&');  // a mnemonic's ampersand is not drawn
    // Texts that may wrap are judged by height alone: the number of lines at the scaled width
    // times the line height. At design scale kFinishLabel4 has 30 pixels, enough for two lines of
    // 15.
    if (control.Kind == K::WrappedLabel || control.Kind == K::Memo) {
      if (WrappedLines(shown, rect.Width, bold, measure) * measure.LineHeight(bold) > rect.Height) {
        cut.emplace_back(control.Name);
      }
    } else if (measure.Width(shown, bold) + TextRoom(control.Kind) > rect.Width ||
               measure.LineHeight(bold) > rect.Height) {
      // A single-line control is reported when it fails in either direction. At design scale the
      // "Rescan" button is 80 wide and TextRoom() takes 8 of that, so its text may measure up to
      // 72.
      cut.emplace_back(control.Name);
    }
  }
  return cut;
}

// Compares the design rectangles, with no need to repeat this for a scale: TScaler::Rect() scales
// edges and keeps their order, so controls that are apart here stay apart in a larger font.
// kHidden and kDisabled play no part, and a hidden control is checked like the others.
std::vector<std::string> OverlappingControls(const TFormSpec& form) {
  std::vector<std::string> pairs;
  const auto controls = form.Controls;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    // Starting after `i` visits each pair once and keeps a control from being compared with
    // itself.
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const TControlSpec& a = controls[i];
      const TControlSpec& b = controls[j];
      if (HoldsOthers(a.Kind) || HoldsOthers(b.Kind) || OverlapsOnPurpose(a, b)) continue;
      // Controls of two different pages may share a place, as kAdvLabel1 and kAdvLabel3 do at (20,
      // 42). A control on kAllPages is compared with those of every page.
      if (a.Page != kAllPages && b.Page != kAllPages && a.Page != b.Page) continue;
      // One separated side is enough, and touching edges count as apart: kImage1 ends at kBarTop -
      // 2, exactly where kBevel3 begins, and the two are not reported.
      const bool apart = a.Design.Right() <= b.Design.Left || b.Design.Right() <= a.Design.Left ||
                         a.Design.Bottom() <= b.Design.Top || b.Design.Bottom() <= a.Design.Top;
      // The control that stands earlier in the table is named first.
      if (!apart) pairs.push_back(std::string(a.Name) + "/" + b.Name);
    }
  }
  return pairs;
}

}  // namespace salvora::winui
