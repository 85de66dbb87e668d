// SPDX-License-Identifier: GPL-3.0-or-later
// The drive survey: drive facts into rows of the drive list.
#include "media/FileUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/FakeDriveFacts.h"
#include "media/IORoutines.h"

namespace salvora {
namespace {

using test::TFakeDrive;
using test::TFakeDriveFacts;
using ::testing::ElementsAre;

// Feeds scripted drive facts to the survey functions and checks the parameters, texts and rows
// that come out. Most tests fill a TFakeDriveFacts, call GetDriveParams or DriveListRows on it,
// and compare either single fields or the visible columns gathered in a TShown. Some also read the
// fake's call record to pin the order of the questions. The FileUtilsProgramTest cases use the
// forms without a facts argument, which depend on the access installed through IORoutinesStartup,
// so that shared state is taken down after each of them.
constexpr std::int64_t kSystemSize = 80023191552;

// The three drives of the survey's typical rows.
TFakeDriveFacts TypicalDrives() {
  TFakeDriveFacts facts;
  TFakeDrive system;
  system.Type = kDriveFixed;
  system.Label = "SYSTEM";
  system.Serial = 0x1A2B3C4D;
  // The fake repeats its last total, so one entry answers both size queries of a ready drive
  // alike.
  system.Totals = {kSystemSize};
  system.Free = 1000;
  facts.Drives['C'] = system;
  TFakeDrive floppy;
  floppy.Type = kDriveRemovable;
  // Totals keeps its default of -1 as well, so neither the volume nor the size query succeeds and
  // the drive counts as having no media.
  floppy.VolumeAnswers = false;
  facts.Drives['A'] = floppy;
  TFakeDrive cdrom;
  cdrom.Type = kDriveCdrom;
  cdrom.VolumeAnswers = false;
  facts.Drives['D'] = cdrom;
  return facts;
}

// The visible columns of a row as plain text, so that one EXPECT_EQ checks them together; Params
// and Location are left to separate checks.
struct TShown {
  std::string Caption, Type, TotalSpace, SerialNumber, Status;
};

// The braces fill TShown by position and its fields are all strings, so two swapped values would
// still compile and mix up the columns.
TShown Shown(const TDriveListRow& row) {
  return {row.Caption, row.TypeName, row.TotalSpace, row.SerialNumber, row.Status};
}

bool operator==(const TShown& a, const TShown& b) {
  return a.Caption == b.Caption && a.Type == b.Type && a.TotalSpace == b.TotalSpace &&
         a.SerialNumber == b.SerialNumber && a.Status == b.Status;
}

// GoogleTest prints both sides of a failed comparison with this operator; without it the message
// would not show readable columns.
std::ostream& operator<<(std::ostream& out, const TShown& shown) {
  return out << "{" << shown.Caption << " | " << shown.Type << " | " << shown.TotalSpace << " | "
             << shown.SerialNumber << " | " << shown.Status << "}";
}

// A locale whose thousands separator is `separator`, whatever is installed.
class TSeparatorPunct final : public std::numpunct<char> {
 public:
  explicit TSeparatorPunct(char separator) : m_Separator(separator) {}

 protected:
  char do_thousands_sep() const override { return m_Separator; }
  // The escape is the character of value 3, not the digit '3'. The last group size repeats, so
  // 80023191552 splits as 80, 023, 191, 552.
  std::string do_grouping() const override { return "\3"; }

