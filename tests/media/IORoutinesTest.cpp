// SPDX-License-Identifier: GPL-3.0-or-later
// The drive access façade: the installed access, drive numbers, drive mappings.
#include "media/IORoutines.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace salvora {
namespace {

// Records what reaches it; answers as told.
struct TCallLog {
  // One entry for each read, geometry or folder call, in order of arrival, with the fields parted
  // by single spaces. Closing and destruction are counted apart, so the tests can compare Calls as
  // a whole.
  std::vector<std::string> Calls;
  int Closed = 0;
  int Destroyed = 0;
};

// The results go to a log kept outside the object, because the façade owns the access and destroys
// it; the fixture's log can still be read after that.
class TRecordingAccess final : public TDriveAccess {
 public:
  explicit TRecordingAccess(TCallLog& log) : m_Log(log) {}
  ~TRecordingAccess() override { ++m_Log.Destroyed; }

  bool ReadSectors(std::uint8_t drive, std::uint64_t first, std::uint32_t count, std::uint8_t* buffer,
                   std::size_t /*bufferBytes*/) override {
    m_Log.Calls.push_back("read " + std::to_string(drive) + " " + std::to_string(first) + " " +
                          std::to_string(count));
    // Only the first byte is marked, and only on success. That is enough to show that the caller's
    // own buffer came through.
    if (Answer && buffer != nullptr) buffer[0] = 0x5A;
    return Answer;
  }
  // The fields are filled before the answer is given, so a failing call still leaves 777 sectors
  // behind. This shows whether the caller clears them.
  bool GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) override {
    m_Log.Calls.push_back("geometry " + std::to_string(drive));
    geometry.BytesPerSector = 512;
    geometry.TotalSectors = 777;  // left there even when failing
    geometry.Kind = 3;
    return Answer;
  }
  // The method is const but can still log, since m_Log is a reference and constness does not
  // extend to what it refers to.
  bool HoldsFolder(std::uint8_t drive, const std::string& folder) const override {
    m_Log.Calls.push_back("holds " + std::to_string(drive) + " " + folder);
    return Answer;
  }
  int LastErrorCode() const override { return Answer ? 0 : EIO; }
  void CloseDevices() override { ++m_Log.Closed; }

  // Answer decides every result, and LastErrorCode follows it: 0 while true, EIO while false.
  // Install sets it before the access is handed over.
  bool Answer = true;

 private:
  TCallLog& m_Log;
};

// The installed access is state shared by the whole process, so it is shut down both before and
// after each test. No test then depends on what ran earlier.
class IORoutinesTest : public ::testing::Test {
 protected:
  void SetUp() override { IORoutinesShutdown(); }
  void TearDown() override { IORoutinesShutdown(); }

  // Installs an access that gives `answer` to every operation. The returned reference is valid
  // only until the next start-up or shutdown, which destroys the object.
  TRecordingAccess& Install(bool answer) {
    auto access = std::make_unique<TRecordingAccess>(m_Log);
    access->Answer = answer;
    // Taken before the move, as the unique_ptr is empty afterwards.
    TRecordingAccess& installed = *access;
    IORoutinesStartup(std::move(access));
    return installed;
  }

  TCallLog m_Log;
};

TEST_F(IORoutinesTest, WithoutAnAccessEveryOperationFails) {
  EXPECT_EQ(DriveAccess(), nullptr);
  std::uint8_t buffer[512] = {};
  EXPECT_FALSE(ReadSectors(3, 0, 1, buffer, sizeof buffer));
  TDriveGeometry geometry;
  EXPECT_FALSE(GetDriveGeometry(3, geometry));

  TDriveSectorSource source(3);
  EXPECT_FALSE(source.ReadSectors(0, 1, buffer, sizeof buffer));
  // A planted count: finding 0 after the failed call shows that the source cleared it and did not
  // merely leave a fresh geometry alone.
  geometry.TotalSectors = 1234;
  EXPECT_FALSE(source.GetDriveGeometry(geometry));
  EXPECT_EQ(geometry.TotalSectors, 0U);
  EXPECT_FALSE(source.HoldsFolder("/tmp"));
  EXPECT_EQ(source.LastErrorCode(), 0);
}

TEST_F(IORoutinesTest, OperationsGoToTheInstalledAccess) {
  Install(true);
  std::uint8_t buffer[1024] = {};
  EXPECT_TRUE(ReadSectors(3, 8388608, 2, buffer, sizeof buffer));
  EXPECT_EQ(buffer[0], 0x5A);
  TDriveGeometry geometry;
  // 26 is drive Z, the highest number the façade lets through.
  EXPECT_TRUE(GetDriveGeometry(26, geometry));
  EXPECT_EQ(geometry.TotalSectors, 777U);
  ASSERT_EQ(m_Log.Calls.size(), 2U);
  EXPECT_EQ(m_Log.Calls[0], "read 3 8388608 2");
  EXPECT_EQ(m_Log.Calls[1], "geometry 26");
}

