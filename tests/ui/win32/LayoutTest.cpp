// SPDX-License-Identifier: GPL-3.0-or-later
// The native Windows view's form tables: names, IDs, places, tab order,
// scaling, and texts that fit, with a text measure that stands in for GDI.
#include "ui/win32/Layout.h"

#include "ui/FormatProps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace salvora::winui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// A font of fixed character widths: `Width` pixels a character, one more in bold.
class TFixedMeasure final : public TTextMeasure {
 public:
  TFixedMeasure(int width, int height) : m_Width(width), m_Height(height) {}
  // Counts characters rather than bytes, so that a text with letters outside ASCII is not taken
  // for wider than it shows. At a width of 5, "About" measures 25 pixels, and 30 in bold.
  int Width(std::string_view utf8, bool bold) override {
    int characters = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and add nothing. An e with an acute accent
    // is C3 A9: C3 counts, A9 masked with C0 gives 80 and is skipped, so the letter counts once.
    for (const char c : utf8) characters += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    return characters * (m_Width + (bold ? 1 : 0));
  }
  // Bold widens a text here but does not make its lines taller.
  int LineHeight(bool /*bold*/) override { return m_Height; }

 private:
  int m_Width;
  int m_Height;
};

// Keeps the order of the form's table, which lets the tab order test compare the result with an
// exact sequence. `keep` is a plain function pointer, so a lambda passed here must not capture
// anything.
std::vector<std::string> Names(const TFormSpec& form, bool (*keep)(const TControlSpec&)) {
  std::vector<std::string> names;
  for (const TControlSpec& control : form.Controls) {
    if (keep(control)) names.emplace_back(control.Name);
  }
  return names;
}

// The TEST_P cases run once for each form listed in the instantiation below. The plain TEST cases
// of the same name do not use this fixture and run once.
class FormTableTest : public ::testing::TestWithParam<const TFormSpec*> {};

TEST_P(FormTableTest, NamesAndIdsAreUniqueAndFoundBack) {
  const TFormSpec& form = *GetParam();
  std::set<std::string> names;
  std::set<int> ids;
  for (const TControlSpec& control : form.Controls) {
    // `insert` returns false in `second` for a value already in the set, so the message names the
    // later of two equal controls.
    EXPECT_TRUE(names.insert(control.Name).second) << control.Name;
    EXPECT_TRUE(ids.insert(control.Id).second) << control.Name;
    EXPECT_GE(control.Id, 100) << "IDOK and IDCANCEL are the system's";
    EXPECT_LT(control.Id, kSpinArrowsOffset) << "room for the spin edits' arrows";
    // Both lookups are compared by address: they must return the table's own entry, not an equal
    // one. The loop variable has to stay a reference, as a copy would have another address.
    EXPECT_EQ(FindControl(form, control.Name), &control);
    EXPECT_EQ(FindControl(form, control.Id), &control);
  }
  EXPECT_EQ(FindControl(form, "NoSuchControl"), nullptr);
  EXPECT_EQ(FindControl(form, 99999), nullptr);
  // Here the form is found by its window name; DesignSizesAndCaptions covers the lookup by
  // caption.
  EXPECT_EQ(FindForm(form.Name), &form);
}

// Right and bottom edges may touch the form's border but not pass it. Width and height must be
// above zero because an empty rectangle inside the form would pass the edge checks.
TEST_P(FormTableTest, EveryControlLiesInsideTheClientArea) {
  const TFormSpec& form = *GetParam();
  for (const TControlSpec& control : form.Controls) {
    EXPECT_GE(control.Design.Left, 0) << control.Name;
    EXPECT_GE(control.Design.Top, 0) << control.Name;
    EXPECT_GT(control.Design.Width, 0) << control.Name;
    EXPECT_GT(control.Design.Height, 0) << control.Name;
    EXPECT_LE(control.Design.Right(), form.Width) << control.Name;
    EXPECT_LE(control.Design.Bottom(), form.Height) << control.Name;
  }
}

TEST_P(FormTableTest, NoTwoControlsOfAPageOverlap) { EXPECT_THAT(OverlappingControls(*GetParam()), IsEmpty()); }

// The larger font is the harder case in width: characters grow from 5 to 6 pixels, a fifth, while
// controls grow only by 7/6. A text of 30 characters goes from 150 to 180 pixels, but a width of
// 150 only to 175. A caption that just fits at the design font can therefore still fail here.
TEST_P(FormTableTest, DesignTextsFitAtTheDesignFontAndALargerOne) {
  const TFormSpec& form = *GetParam();
  // Roughly MS Sans Serif 8 and Segoe UI 9 points: average widths of 5 and 6.
  TFixedMeasure design(5, 13);
  EXPECT_THAT(CutTexts(form, TScaler(kDesignFont), design), IsEmpty());
  TFixedMeasure larger(6, 15);
  EXPECT_THAT(CutTexts(form, TScaler(TFontUnits{7, 15}), larger), IsEmpty());
}

