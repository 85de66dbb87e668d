// SPDX-License-Identifier: GPL-3.0-or-later
// The drive list's columns and the widths that show every text whole.
#include "ui/DriveList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/MakerLinks.h"

namespace salvora {
namespace {

TDriveListRow Row(std::string caption, std::string totalSpace) {
  TDriveListRow row;
  row.Caption = std::move(caption);
  row.TypeName = "Removable";
  row.TotalSpace = std::move(totalSpace);
  row.SerialNumber = "5A1F0C4D";
  row.Status = "No access";
  return row;
}

// Ten pixels a character.
int TenEach(const std::string& text) { return static_cast<int>(text.size()) * 10; }

TEST(DriveListColumnsTest, DesignedCaptionsWidthsAndAlignment) {
  std::vector<std::string> captions;
  for (const TDriveColumn& column : kDriveColumns) captions.emplace_back(column.Caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Drive", "Type", "Total Space", "S/N", "Status"}));
  EXPECT_EQ(kDriveColumns[2].DesignWidth, 100);
  for (int column = 0; column < kDriveColumnCount; ++column) {
    EXPECT_EQ(kDriveColumns[static_cast<std::size_t>(column)].RightAligned, column == 2) << column;
  }
}

TEST(DriveListColumnsTest, RowTextsInColumnOrder) {
  const auto texts = DriveColumnTexts(Row("E (CARD)", "35,651,584"));
  EXPECT_EQ(texts[0], "E (CARD)");
  EXPECT_EQ(texts[1], "Removable");
  EXPECT_EQ(texts[2], "35,651,584");
  EXPECT_EQ(texts[3], "5A1F0C4D");
  EXPECT_EQ(texts[4], "No access");
}

struct TWidthCase {
  const char* Name;
  std::vector<TDriveListRow> Rows;
  int Scale;  // design pixels times this
  std::array<int, kDriveColumnCount> Widths;
};

class DriveColumnWidthsTest : public ::testing::TestWithParam<TWidthCase> {};

TEST_P(DriveColumnWidthsTest, DesignWidthOrTheWidestTextAndPadding) {
  const int scale = GetParam().Scale;
  const auto widths = DriveColumnWidths(GetParam().Rows, TenEach, [scale](int pixels) { return pixels * scale; });
  EXPECT_EQ(widths, GetParam().Widths);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DriveColumnWidthsTest,
    ::testing::Values(
        // No rows: the captions decide where they are wider than the design
        // ("Total Space" is 110 + 16 > 100, "Status" 60 + 16 > 70).
        TWidthCase{"captions", {}, 1, {90, 70, 126, 70, 76}},
        // A long label and a big disk widen their columns; "Removable" and
        // "No access" (90 + 16) widen theirs too.
        TWidthCase{"long texts",
                   {Row("C", "1"), Row("E (DEMO CARD)", "274,877,906,944")},
                   1,
                   {146, 106, 166, 96, 106}},
        // A larger font scales the design widths and the padding alike.
        TWidthCase{"scaled", {Row("C", "1")}, 2, {180, 140, 200, 140, 140}}),
    [](const ::testing::TestParamInfo<TWidthCase>& param) {
      std::string name = param.param.Name;
      for (char& c : name) c = (c == ' ') ? '_' : c;
      return name;
    });

TEST(DriveColumnWidthsTest, WithoutAScaleTheDesignPixelsStand) {
  const auto widths = DriveColumnWidths({}, [](const std::string&) { return 0; });
  EXPECT_EQ(widths, (std::array<int, kDriveColumnCount>{90, 70, 100, 70, 70}));
}

TEST(MakerLinksTest, TextsNameTheLinks) {
  const TMakerLinks links{"https://w.example/", "https://w.example/f", "m@w.example"};
  EXPECT_EQ(FeedbackNoteText(links), "The button opens the feedback page of https://w.example/.");
  EXPECT_EQ(MailLink(links), "mailto:m@w.example");
  const TMakerLinks built = MakerLinks();
  EXPECT_FALSE(built.WebSite.empty());
  EXPECT_EQ(built.Feedback.rfind(built.WebSite, 0), 0U) << "the feedback page lies on the web site";
  EXPECT_NE(built.Email.find('@'), std::string::npos);
}

}  // namespace
}  // namespace salvora