// Valid numbers run from 1 to 26, so 0 and 27 are the nearest ones outside. The access would
// answer true, so each false has to come from the façade, and the empty log confirms it.
TEST_F(IORoutinesTest, NumbersOutsideAToZNeverReachTheAccess) {
  Install(true);
  std::uint8_t buffer[512] = {};
  TDriveGeometry geometry;
  EXPECT_FALSE(ReadSectors(0, 0, 1, buffer, sizeof buffer));
  EXPECT_FALSE(ReadSectors(27, 0, 1, buffer, sizeof buffer));
  EXPECT_FALSE(GetDriveGeometry(0, geometry));
  EXPECT_FALSE(TDriveSectorSource(0).HoldsFolder("/tmp"));
  EXPECT_TRUE(m_Log.Calls.empty());
}

TEST_F(IORoutinesTest, DriveSectorSourceReadsItsDrive) {
  Install(true);
  // E is the fifth letter, so the log must show drive 5 for all three operations although the
  // calls below name no drive.
  TDriveSectorSource source(DriveNumberOf('E'));
  std::uint8_t buffer[512] = {};
  EXPECT_TRUE(source.ReadSectors(10, 1, buffer, sizeof buffer));
  TDriveGeometry geometry;
  EXPECT_TRUE(source.GetDriveGeometry(geometry));
  EXPECT_EQ(geometry.BytesPerSector, 512U);
  EXPECT_TRUE(source.HoldsFolder("/media/out"));
  ASSERT_EQ(m_Log.Calls.size(), 3U);
  EXPECT_EQ(m_Log.Calls[0], "read 5 10 1");
  EXPECT_EQ(m_Log.Calls[1], "geometry 5");
  EXPECT_EQ(m_Log.Calls[2], "holds 5 /media/out");
}

TEST_F(IORoutinesTest, FailedGeometryThroughTheSourceOffersNoSectors) {
  Install(false);
  TDriveSectorSource source(3);
  TDriveGeometry geometry;
  EXPECT_FALSE(source.GetDriveGeometry(geometry));
  EXPECT_EQ(geometry.TotalSectors, 0U) << "the back-end left 777 there";
  // The source passes on the access's own code; with no access installed it gives 0.
  EXPECT_EQ(source.LastErrorCode(), EIO);
  std::uint8_t buffer[512] = {};
  EXPECT_FALSE(source.ReadSectors(0, 1, buffer, sizeof buffer));
  EXPECT_FALSE(source.HoldsFolder("/"));
}

TEST_F(IORoutinesTest, ShutDownClosesTheDevicesOnceAndReleasesTheAccess) {
  Install(true);
  IORoutinesShutdown();
  EXPECT_EQ(m_Log.Closed, 1);
  EXPECT_EQ(m_Log.Destroyed, 1);
  EXPECT_EQ(DriveAccess(), nullptr);
  // The second shutdown finds nothing installed, so the count of closings must stay at 1.
  IORoutinesShutdown();
  EXPECT_EQ(m_Log.Closed, 1);
}

TEST_F(IORoutinesTest, StartingAgainReplacesTheAccessAfterClosingIt) {
  Install(true);
  TCallLog second;
  IORoutinesStartup(std::make_unique<TRecordingAccess>(second));
  // The first access is already closed and destroyed when the second start-up returns, before
  // anything is read.
  EXPECT_EQ(m_Log.Closed, 1);
  EXPECT_EQ(m_Log.Destroyed, 1);
  std::uint8_t buffer[512] = {};
  EXPECT_TRUE(ReadSectors(1, 0, 1, buffer, sizeof buffer));
  EXPECT_EQ(second.Calls.size(), 1U);
  EXPECT_TRUE(m_Log.Calls.empty());
}

TEST_F(IORoutinesTest, StartUpWithoutAnAccessTakesThePlatformsOwn) {
  // A null pointer is a request for the built-in access, not for none; leaving the façade empty
  // takes IORoutinesShutdown.
  IORoutinesStartup(nullptr);
  ASSERT_NE(DriveAccess(), nullptr);
  EXPECT_NE(DriveAccess()->Facts(), nullptr);
}

// Trailing blanks and line ends go first, then one full stop: "Access is denied. \r\n" loses "
// \r\n", then ".". If nothing is left, the number stands in, as in "error 1117". Code 0 gives the
// fixed text whatever the message says.
TEST(SystemErrorTextTest, TheSystemsMessageBecomesPartOfOneLine) {
  struct TCase {
    int Code;
    const char* Message;
    const char* Line;
  } cases[] = {
      {50, "Request not supported.\r\n", "Request not supported"},  // FormatMessage's shape
      {5, "Access is denied. \r\n", "Access is denied"},
      {13, "Permission denied", "Permission denied"},  // strerror's shape
      {21, "The device is not ready.", "The device is not ready"},
      {7, "Wait...", "Wait.."},  // one full stop only
      {1117, "\r\n", "error 1117"},
      {1117, "", "error 1117"},
      {0, "The operation completed successfully.\r\n", "the system gave no reason"},
  };
  for (const TCase& c : cases) EXPECT_EQ(SystemMessageLine(c.Code, c.Message), c.Line) << c.Code;
}

