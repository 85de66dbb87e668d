// SPDX-License-Identifier: GPL-3.0-or-later
// The spin edit's value rules and the Advanced Parameters dialog's copy in and out.
#include "ui/AdvancedParams.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace salvora {
namespace {

// Checks how a numeric edit field treats text and how settings travel into the dialog's values and
// back. AdvancedParamsFromSettings turns a TSettings into texts and flags, and ApplyAdvancedParams
// parses those texts, fits the numbers, resolves the folder and writes into a TSettings again. The
// larger input sets sit in parameter tables, each tied to one TEST_P by an empty fixture class.
// Home folder and separator are passed as arguments, so POSIX and Windows results are checked on
// one machine.
TEST(SpinEditTest, TypingAcceptsDigitsSignsAndTheDecimalSeparator) {
  for (const char c : std::string("0123456789+-,")) EXPECT_TRUE(SpinEditAcceptsChar(c, ',')) << c;
  for (const char c : std::string("a .e\t")) EXPECT_FALSE(SpinEditAcceptsChar(c, ',')) << c;
  EXPECT_TRUE(SpinEditAcceptsChar('.', '.'));
}

// An empty Number means the text holds no whole number that fits 32 bits.
struct TNumberCase {
  const char* Text;
  std::optional<std::int32_t> Number;
};

class SpinEditNumberTest : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(SpinEditNumberTest, WholeNumbersIn32Bits) { EXPECT_EQ(SpinEditNumber(GetParam().Text), GetParam().Number); }

// Signs, leading zeros and surrounding spaces are accepted, but a number one past either 32-bit
// limit gives no value instead of the nearest limit. Texts such as "1-" and "1,5" consist of
// characters the typing filter lets through, so the parser has to refuse them itself.
INSTANTIATE_TEST_SUITE_P(
    Texts, SpinEditNumberTest,
    ::testing::Values(TNumberCase{"5000", 5000}, TNumberCase{"-3", -3}, TNumberCase{"+7", 7}, TNumberCase{" 12 ", 12},
                      TNumberCase{"007", 7}, TNumberCase{"2147483647", INT32_MAX},
                      TNumberCase{"-2147483648", INT32_MIN}, TNumberCase{"2147483648", std::nullopt},
                      TNumberCase{"-2147483649", std::nullopt}, TNumberCase{"99999999999999999999", std::nullopt},
                      TNumberCase{"", std::nullopt}, TNumberCase{"-", std::nullopt}, TNumberCase{"+", std::nullopt},
                      TNumberCase{"1,5", std::nullopt}, TNumberCase{",", std::nullopt},
                      TNumberCase{"1-", std::nullopt}));

TEST(SpinEditTest, StepsAndLeavingBringTheNumberIntoRange) {
  EXPECT_EQ(SpinEditStep("5000", 1, kSectorsToReadRange), "5001");
  EXPECT_EQ(SpinEditStep("10000", 1, kSectorsToReadRange), "10000");
  // The step comes first and the range second: 20000 - 1 = 19999, which is then cut to 10000.
  EXPECT_EQ(SpinEditStep("20000", -1, kSectorsToReadRange), "10000");
  EXPECT_EQ(SpinEditStep("", 1, kSectorsToReadRange), "2") << "no number counts as the minimum";
  EXPECT_EQ(SpinEditStep("1", -1, kSectorsToReadRange), "1");
  EXPECT_EQ(SpinEditStep("-3", -1, kRetryCountRange), "-4");
  // The highest 32-bit value must stay put; adding 1 in 32-bit arithmetic would overflow.
  EXPECT_EQ(SpinEditStep("2147483647", 1, kRetryCountRange), "2147483647");
  // In this range a text without a number counts as 0, although negative values are allowed as the
  // -4 above shows, so one step up gives 1.
  EXPECT_EQ(SpinEditStep("-", 1, kRetryCountRange), "1");
  EXPECT_EQ(SpinEditLeave("20000", kSectorsToReadRange), "10000");
  EXPECT_EQ(SpinEditLeave("0", kSectorsToReadRange), "1");
  EXPECT_EQ(SpinEditLeave("-", kSectorsToReadRange), "-") << "text without a number stays";
  EXPECT_EQ(SpinEditLeave("-3", kRetryCountRange), "-3");
}

TEST(AdvancedParamsTest, OpeningShowsTheSettingsWithTheSectorsInRange) {
  TSettings settings;
  settings.RecoveryTargetFolder = "C:\\Users\\me\\Documents\\Recovered Multimedia Files";
  settings.RecoveryFilenamePrefix = "file";
  settings.RecoveryRetryCount = 1;
  settings.RecoverySectorsToRead = 5000;
  EXPECT_EQ(AdvancedParamsFromSettings(settings),
            (TAdvancedParamsValues{settings.RecoveryTargetFolder, "file", "1", "5000", false, false, false}));
  // A stored count outside the range is fitted on the way into the dialog: 0 shows as 1, and 50000
  // below shows as 10000.
  settings.RecoverySectorsToRead = 0;
  EXPECT_EQ(AdvancedParamsFromSettings(settings).SectorsToRead, "1");
  settings.RecoverySectorsToRead = 50000;
  // The retry count is shown as stored, negative or not; only the sector count is fitted.
  settings.RecoveryRetryCount = -3;
  settings.RecoveryAdvancedMode = true;
  settings.RecoveryTrimFiles = true;
  settings.RecoveryUseFileSystem = true;
  const TAdvancedParamsValues values = AdvancedParamsFromSettings(settings);
  EXPECT_TRUE(values.TrimFiles);
  EXPECT_TRUE(values.UseFileSystem);
  EXPECT_EQ(values.SectorsToRead, "10000");
  EXPECT_EQ(values.RetryCount, "-3");
  EXPECT_TRUE(values.AdvancedMode);
}

// The two texts as typed, and the numbers that must be in the settings after OK.
struct TApplyCase {
  const char* Retry;
  const char* Sectors;
  std::int32_t RetryStored;
  std::int32_t SectorsStored;
};

class AdvancedParamsApplyTest : public ::testing::TestWithParam<TApplyCase> {};

TEST_P(AdvancedParamsApplyTest, OkCopiesEveryControlBack) {
  TSettings settings;
  // 77 is none of the expected results, so a number that was not copied back would fail the test.
  settings.RecoveryRetryCount = 77;
  settings.RecoverySectorsToRead = 77;
  const TAdvancedParamsValues values{"", "pic", GetParam().Retry, GetParam().Sectors, true, true, true};
  ApplyAdvancedParams(values, settings, "/home/me", '/', true);
  EXPECT_TRUE(settings.RecoveryTrimFiles);
  EXPECT_TRUE(settings.RecoveryUseFileSystem);
  EXPECT_EQ(settings.RecoveryTargetFolder, "") << "any folder text is taken";
  EXPECT_EQ(settings.RecoveryFilenamePrefix, "pic");
  EXPECT_EQ(settings.RecoveryRetryCount, GetParam().RetryStored);
  EXPECT_EQ(settings.RecoverySectorsToRead, GetParam().SectorsStored);
  EXPECT_TRUE(settings.RecoveryAdvancedMode);
}

// A retry text without a usable number stores 0, and a sector text without one stores 1. "-20"
// does parse and is raised to the minimum 1, while "2147483648" does not fit 32 bits and so counts
// as no number, giving 0.
INSTANTIATE_TEST_SUITE_P(Values, AdvancedParamsApplyTest,
                         ::testing::Values(TApplyCase{"1", "5000", 1, 5000}, TApplyCase{"-3", "20000", -3, 10000},
                                           TApplyCase{"", "0", 0, 1}, TApplyCase{"-", "", 0, 1},
                                           TApplyCase{"1,5", "-20", 0, 1}, TApplyCase{"2147483648", "x", 0, 1}));

// Without the pass the dialog shows no check box for it, so its tick says
// nothing and the stored choice stays; with it the tick is the choice.
TEST(AdvancedParamsTest, FileSystemTickIsTakenOnlyWhereThePassIsOffered) {
  // Stored and Ticked differ in every row, so Kept shows which of the two won: the tick where
  // Offered is true, the stored value where it is false.
  struct TCase {
    bool Stored;
    bool Ticked;
    bool Offered;
    bool Kept;
  } cases[] = {
      {false, true, true, true}, {true, false, true, false},
      {true, false, false, true}, {false, true, false, false},
  };
  for (const TCase& c : cases) {
    TSettings settings;
    settings.RecoveryUseFileSystem = c.Stored;
    // Starting from the settings' own values leaves the tick, set next, as the only deliberate
    // difference.
    TAdvancedParamsValues values = AdvancedParamsFromSettings(settings);
    values.UseFileSystem = c.Ticked;
    ApplyAdvancedParams(values, settings, "/home/me", '/', c.Offered);
    EXPECT_EQ(settings.RecoveryUseFileSystem, c.Kept)
        << "stored " << c.Stored << ", ticked " << c.Ticked << ", offered " << c.Offered;
  }
}

TEST(AdvancedParamsTest, OkTakesATypedRelativeFolderUnderTheHomeFolder) {
  TSettings settings;
  TAdvancedParamsValues values = AdvancedParamsFromSettings(settings);
  values.DestinationFolder = "holiday";
  ApplyAdvancedParams(values, settings, "/home/me", '/', true);
  EXPECT_EQ(settings.RecoveryTargetFolder, "/home/me/holiday");
  values.DestinationFolder = "holiday";
  // The separator argument, not the machine running the test, selects the Windows joining rule.
  ApplyAdvancedParams(values, settings, "C:\\users\\me", '\\', true);
  EXPECT_EQ(settings.RecoveryTargetFolder, "C:\\users\\me\\holiday");
}

struct TAbsoluteCase {
  const char* Folder;
  const char* Home;
  char Separator;
  const char* Absolute;
};

class AbsoluteFolderTest : public ::testing::TestWithParam<TAbsoluteCase> {};

TEST_P(AbsoluteFolderTest, RelativeFoldersGoUnderTheHomeFolder) {
  const TAbsoluteCase& c = GetParam();
  EXPECT_EQ(AbsoluteFolder(c.Folder, c.Home, c.Separator), c.Absolute) << c.Folder << " under " << c.Home;
}

// A leading "." or "~" part is dropped before joining, while "~other" and ".hidden" are ordinary
// names and ".." is kept unresolved. Drive letters count only with the backslash separator, so
// "C:\rescue" is a relative name on POSIX. On Windows "\holiday" borrows the drive of the home
// folder, giving "C:\holiday", and "D:holiday" becomes "D:\holiday" without using the home folder.
// An empty folder stays empty, and a home that is empty or itself relative ("me") leaves the
// folder as typed.
INSTANTIATE_TEST_SUITE_P(
    Folders, AbsoluteFolderTest,
    ::testing::Values(
        // POSIX
        TAbsoluteCase{"holiday", "/home/me", '/', "/home/me/holiday"},
        TAbsoluteCase{"holiday/2024", "/home/me/", '/', "/home/me/holiday/2024"},
        TAbsoluteCase{"./holiday", "/home/me", '/', "/home/me/holiday"},
        TAbsoluteCase{".//./holiday", "/home/me", '/', "/home/me/holiday"},
        TAbsoluteCase{".", "/home/me", '/', "/home/me"},
        TAbsoluteCase{"~", "/home/me", '/', "/home/me"},
        TAbsoluteCase{"~/holiday", "/home/me", '/', "/home/me/holiday"},
        TAbsoluteCase{"~other/x", "/home/me", '/', "/home/me/~other/x"},
        TAbsoluteCase{"../shared", "/home/me", '/', "/home/me/../shared"},
        TAbsoluteCase{".hidden", "/home/me", '/', "/home/me/.hidden"},
        TAbsoluteCase{"/media/card/rescue", "/home/me", '/', "/media/card/rescue"},
        TAbsoluteCase{"C:\\rescue", "/home/me", '/', "/home/me/C:\\rescue"},
        TAbsoluteCase{"", "/home/me", '/', ""},
        TAbsoluteCase{"holiday", "", '/', "holiday"},
        TAbsoluteCase{"holiday", "me", '/', "holiday"},
        // Windows
        TAbsoluteCase{"holiday", "C:\\users\\me", '\\', "C:\\users\\me\\holiday"},
        TAbsoluteCase{"holiday", "C:\\users\\me\\", '\\', "C:\\users\\me\\holiday"},
        TAbsoluteCase{".\\holiday", "C:\\users\\me", '\\', "C:\\users\\me\\holiday"},
        TAbsoluteCase{"./holiday", "C:\\users\\me", '\\', "C:\\users\\me\\holiday"},
        TAbsoluteCase{"D:\\rescue", "C:\\users\\me", '\\', "D:\\rescue"},
        TAbsoluteCase{"d:/rescue", "C:\\users\\me", '\\', "d:/rescue"},
        TAbsoluteCase{"\\\\server\\share", "C:\\users\\me", '\\', "\\\\server\\share"},
        TAbsoluteCase{"\\holiday", "C:\\users\\me", '\\', "C:\\holiday"},
        TAbsoluteCase{"D:holiday", "C:\\users\\me", '\\', "D:\\holiday"},
        TAbsoluteCase{"", "C:\\users\\me", '\\', ""},
        TAbsoluteCase{"holiday", "", '\\', "holiday"}));

// An empty second argument stands for a cancelled browse, so the old folder is returned.
TEST(AdvancedParamsTest, BrowsingReplacesTheFolderOnlyWhenConfirmed) {
  EXPECT_EQ(BrowsedFolder("C:\\old", ""), "C:\\old");
  EXPECT_EQ(BrowsedFolder("C:\\old", "D:\\"), "D:\\");
}

}  // namespace
}  // namespace salvora