 private:
  char m_Separator;
};

std::locale LocaleWithSeparator(char separator) {
  // The locale owns the new facet: its reference count starts at 0, so the last locale that holds
  // it deletes it.
  return std::locale(std::locale::classic(), new TSeparatorPunct(separator));
}

TEST(FileUtilsTest, RowsForTypicalDrivesWithACommaSeparator) {
  TFakeDriveFacts facts = TypicalDrives();
  const std::vector<TDriveListRow> rows = DriveListRows(facts, ",");
  // ASSERT leaves the test on a wrong count, which keeps the indexing below within the vector.
  ASSERT_EQ(rows.size(), 3U);
  // The fake writes "RUBBISH" and 0xDEADBEEF before its volume query fails, so a bare letter and a
  // zero serial show that those outputs were dropped.
  EXPECT_EQ(Shown(rows[0]), (TShown{"A", "Removable", "0", "00000000", "No media"}));
  EXPECT_EQ(Shown(rows[1]), (TShown{"C (SYSTEM)", "Fixed", "80,023,191,552", "1A2B3C4D", "Ready"}));
  EXPECT_EQ(Shown(rows[2]), (TShown{"D", "CDROM", "0", "00000000", "No media"}));
}

TEST(FileUtilsTest, FullStopSeparatorOfTheLocale) {
  const std::locale dotted = LocaleWithSeparator('.');
  EXPECT_EQ(DiskSizeText(kSystemSize, dotted), "80.023.191.552");
  EXPECT_EQ(DiskSizeText(kSystemSize, LocaleWithSeparator(',')), "80,023,191,552");
  EXPECT_EQ(DiskSizeText(-1, dotted), "not available");

  TFakeDriveFacts facts = TypicalDrives();
  const std::string separator(1, std::use_facet<std::numpunct<char>>(dotted).thousands_sep());
  const std::vector<TDriveListRow> rows = DriveListRows(facts, separator);
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[1].TotalSpace, "80.023.191.552");
}

TEST(FileUtilsTest, DiskSizeTextGroupsEveryThreeDigits) {
  EXPECT_EQ(DiskSizeText(0, ","), "0");
  EXPECT_EQ(DiskSizeText(7, ","), "7");
  EXPECT_EQ(DiskSizeText(999, ","), "999");
  // 999 and 1000 are the two sides of the first separator.
  EXPECT_EQ(DiskSizeText(1000, ","), "1,000");
  EXPECT_EQ(DiskSizeText(1474560, ","), "1,474,560");
  EXPECT_EQ(DiskSizeText(123456789, "."), "123.456.789");
  // The largest value has 19 digits: a leading group of one and six groups of three.
  EXPECT_EQ(DiskSizeText(std::numeric_limits<std::int64_t>::max(), ","), "9,223,372,036,854,775,807");
  // A separator of several bytes, such as a narrow no-break space in UTF-8.
  EXPECT_EQ(DiskSizeText(1474560, "\xE2\x80\xAF"), "1\xE2\x80\xAF" "474\xE2\x80\xAF" "560");
}

TEST(FileUtilsTest, NegativeSizesAreNotAvailable) {
  EXPECT_EQ(DiskSizeText(-1, ","), "not available");
  EXPECT_EQ(DiskSizeText(-1000, ","), "not available");
  // The minimum has no positive counterpart in 64 bits, so negating it to format the digits would
  // overflow.
  EXPECT_EQ(DiskSizeText(std::numeric_limits<std::int64_t>::min(), ","), "not available");
}

TEST(FileUtilsTest, RemovableCardWithLabelAndSerial) {
  TFakeDriveFacts facts;
  TFakeDrive card;
  card.Type = kDriveRemovable;
  card.Label = "CANON_DC";
  card.Serial = 0x5E3A0C11;
  card.Totals = {1973420032};
  card.Free = 123;
  facts.Drives['E'] = card;
  TViewDriveParams params;
  GetDriveParams(facts, 'E', params);
  EXPECT_EQ(params.Drive, 'E');
  EXPECT_EQ(params.TypeName, "Removable");
  EXPECT_EQ(params.Access, "R/W");
  EXPECT_EQ(params.TotalSize, 1973420032);
  EXPECT_EQ(params.FreeSize, 123);
  EXPECT_EQ(params.SerialNumber, 0x5E3A0C11U);
  EXPECT_EQ(params.VolumeLabel, "CANON_DC");
  EXPECT_TRUE(params.Ready);
  EXPECT_EQ(Shown(DriveListRow(params, ",")),
            (TShown{"E (CANON_DC)", "Removable", "1,973,420,032", "5E3A0C11", "Ready"}));
}

TEST(FileUtilsTest, RamDiskRow) {
  TFakeDriveFacts facts;
  TFakeDrive ram;
  ram.Type = kDriveRamDisk;
  // The volume query fails but the size is known, and the row is still Ready: readiness follows
  // the size, not the volume answer.
  ram.VolumeAnswers = false;
  ram.Totals = {67108864};
  facts.Drives['R'] = ram;
  const std::vector<TDriveListRow> rows = DriveListRows(facts, ",");
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(Shown(rows[0]), (TShown{"R", "RAM", "67,108,864", "00000000", "Ready"}));
}

TEST(FileUtilsTest, AccessFollowsTheReadOnlyFlag) {
  TFakeDriveFacts facts;
  TFakeDrive locked;
  locked.Totals = {512};
  locked.ReadOnly = true;
  facts.Drives['F'] = locked;
  TFakeDrive open = locked;
  open.ReadOnly = false;
  facts.Drives['G'] = open;
  // Still flagged read-only like the drive it is copied from, so its empty access text below comes
  // from the missing size, not from the flag.
  TFakeDrive empty = locked;
  empty.Totals = {-1};
  facts.Drives['H'] = empty;

  const std::vector<TDriveListRow> rows = DriveListRows(facts, ",");
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0].Params.Access, "R/O");
  EXPECT_EQ(rows[1].Params.Access, "R/W");
  EXPECT_EQ(rows[2].Params.Access, "") << "a drive without media has no access";
  EXPECT_TRUE(IsDriveReadOnly(facts, 'F'));
  // The fake's keys are upper case and it reports an unknown letter as read-only, so false here
  // proves that 'g' was turned into 'G'.
  EXPECT_FALSE(IsDriveReadOnly(facts, 'g'));
}