TEST(SystemErrorTextTest, NamesTheReasonOfThisSystem) {
#ifdef _WIN32
  EXPECT_NE(SystemErrorText(50).find("not supported"), std::string::npos) << SystemErrorText(50);
  EXPECT_TRUE(IsAccessDeniedError(5));
  EXPECT_FALSE(IsAccessDeniedError(1)) << "ERROR_INVALID_FUNCTION, though it is EPERM's number";
#else
  // This is the text of the C locale, which a process starts in; a call to setlocale could change
  // it.
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
  EXPECT_TRUE(IsAccessDeniedError(EACCES));
  EXPECT_TRUE(IsAccessDeniedError(EPERM));
  EXPECT_FALSE(IsAccessDeniedError(EIO));
#endif
  EXPECT_EQ(SystemErrorText(0), "the system gave no reason");
  // Even a number far beyond the usual codes must give some text, so that a message is never left
  // without a reason.
  EXPECT_EQ(SystemErrorText(123456789).empty(), false);
}

// Letters count from 1 in either case, which leaves 0 free to mean "no drive". In the other
// direction, '\0' means "no letter".
TEST(DriveNumberTest, LettersAndNumbers) {
  EXPECT_EQ(DriveNumberOf('A'), 1);
  EXPECT_EQ(DriveNumberOf('z'), 26);
  EXPECT_EQ(DriveNumberOf('1'), 0);
  EXPECT_EQ(DriveLetterOf(3), 'C');
  EXPECT_EQ(DriveLetterOf(0), '\0');
  EXPECT_EQ(DriveLetterOf(27), '\0');
}

TEST(DriveMappingTest, ParsesLetterEqualsPath) {
  std::string error;
  const auto mapping = ParseDriveMapping("E=/srv/images/card.img", error);
  ASSERT_TRUE(mapping.has_value()) << error;
  EXPECT_EQ(mapping->Letter, 'E');
  EXPECT_EQ(mapping->Path, "/srv/images/card.img");
  EXPECT_EQ(mapping->SectorSize, 0U);

  // A colon after the letter is accepted, and the letter is stored in upper case.
  const auto lower = ParseDriveMapping("e:=/dev/sdb", error);
  ASSERT_TRUE(lower.has_value()) << error;
  EXPECT_EQ(lower->Letter, 'E');
  EXPECT_EQ(lower->Path, "/dev/sdb");

  // Only the first equals sign separates; later ones belong to the path.
  const auto equalsInPath = ParseDriveMapping("F=/tmp/a=b.img", error);
  ASSERT_TRUE(equalsInPath.has_value()) << error;
  EXPECT_EQ(equalsInPath->Path, "/tmp/a=b.img");
}

TEST(DriveMappingTest, RejectsWhatIsNotLetterEqualsPath) {
  // In order: two texts without an equals sign, no letter, a digit, two letters, more than a colon
  // after the letter, an empty path, and a letter outside A to Z.
  for (const char* text : {"E", "/dev/sdb", "=card.img", "1=card.img", "EF=card.img", "E:\\=card.img", "E=",
                           "Ä=card.img"}) {
    // Declared inside the loop, so each text has to produce its own error and cannot pass on the
    // one before.
    std::string error;
    EXPECT_FALSE(ParseDriveMapping(text, error).has_value()) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// Only a letter followed by a colon and nothing else names a drive. A bare "E" or a root such as
// "E:\" is no match.
TEST(DriveMappingTest, DriveLetterSources) {
  EXPECT_EQ(DriveLetterOfText("E:"), 'E');
  EXPECT_EQ(DriveLetterOfText("e:"), 'E');
  EXPECT_EQ(DriveLetterOfText("E"), '\0');
  EXPECT_EQ(DriveLetterOfText("E:\\"), '\0');
  EXPECT_EQ(DriveLetterOfText("1:"), '\0');
  EXPECT_EQ(DriveLetterOfText("card.img"), '\0');
  EXPECT_EQ(DriveLetterOfText(""), '\0');
}

// A and B are never offered, even when free: with C to Z taken the answer is '\0'. Otherwise the
// first gap wins, so C, D and F in use give E.
TEST(DriveMappingTest, FirstFreeLetterStartsAtC) {
  EXPECT_EQ(FirstFreeLetter({}), 'C');
  EXPECT_EQ(FirstFreeLetter({{'A', "a", 0}, {'B', "b", 0}}), 'C');
  EXPECT_EQ(FirstFreeLetter({{'C', "c", 0}, {'D', "d", 0}, {'F', "f", 0}}), 'E');
  std::vector<TDriveMapping> all;
  for (char letter = 'C'; letter <= 'Z'; ++letter) all.push_back({letter, "x", 0});
  EXPECT_EQ(FirstFreeLetter(all), '\0');
}

}  // namespace
}  // namespace salvora