// The form's name becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores, as GoogleTest demands. A new form is covered by the cases above only once
// it is added to this list.
INSTANTIATE_TEST_SUITE_P(Forms, FormTableTest,
                         ::testing::Values(&MainFormSpec(), &AboutFormSpec(), &AdvancedParamsFormSpec(),
                                           &FormatPropFormSpec()),
                         [](const ::testing::TestParamInfo<const TFormSpec*>& param) { return param.param->Name; });

TEST(FormTableTest, DesignSizesAndCaptions) {
  EXPECT_EQ(MainFormSpec().Width, 584);
  EXPECT_EQ(MainFormSpec().Height, 392);
  // The conversion to std::string makes the comparison one of characters; two C strings would be
  // compared by address.
  EXPECT_EQ(std::string(AboutFormSpec().Caption), "About");
  EXPECT_EQ(AboutFormSpec().Width, 409);
  EXPECT_EQ(AboutFormSpec().Height, 265);
  EXPECT_EQ(std::string(AdvancedParamsFormSpec().Caption), "Advanced Parameters");
  EXPECT_EQ(AdvancedParamsFormSpec().Width, 492);
  EXPECT_EQ(AdvancedParamsFormSpec().Height, 349);
  EXPECT_EQ(std::string(FormatPropFormSpec().Caption), "File Format Properties");
  EXPECT_EQ(FormatPropFormSpec().Width, 418);
  EXPECT_EQ(FormatPropFormSpec().Height, 399);
  EXPECT_EQ(FindForm("File Format Properties"), &FormatPropFormSpec());
  // The probe program relies on this null result: a caption that belongs to no form makes it use
  // the wizard's table.
  EXPECT_EQ(FindForm("Salvora v. 1.1"), nullptr) << "the wizard's caption is set at run time";
}

TEST(FormTableTest, TabOrderOfTheBottomBarAndTheFileTypesPage) {
  // Controls shown on all pages are kept along with those of the file types page, since both can
  // take the focus while that page is up. Tab stops of the other pages are left out.
  const auto stops = [](const TControlSpec& control) {
    return (control.Flags & kTabStop) != 0 && (control.Page == kAllPages || control.Page == kTypesPage);
  };
  EXPECT_THAT(Names(MainFormSpec(), stops),
              ElementsAre("TypesAdvButtonAdd", "TypesAdvButtonModify", "TypesAdvButtonDelete",
                          "TypesCheckBoxShowAdvanced", "TypesTreeView", "ButtonAbout", "ButtonBack", "ButtonNext",
                          "ButtonClose", "ButtonHelp"));
  const auto all = [](const TControlSpec& control) { return (control.Flags & kTabStop) != 0; };
  EXPECT_THAT(Names(FormatPropFormSpec(), all),
              ElementsAre("EditCategory", "EditFileFormat", "SpinEditOrder", "EditFileExtension", "EditDescription",
                          "EditPrefix", "CheckBoxSearch", "MemoRecoverySequence", "OkButton", "CancelButton",
                          "Button1"));
}

TEST(FormTableTest, FormatPropertiesArePlacedAsDesigned) {
  struct TPlace {
    const char* Name;
    TRect Rect;
  };
  const TPlace places[] = {
      {"EditCategory", {120, 24, 233, 21}},        {"EditFileFormat", {120, 50, 65, 21}},
      {"SpinEditOrder", {120, 80, 65, 22}},        {"EditDescription", {120, 136, 289, 21}},
      {"CheckBoxSearch", {120, 184, 185, 17}},     {"MemoRecoverySequence", {8, 216, 401, 129}},
      {"OkButton", {112, 368, 89, 23}},            {"Button1", {320, 368, 89, 23}},
      {"LabelScriptCheck", {8, 346, 401, 16}},
  };
  for (const TPlace& place : places) {
    EXPECT_EQ(FindControl(FormatPropFormSpec(), place.Name)->Design, place.Rect) << place.Name;
  }
}

TEST(FormTableTest, ScriptCheckFitsItsLabelUnderTheScript) {
  const TControlSpec& label = *FindControl(FormatPropFormSpec(), "LabelScriptCheck");
  EXPECT_EQ(label.Kind, TControlKind::Label);
  EXPECT_EQ(label.Flags & kTabStop, 0U) << "the tab order goes from the script to OK";
  // The script box ends at 216 + 129 = 345 and the label begins at 346, so the line never covers
  // the script.
  EXPECT_GE(label.Design.Top, FindControl(FormatPropFormSpec(), "MemoRecoverySequence")->Design.Bottom());
  // The longest line the check of a script of fewer than a hundred lines of
  // fewer than a hundred entries writes, at the design font and a larger one.
  const std::string longest = ScriptCheckLine("0=#1\n" + std::string(97, '\n') + std::string(97, ',') + "$100000000=#0");
  ASSERT_EQ(longest, "99 lines; line 99, entry 98: offset does not fit in 32 bits");
  struct TFont {
    TFontUnits Units;
    int Width;
    int Height;
  } fonts[] = {{kDesignFont, 5, 13}, {TFontUnits{7, 15}, 6, 15}};
  for (const TFont& font : fonts) {
    TFixedMeasure measure(font.Width, font.Height);
    // The text has 59 characters: 295 pixels against 401 at the design font, 354 against 468 at
    // the larger one.
    const TRect rect = TScaler(font.Units).Rect(label.Design);
    EXPECT_LE(measure.Width(longest, false), rect.Width);
    EXPECT_LE(measure.LineHeight(false), rect.Height);
  }
}