TEST(FileUtilsTest, ReadyDriveWithoutLabelIsCaptionedByItsLetter) {
  TFakeDriveFacts facts;
  TFakeDrive drive;
  drive.Totals = {4096};
  drive.Serial = 0xABCD;
  facts.Drives['K'] = drive;
  const std::vector<TDriveListRow> rows = DriveListRows(facts, ",");
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].Caption, "K");
  EXPECT_EQ(rows[0].SerialNumber, "0000ABCD");
}

TEST(FileUtilsTest, SerialNumbersHaveEightUpperCaseDigits) {
  EXPECT_EQ(SerialNumberText(0), "00000000");
  EXPECT_EQ(SerialNumberText(0xABCD), "0000ABCD");
  EXPECT_EQ(SerialNumberText(0x1a2b3c4d), "1A2B3C4D");
  EXPECT_EQ(SerialNumberText(0xFFFFFFFF), "FFFFFFFF");
}

TEST(FileUtilsTest, DriveTypeNamesFromTheLowSevenBits) {
  EXPECT_EQ(DriveTypeName(0), "Unknown");
  EXPECT_EQ(DriveTypeName(1), "Unknown");
  EXPECT_EQ(DriveTypeName(2), "Removable");
  EXPECT_EQ(DriveTypeName(3), "Fixed");
  EXPECT_EQ(DriveTypeName(4), "Network");
  EXPECT_EQ(DriveTypeName(5), "CDROM");
  EXPECT_EQ(DriveTypeName(6), "RAM");
  EXPECT_EQ(DriveTypeName(7), "Unknown");
  EXPECT_EQ(DriveTypeName(127), "Unknown");
  // Higher bits are masked off: 0x82 & 0x7F is 2, and 0x105 & 0x7F in the next check is 5.
  EXPECT_EQ(DriveTypeName(0x80 | 2), "Removable");
  EXPECT_EQ(DriveTypeName(0x100 | 5), "CDROM");
}

TEST(FileUtilsTest, FailedVolumeQueryOnAReadyDriveGivesSerialZeroAndNoLabel) {
  TFakeDriveFacts facts;
  TFakeDrive drive;
  drive.VolumeAnswers = false;
  drive.Totals = {1024};
  facts.Drives['C'] = drive;
  TViewDriveParams params;
  GetDriveParams(facts, 'C', params);
  EXPECT_TRUE(params.Ready);
  EXPECT_EQ(params.SerialNumber, 0U);
  EXPECT_EQ(params.VolumeLabel, "");
}

TEST(FileUtilsTest, ReadyDriveAsksTheFactsInTheirOrder) {
  TFakeDriveFacts facts = TypicalDrives();
  TViewDriveParams params;
  GetDriveParams(facts, 'C', params);
  // The size is asked twice, first to decide readiness and again for the value shown; the flag and
  // free space follow only once the drive is known to be ready.
  EXPECT_THAT(facts.Calls,
              ElementsAre("type C", "volume C", "total C", "access C", "readonly C", "total C", "free C"));
}

