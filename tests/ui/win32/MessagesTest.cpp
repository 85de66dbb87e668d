// SPDX-License-Identifier: GPL-3.0-or-later
// Message cracking of the native Windows view.
#include "ui/win32/Messages.h"

#include <gtest/gtest.h>

#include "ui/CheckTree.h"

namespace salvora::winui {
namespace {

// The control's ID is in the low word and the notification code in the high word: 0x02000070 is
// control 0x70 with code 0x0200, the edit control's loss of focus. A code of 0 is a button's
// click.
TEST(MessagesTest, CommandParts) {
  EXPECT_EQ(DecodeCommand(0x0000'0067ULL), (TCommand{0x67, 0}));
  EXPECT_EQ(DecodeCommand(0x0200'0070ULL), (TCommand{0x70, kEnKillFocus}));
  EXPECT_EQ(DecodeCommand(0xFFFF'FFFF'0001'0002ULL), (TCommand{2, 1})) << "the upper half of 64 bits is not read";
  EXPECT_EQ(LowWord(0x1234'5678U), 0x5678U);
  EXPECT_EQ(HighWord(0x1234'5678U), 0x1234U);
}

struct TBoxCase {
  int State;
  std::uint32_t Bits;
};

class StateImageTest : public ::testing::TestWithParam<TBoxCase> {};

// A tree view keeps the number of an item's state image in bits 12 to 15, where 0 means no image.
// A ticked box is image 2, so 0x2000. With the selected and expanded bits, 0x2022, it must still
// read as ticked.
TEST_P(StateImageTest, BoxStatesAreStateImagesBothWays) {
  EXPECT_EQ(StateImageBits(GetParam().State), GetParam().Bits);
  EXPECT_EQ(BoxOfStateBits(GetParam().Bits), GetParam().State);
  // Other state bits (selected, expanded ...) do not change the box.
  EXPECT_EQ(BoxOfStateBits(GetParam().Bits | 0x0022U), GetParam().State);
}

INSTANTIATE_TEST_SUITE_P(Boxes, StateImageTest,
                         ::testing::Values(TBoxCase{kNoBox, 0x0000}, TBoxCase{kUnticked, 0x1000},
                                           TBoxCase{kTicked, 0x2000}, TBoxCase{kPartlyTicked, 0x3000}));

// Image 4 stands for no box, so 0x4000 reads as none instead of as a state the tree does not know.
TEST(MessagesTest, UnknownStatesDrawNoBox) {
  EXPECT_EQ(StateImageBits(TCheckTree::kIgnoredState), 0U);
  EXPECT_EQ(StateImageBits(7), 0U);
  EXPECT_EQ(BoxOfStateBits(0x4000), kNoBox);
}

// The values are the tree view's hit-test flags. A click on the caption or picture must not turn
// the tick.
TEST(MessagesTest, OnlyTheStateIconPressesTheBox) {
  EXPECT_TRUE(PressesBox(0x0040));
  EXPECT_FALSE(PressesBox(0x0004)) << "the caption";
  EXPECT_FALSE(PressesBox(0x0002)) << "the node's picture";
  EXPECT_FALSE(PressesBox(0x0001)) << "nowhere";
}

// `CancelEnabled` tells whether the button that Esc would press is enabled; `Pressed` is the ID of
// the button to press, or 0 for none.
struct TKeyCase {
  const TFormSpec* Form;
  int Command;
  bool CancelEnabled;
  int Pressed;
};

class DialogKeysTest : public ::testing::TestWithParam<TKeyCase> {};

// The dialog manager turns Enter into the command IDOK and Esc into IDCANCEL, whatever IDs the
// form's buttons have. These are mapped to the form's own buttons; another command, such as 77,
// presses nothing.
TEST_P(DialogKeysTest, EnterAndEscPressTheirButtons) {
  EXPECT_EQ(ButtonForCommand(*GetParam().Form, GetParam().Command, GetParam().CancelEnabled), GetParam().Pressed);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DialogKeysTest,
    ::testing::Values(TKeyCase{&MainFormSpec(), kIdOk, true, 0},               // Enter presses nothing
                      TKeyCase{&MainFormSpec(), kIdCancel, true, kButtonClose},  // Esc presses Close
                      TKeyCase{&MainFormSpec(), kIdCancel, false, 0},          // ... while it is enabled
                      TKeyCase{&AboutFormSpec(), kIdOk, true, kAboutButtonOK},
                      TKeyCase{&AboutFormSpec(), kIdCancel, true, kAboutButtonOK},
                      TKeyCase{&AdvancedParamsFormSpec(), kIdOk, true, kAdvButtonOk},
                      TKeyCase{&AdvancedParamsFormSpec(), kIdCancel, true, kAdvButtonCancel},
                      TKeyCase{&FormatPropFormSpec(), kIdOk, true, kPropOkButton},
                      TKeyCase{&FormatPropFormSpec(), kIdCancel, true, kPropCancelButton},
                      TKeyCase{&FormatPropFormSpec(), 77, true, 0}));

// The answer to DM_GETDEFID holds a marker in the high word and the default button's ID in the low
// word. Without a default button the whole answer is 0.
TEST(MessagesTest, DefaultIdAnswer) {
  EXPECT_EQ(DefaultIdAnswer(MainFormSpec()), 0U);
  EXPECT_EQ(DefaultIdAnswer(AdvancedParamsFormSpec()), (kDcHasDefId << 16) | kAdvButtonOk);
}

struct TLineBreakCase {
  const char* Lines;  // as the rules hold them
  const char* Edit;   // as the edit control holds them
};

class LineBreaksTest : public ::testing::TestWithParam<TLineBreakCase> {};

// Windows edit controls break lines at a carriage return and line feed, the rules at a line feed
// alone. Each text must survive both directions, including breaks at its start, at its end and in
// a row.
TEST_P(LineBreaksTest, GoBothWays) {
  EXPECT_EQ(ToEditLines(GetParam().Lines), GetParam().Edit);
  EXPECT_EQ(ToLines(GetParam().Edit), GetParam().Lines);
}

INSTANTIATE_TEST_SUITE_P(Texts, LineBreaksTest,
                         ::testing::Values(TLineBreakCase{"", ""}, TLineBreakCase{"one", "one"},
                                           TLineBreakCase{"a\nb", "a\r\nb"},
                                           TLineBreakCase{"\nlast\n", "\r\nlast\r\n"},
                                           TLineBreakCase{"a\n\nb", "a\r\n\r\nb"}));

// Only a carriage return followed by a line feed is shortened. The one at the end checks the case
// where no character follows.
TEST(LineBreaks, ALoneCarriageReturnStays) {
  EXPECT_EQ(ToLines("a\rb\r"), "a\rb\r");
}

}  // namespace
}  // namespace salvora::winui