TEST(FormTableTest, FileTypesPageAsDesignedRightOfTheSidePicture) {
  const TControlSpec& tree = *FindControl(MainFormSpec(), "TypesTreeView");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(tree.Design, (TRect{kSideWidth + 8, 40, kTreeWideWidth, 273}));
  EXPECT_EQ(FindControl(MainFormSpec(), "TypesAdvButtonAdd")->Design, (TRect{kSideWidth + 358, 40, 75, 23}));
  EXPECT_EQ(FindControl(MainFormSpec(), "TypesCheckBoxShowAdvanced")->Design, (TRect{kSideWidth + 176, 317, 169, 17}));
  // At its narrow width the tree leaves the buttons free.
  EXPECT_LT(tree.Design.Left + kTreeNarrowWidth, FindControl(MainFormSpec(), "TypesAdvButtonAdd")->Design.Left);
}

TEST(FormTableTest, DefaultAndCancelButtons) {
  // 0 means that no button carries the flag; it cannot be mistaken for a control, as IDs start at
  // 100.
  EXPECT_EQ(ButtonWith(MainFormSpec(), kDefault), 0) << "Enter presses nothing in the wizard";
  EXPECT_EQ(ButtonWith(MainFormSpec(), kCancel), kButtonClose);
  EXPECT_EQ(ButtonWith(AboutFormSpec(), kDefault), kAboutButtonOK);
  EXPECT_EQ(ButtonWith(AboutFormSpec(), kCancel), kAboutButtonOK);
  EXPECT_EQ(ButtonWith(AdvancedParamsFormSpec(), kDefault), kAdvButtonOk);
  EXPECT_EQ(ButtonWith(AdvancedParamsFormSpec(), kCancel), kAdvButtonCancel);
  EXPECT_EQ(ButtonWith(FormatPropFormSpec(), kDefault), kPropOkButton);
  EXPECT_EQ(ButtonWith(FormatPropFormSpec(), kCancel), kPropCancelButton);
}

struct TScaleCase {
  TFontUnits Font;
  TRect Design;
  TRect Scaled;
};

class ScalerTest : public ::testing::TestWithParam<TScaleCase> {};

// Left and right edges are scaled and rounded, and the width is their difference. At 7 x 15, left
// 135 becomes 157.5, so 158, and right 584 becomes 681, which gives 523; scaling the width of 449
// by itself would give 524. The neighbour that ends at 135 also ends at 158, so no gap or overlap
// appears.
TEST_P(ScalerTest, EdgesScaleByTheFontNeverBelowTheDesign) {
  EXPECT_EQ(TScaler(GetParam().Font).Rect(GetParam().Design), GetParam().Scaled);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, ScalerTest,
    ::testing::Values(TScaleCase{kDesignFont, {8, 16, 425, 273}, {8, 16, 425, 273}},
                      // A smaller font keeps the design.
                      TScaleCase{TFontUnits{5, 11}, {8, 16, 425, 273}, {8, 16, 425, 273}},
                      // Twice the units: twice every edge.
                      TScaleCase{TFontUnits{12, 26}, {8, 16, 425, 273}, {16, 32, 850, 546}},
                      // 7 x 15 (Segoe UI 9): edges rounded, so that neighbours stay neighbours.
                      TScaleCase{TFontUnits{7, 15}, {135, 0, 449, 350}, {158, 0, 523, 404}},
                      TScaleCase{TFontUnits{7, 15}, {0, 350, 135, 2}, {0, 404, 158, 2}}));

// The default scaler leaves the controls at their design size, so only the measure changes between
// the two halves.
TEST(CutTextsTest, ANarrowFontFitsAWideOneIsCut) {
  TFixedMeasure narrow(4, 12);
  EXPECT_THAT(CutTexts(AboutFormSpec(), TScaler(), narrow), IsEmpty());
  // Twice the width at the design's sizes: long texts no longer fit.
  TFixedMeasure wide(10, 13);
  const std::vector<std::string> cut = CutTexts(MainFormSpec(), TScaler(), wide);
  EXPECT_THAT(cut, ::testing::Contains("StartLabel1"));
  EXPECT_THAT(cut, ::testing::Contains("FinishLabel4")) << "a wrapped text needs more lines than fit";
  // A short caption must still pass, which shows that the check does not simply report every
  // control.
  EXPECT_THAT(cut, ::testing::Not(::testing::Contains("ButtonAbout")));
}

}  // namespace
}  // namespace salvora::winui