TEST(FileUtilsTest, DriveWithoutMediaIsNotAskedForItsFlagOrFreeSpace) {
  TFakeDriveFacts facts = TypicalDrives();
  TViewDriveParams params;
  // Old values stand in for a reused object: GetDriveParams must reset fields even when the drive
  // has no media.
  params.Access = "stale";
  params.VolumeLabel = "stale";
  params.TotalSize = 5;
  GetDriveParams(facts, 'D', params);
  EXPECT_THAT(facts.Calls, ElementsAre("type D", "volume D", "total D", "access D"));
  EXPECT_EQ(params.Drive, 'D');
  EXPECT_EQ(params.TypeName, "CDROM");
  EXPECT_EQ(params.Access, "");
  EXPECT_EQ(params.TotalSize, 0);
  EXPECT_EQ(params.FreeSize, 0);
  EXPECT_EQ(params.SerialNumber, 0U);
  EXPECT_EQ(params.VolumeLabel, "");
  EXPECT_FALSE(params.Ready);
}

TEST(FileUtilsTest, DriveTheUserMayNotOpenShowsNoAccessWithWhatIsKnownOfItsSize) {
  struct TCase {
    const char* Name;
    bool Denied;
    std::int64_t Total;
    TShown Row;
    bool Ready;
  };
  // A refused drive keeps what is known of its size, and an unknown one reads "not available"; a
  // missing medium shows "0" instead. The label and serial appear only in the ready row, although
  // the fake supplies them in all four.
  const TCase cases[] = {
      {"closed disk of known size", true, 1048576, {"C", "Fixed", "1,048,576", "00000000", "No access"}, false},
      {"closed, size unknown", true, -1, {"C", "Fixed", "not available", "00000000", "No access"}, false},
      {"open disk", false, 1048576, {"C (DATA)", "Fixed", "1,048,576", "1A2B3C4D", "Ready"}, true},
      {"no medium", false, -1, {"C", "Fixed", "0", "00000000", "No media"}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeDriveFacts facts;
    TFakeDrive drive;
    drive.Denied = c.Denied;
    drive.Totals = {c.Total};
    drive.Label = "DATA";  // the volume answers even where the medium cannot be read
    drive.Serial = 0x1A2B3C4D;
    drive.Free = 512;
    facts.Drives['C'] = drive;
    TViewDriveParams params;
    GetDriveParams(facts, 'C', params);
    EXPECT_EQ(params.Ready, c.Ready);
    EXPECT_EQ(params.AccessDenied, c.Denied);
    // The separate readiness query must agree with the Ready field, also for a refused drive whose
    // size is known.
    EXPECT_EQ(IsDriveReady(facts, 'C'), c.Ready);
    EXPECT_EQ(Shown(DriveListRow(params, ",")), c.Row);
    if (!c.Ready) {
      EXPECT_EQ(params.Access, "");
      EXPECT_EQ(params.FreeSize, 0);
      EXPECT_EQ(params.VolumeLabel, "");
    }
  }
}

TEST(FileUtilsTest, MediumGoneAfterTheReadinessTestShowsNotAvailable) {
  TFakeDriveFacts facts;
  TFakeDrive drive;
  drive.Type = kDriveRemovable;
  // The readiness test takes 1457664 and the later size query gets -1, so the row stays Ready
  // while its size is not available.
  drive.Totals = {1457664, -1};
  facts.Drives['A'] = drive;
  const std::vector<TDriveListRow> rows = DriveListRows(facts, ",");
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].TotalSpace, "not available");
  EXPECT_EQ(rows[0].Status, "Ready");
}

TEST(FileUtilsTest, LabelEndsAtItsFirstNul) {
  TFakeDriveFacts facts;
  TFakeDrive drive;
  drive.Totals = {1};
  // The explicit length of 9 keeps the NUL and "junk" in the string; built from the literal alone
  // it would already end after "DATA".
  drive.Label = std::string("DATA\0junk", 9);
  facts.Drives['C'] = drive;
  TViewDriveParams params;
  GetDriveParams(facts, 'C', params);
  EXPECT_EQ(params.VolumeLabel, "DATA");
  EXPECT_EQ(DriveCaption(params), "C (DATA)");
}

TEST(FileUtilsTest, DrivesAreListedFromAToZOnlyForSetBits) {
  TFakeDriveFacts facts;
  for (const char letter : {'Z', 'C', 'A', 'M'}) facts.Drives[letter] = TFakeDrive{};
  // Unfiltered, bit 26 would become 'A' + 26, which is '['. The four default drives have no media
  // and are listed all the same.
  facts.ExtraMaskBits = 0xFC000000;  // bits 26 to 31 name no drive
  const std::vector<TDriveListRow> rows = DriveListRows(facts, ",");
  std::string letters;
  for (const TDriveListRow& row : rows) letters.push_back(row.Params.Drive);
  EXPECT_EQ(letters, "ACMZ");
}

