// SPDX-License-Identifier: GPL-3.0-or-later
// A run's rate and time left, and how they read.
#include "recovery/RunPace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace salvora {
namespace {

using std::chrono::milliseconds;

// Runs a table of sector counts and elapsed times through RunPace, then passes each result to
// PaceText, so one row pins both the numbers and their wording. The last two tests call
// DurationText and RateText directly, for rounding, limits and unknown values.
struct TPaceCase {
  const char* Name;
  std::uint64_t Read;
  std::uint64_t Total;
  std::uint32_t BytesPerSector;
  milliseconds Elapsed;
  double Rate;  // bytes a second
  double Left;  // seconds; negative: unknown
  const char* Text;
};

class RunPaceTest : public ::testing::TestWithParam<TPaceCase> {};

TEST_P(RunPaceTest, FromTheSectorsReadSoFar) {
  const TPaceCase& c = GetParam();
  const TRunPace pace = RunPace(c.Read, c.Total, c.BytesPerSector, c.Elapsed);
  EXPECT_DOUBLE_EQ(pace.BytesPerSecond, c.Rate);
  EXPECT_DOUBLE_EQ(pace.SecondsLeft, c.Left);
  // Zero seconds left still counts as known, as in the row "all read"; the unknown rows carry -1.
  EXPECT_EQ(pace.Known(), c.Left >= 0);
  EXPECT_EQ(PaceText(pace), c.Text);
}

// "settled" and "too early" lie one millisecond apart: at 3000 ms a pace is given, at 2999 ms
// none. With a sector size of 0 the time still follows, 200 sectors at 25 a second being 8 s, but
// the text drops the rate.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunPaceTest,
    ::testing::Values(
        // A quarter read in 10 s: three quarters left take 30 s; 1000 sectors of 512 bytes a second.
        TPaceCase{"quarter", 10000, 40000, 512, milliseconds(10000), 512000, 30, "0:30 left (0.5 MB/s)"},
        TPaceCase{"settled", 3000, 1003000, 4096, milliseconds(3000), 4096000, 1000, "16:40 left (4.1 MB/s)"},
        TPaceCase{"too early", 3000, 1003000, 512, milliseconds(2999), 0, -1, ""},
        TPaceCase{"nothing read", 0, 100, 512, milliseconds(60000), 0, -1, ""},
        TPaceCase{"no sectors", 0, 0, 512, milliseconds(60000), 0, -1, ""},
        TPaceCase{"all read", 500, 500, 512, milliseconds(5000), 51200, 0, "0:00 left (0.1 MB/s)"},
        TPaceCase{"past the end", 600, 500, 512, milliseconds(6000), 51200, 0, "0:00 left (0.1 MB/s)"},
        TPaceCase{"sector size unknown", 100, 300, 0, milliseconds(4000), 0, 8, "0:08 left"},
        TPaceCase{"hours", 1, 3601, 512, milliseconds(4000), 128, 14400, "4:00:00 left (0.0 MB/s)"}),
    [](const ::testing::TestParamInfo<TPaceCase>& test) {
      std::string name = test.param.Name;
      // GoogleTest parameter names may not hold spaces, so "too early" becomes "too_early".
      for (char& ch : name) ch = ch == ' ' ? '_' : ch;
      return name;
    });

// Hours appear from 3600 s on; 360000 s, a hundred hours, already reads as dashes.
TEST(RunPaceTextTest, DurationsRoundToTheSecondAndUnknownOnesShowDashes) {
  EXPECT_EQ(DurationText(0), "0:00");
  EXPECT_EQ(DurationText(59.4), "0:59");
  EXPECT_EQ(DurationText(59.5), "1:00");
  EXPECT_EQ(DurationText(3599.4), "59:59");
  EXPECT_EQ(DurationText(3600), "1:00:00");
  EXPECT_EQ(DurationText(359999), "99:59:59");
  EXPECT_EQ(DurationText(360000), "--:--");
  EXPECT_EQ(DurationText(-1), "--:--");
  EXPECT_EQ(DurationText(std::nan("")), "--:--");
  EXPECT_EQ(DurationText(std::numeric_limits<double>::infinity()), "--:--");
}

// Megabytes are decimal: 12345678 / 1000000 reads as 12.3.
TEST(RunPaceTextTest, RateReadsInMegabytesOrDashesWhileUnknown) {
  EXPECT_EQ(RateText(TRunPace{}), "--.- MB/s");
  EXPECT_EQ(RateText(TRunPace{12345678, 5}), "12.3 MB/s");
}

}  // namespace
}  // namespace salvora
