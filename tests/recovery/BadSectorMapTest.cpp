// SPDX-License-Identifier: GPL-3.0-or-later
// What a run could read, as a GNU ddrescue map file.
#include "recovery/BadSectorMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fakes/FakeSectorSource.h"

namespace salvora {
namespace {

// The map text is checked from two sides. The parameterised cases compare the block lines
// literally with TMapCase::Blocks, where sector counts have become byte positions and sizes in
// hex; the plain tests look at the status and command lines, and load a map into a fake drive to
// compare it sector by sector with the ranges it was made from.
struct TMapCase {
  std::uint64_t Total;
  std::uint64_t Walked;
  std::vector<TSectorRange> Unreadable;
  std::string Blocks;  // the block lines expected after the column header
};

class BadSectorMapTest : public ::testing::TestWithParam<TMapCase> {};

TEST_P(BadSectorMapTest, BlocksCoverTheDriveInOrder) {
  const TMapCase& c = GetParam();
  const std::string text = BadSectorMapText(512, c.Total, c.Walked, c.Unreadable, "Salvora v. 1.1", "");
  const std::string header = "#      pos        size  status\n";
  const std::size_t at = text.find(header);
  ASSERT_NE(at, std::string::npos) << text;
  // The comparison runs to the end of the text, so nothing may follow the last block line.
  EXPECT_EQ(text.substr(at + header.size()), c.Blocks);
  EXPECT_EQ(text.rfind("# Mapfile. Created by Salvora v. 1.1\n", 0), 0u) << text;
  EXPECT_EQ(text.find("# Command line:"), std::string::npos) << "no command line given";
}

// Positions are sectors times 512. With 3 of 8 sectors walked, the untried block starts at 3 * 512
// = 0x600 and holds 5 * 512 = 0xA00 bytes. Numbers are padded to eight hex digits but may grow
// wider, as sector 0x100000000 does at 0x20000000000.
INSTANTIATE_TEST_SUITE_P(
    Maps, BadSectorMapTest,
    ::testing::Values(
        TMapCase{8, 8, {}, "0x00000000  0x00001000  +\n"},
        TMapCase{8, 8, {{0, 1}}, "0x00000000  0x00000200  -\n0x00000200  0x00000E00  +\n"},
        TMapCase{8, 8, {{2, 2}, {7, 1}},
                 "0x00000000  0x00000400  +\n0x00000400  0x00000400  -\n0x00000800  0x00000600  +\n"
                 "0x00000E00  0x00000200  -\n"},
        TMapCase{8, 3, {{1, 1}},  // stopped: the rest is not tried
                 "0x00000000  0x00000200  +\n0x00000200  0x00000200  -\n0x00000400  0x00000200  +\n"
                 "0x00000600  0x00000A00  ?\n"},
        TMapCase{8, 0, {}, "0x00000000  0x00001000  ?\n"},
        TMapCase{0x200000000ULL, 0x200000000ULL, {{0x100000000ULL, 1}},  // past 2^32 sectors
                 "0x00000000  0x20000000000  +\n0x20000000000  0x00000200  -\n"
                 "0x20000000200  0x1FFFFFFFE00  +\n"}));

TEST(BadSectorMapStatusTest, StatusLineSaysWhereTheRunStopped) {
  // The position is where walking ended: 8 * 512 = 0x1000 with + for a complete run, 3 * 512 =
  // 0x600 with ? for a stopped one.
  EXPECT_NE(BadSectorMapText(512, 8, 8, {}, "x", "").find("0x00001000     +               1\n"), std::string::npos);
  const std::string stopped = BadSectorMapText(512, 8, 3, {}, "x", "salvora-cli recover card.img");
  EXPECT_NE(stopped.find("0x00000600     ?               1\n"), std::string::npos) << stopped;
  EXPECT_NE(stopped.find("# Command line: salvora-cli recover card.img\n"), std::string::npos) << stopped;
}

// The map reads back as what it describes: the fake drive takes ddrescue maps.
TEST(BadSectorMapStatusTest, MapReadsBackAsTheSameUnreadableSectors) {
  const std::vector<TSectorRange> bad{{3, 2}, {9, 1}, {30, 5}};
  test::TFakeSectorSource drive(40, 2048);
  drive.LoadMap(BadSectorMapText(2048, 40, 40, bad, "x", ""));
  for (std::uint64_t sector = 0; sector < 40; ++sector) {
    bool expected = true;
    // The range end is exclusive: {3, 2} makes sectors 3 and 4 unreadable, while 5 is readable
    // again.
    for (const TSectorRange& range : bad) expected = expected && (sector < range.First || sector >= range.First + range.Count);
    EXPECT_EQ(drive.Readable(sector), expected) << sector;
  }
}

}  // namespace
}  // namespace salvora