TEST(FileUtilsTest, LettersAreUpperCased) {
  TFakeDriveFacts facts = TypicalDrives();
  // The fake holds only 'C', so an unconverted 'c' would find no drive and no size.
  EXPECT_TRUE(IsDriveReady(facts, 'c'));
  EXPECT_FALSE(IsDriveReady(facts, 'a'));
  TViewDriveParams params;
  GetDriveParams(facts, 'c', params);
  EXPECT_EQ(params.Drive, 'C');
  EXPECT_EQ(params.VolumeLabel, "SYSTEM");
}

TEST(FileUtilsTest, RowCarriesTheDrivesLocation) {
  TFakeDriveFacts facts;
  TFakeDrive drive;
  drive.Location = "/dev/sdb1";
  facts.Drives['E'] = drive;
  const std::vector<TDriveListRow> rows = DriveListRows(facts, ",");
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].Location, "/dev/sdb1");
}

class FileUtilsProgramTest : public ::testing::Test {
 protected:
  // The installed access is shared by the whole program; TearDown also runs after a failed ASSERT,
  // so no later test inherits the fake.
  void TearDown() override { IORoutinesShutdown(); }
};

TEST_F(FileUtilsProgramTest, WithoutAnAccessNoDriveIsReady) {
  IORoutinesShutdown();
  EXPECT_FALSE(IsDriveReady('C'));
  // With nobody to ask, a drive counts as read-only, the cautious answer for callers that want to
  // write.
  EXPECT_TRUE(IsDriveReadOnly('C'));
  EXPECT_TRUE(DriveListRows().empty());
  TViewDriveParams params;
  params.Ready = true;
  params.VolumeLabel = "stale";
  GetDriveParams('c', params);
  EXPECT_EQ(params.Drive, 'C');
  EXPECT_EQ(params.TypeName, "Unknown");
  EXPECT_FALSE(params.Ready);
  EXPECT_EQ(params.VolumeLabel, "");
}

TEST_F(FileUtilsProgramTest, ProgramFormsAskTheInstalledAccess) {
  IORoutinesStartup(std::make_unique<test::TFakeFactsAccess>(TypicalDrives()));
  EXPECT_TRUE(IsDriveReady('C'));
  EXPECT_FALSE(IsDriveReady('D'));
  EXPECT_FALSE(IsDriveReadOnly('C'));
  TViewDriveParams params;
  GetDriveParams('C', params);
  EXPECT_EQ(params.VolumeLabel, "SYSTEM");
  const std::vector<TDriveListRow> rows = DriveListRows();
  ASSERT_EQ(rows.size(), 3U);
  // The separator depends on the user's locale, so the expected text is computed rather than
  // written out.
  EXPECT_EQ(rows[1].TotalSpace, DiskSizeText(kSystemSize, UserThousandsSeparator()));
  EXPECT_EQ(DiskSizeText(1474560), DiskSizeText(1474560, UserThousandsSeparator()));
}

#ifndef _WIN32
// Sets an environment variable for one test and puts the old value back.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const char* value) : m_Name(name) {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv(name)) m_Old = old;
    ::setenv(name, value, 1);
  }
  ~TScopedEnv() {
    // A variable that was unset must be removed again, since an empty value is not the same as
    // none.
    if (m_Old) {
      ::setenv(m_Name, m_Old->c_str(), 1);
    } else {
      ::unsetenv(m_Name);
    }
  }
  // A copy would restore the variable a second time, perhaps over a newer value.
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; a string literal does.
  const char* m_Name;
  std::optional<std::string> m_Old;
};

TEST(FileUtilsTest, LocaleWithoutASeparatorGroupsWithAComma) {
  // LC_ALL overrides the other locale variables, and the C locale defines no thousands separator,
  // which leads to the comma. The object needs a name: a temporary would restore the old value at
  // the end of this statement.
  const TScopedEnv all("LC_ALL", "C");
  EXPECT_EQ(UserThousandsSeparator(), ",");
  EXPECT_EQ(DiskSizeText(1474560), "1,474,560");
}
#endif  // POSIX locales

}  // namespace
}  // namespace salvora
