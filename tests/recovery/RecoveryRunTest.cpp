// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery run over a fake drive, writing into a real temporary folder.
#include "recovery/RecoveryRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "recovery/OutputNames.h"
#include "recovery/OutputSink.h"
#include "tests/fakes/FakeSectorSource.h"
#include "tests/fakes/FaultOutputSink.h"
#include "tests/fakes/RecordingObserver.h"
#include "tests/fakes/ScriptedPrompts.h"
#include "tests/fakes/TempFolder.h"
#include "tests/recovery/end/AudioSamples.h"
#include "tests/TestPaths.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;
using test::TFakeSectorSource;
using test::TFaultOutputSink;
using test::TRecordingObserver;
using test::TScriptedPrompts;
using test::TTempFolder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using TRequests = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

const std::vector<std::uint8_t> kJpeg{0xFF, 0xD8, 0xFF, 0xE0};
const std::vector<std::uint8_t> kPng{0x89, 0x50, 0x4E, 0x47};

const std::string kStartLine = "Recovery started. Current disk E:\\";
const std::string kFinished = "Recovery finished.";
const std::string kCancelled = "Recovery cancelled.";
const std::string kFatal = "Recovery encountered an fatal error.";  // sic
const std::string kSameDriveWarning =
    "Destination folder is on the same drive as source.\n\n"
    "Click \"Back\" and then \"Advanced Parameters\" to change destination location of recovered files.";
const std::string kNoFolderWarning =
    "No destination folder is set.\n\n"
    "Click \"Back\" and then \"Advanced Parameters\" to choose destination location of recovered files.";

[[nodiscard]] std::vector<std::uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

[[nodiscard]] std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// One run over a fake drive of 8 sectors of 512 bytes (unless told otherwise)
// into a fresh temporary folder, with a JPEG and a PNG format.
class RecoveryRunTest : public ::testing::Test {
 protected:
  RecoveryRunTest() {
    // Out of Order on purpose: every run that gets far enough sorts the catalogue.
    AddFormat("PNG picture", 20, "file", "png", "0=#137,1=#80,2=#78,3=#71");
    AddFormat("JPEG picture", 10, "file", "jpg", "0=#255,1=#216,2=#255");
    m_Settings.RecoveryTargetFolder = m_Temp.Path().string();
    m_Settings.RecoveryRetryCount = 1;
    m_Settings.RecoverySectorsToRead = 5000;
  }

  void AddFormat(const std::string& title, std::int32_t order, const std::string& prefix,
                 const std::string& extension, const std::string& script) {
    TFormat format;
    format.Title = title;
    format.Order = order;
    format.FilePrefix = prefix;
    format.FileExtension = extension;
    format.ScanBytes = script;
    format.Search = true;
    m_Catalogue.Formats.Add(std::move(format));
  }

  // Replaces the drive; only before Run() is first used.
  void UseDrive(std::uint64_t totalSectors, std::uint32_t bytesPerSector) {
    m_Source = std::make_unique<TFakeSectorSource>(totalSectors, bytesPerSector);
  }

  TRecoveryRun& Run(const std::string& separator = "/") {
    if (!m_Run) {
      m_Run = std::make_unique<TRecoveryRun>(*m_Source, m_Catalogue, m_Settings, m_Sink, m_Observer, m_Prompts,
                                             TRunOptions{separator});
      m_Run->DriveLetter = 'E';
    }
    return *m_Run;
  }
  void Start() { Run().StartRecovery(); }

  [[nodiscard]] std::string Folder() const { return m_Temp.Path().string() + "/"; }
  [[nodiscard]] std::vector<std::uint8_t> Content(const std::string& name) const {
    return FileBytes(m_Temp.Path() / name);
  }
  // Names in the destination folder, sorted.
  [[nodiscard]] std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_Temp.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  [[nodiscard]] const std::string& FirstFormatTitle() const { return m_Catalogue.Formats[0].Title; }

  TTempFolder m_Temp;
  TDataStorage m_Catalogue;
  TSettings m_Settings;
  std::unique_ptr<TFakeSectorSource> m_Source = std::make_unique<TFakeSectorSource>(8, 512);
  TRecordingObserver m_Observer;
  TScriptedPrompts m_Prompts;
  std::unique_ptr<TOutputSink> m_Disk = NewPlatformOutputSink();
  TFaultOutputSink m_Sink{*m_Disk};
  std::unique_ptr<TRecoveryRun> m_Run;
};

TEST_F(RecoveryRunTest, StartAtSectorZeroYieldsOneFileOfEverySector) {
  m_Source->PutBytes(0, kJpeg);
  Start();

  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, "Recovering file: file1.jpg...", kFinished));
  EXPECT_EQ(Content("file1.jpg"), m_Source->Expected(0, 8));
  EXPECT_THAT(Names(), ElementsAre("file1.jpg"));
  EXPECT_EQ(m_Settings.RecoveryTargetFolder, Folder());
  EXPECT_EQ(Run().FilesFound, 1);
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Finished);
  EXPECT_FALSE(Run().Recovering);
  EXPECT_TRUE(Run().RecoveryDone);
  EXPECT_EQ(Run().ReadErrors(), 0u);
  ASSERT_EQ(Run().Files().size(), 1u);
  const TRecoveredFile& file = Run().Files()[0];
  EXPECT_EQ(file.Path, Folder() + "file1.jpg");
  EXPECT_EQ(file.FormatTitle, "JPEG picture");
  EXPECT_EQ(file.FirstSector, 0u);
  EXPECT_EQ(file.Length, 8u * 512u);
  EXPECT_TRUE(file.Created);
  // Host-visible state: running during the run, idle after; one navigation update.
  EXPECT_THAT(m_Observer.RunningStates, ElementsAre(true, false));
  EXPECT_EQ(m_Observer.StateChanges, 1);
  EXPECT_THAT(m_Observer.TotalShown, ElementsAre(8u));
  EXPECT_THAT(m_Observer.ReadErrorsShown, ElementsAre(0u));
  EXPECT_EQ(m_Observer.FilesFoundShown, 1);
  EXPECT_EQ(m_Observer.FilesFoundCalls, 8u);
  EXPECT_EQ(m_Observer.PendingCalls, 1u + 8u);  // set-up, then before every sector
}

TEST_F(RecoveryRunTest, StartsShareOneNumberSequenceAndEndTheOpenFile) {
  m_Source->PutBytes(0, kJpeg);
  m_Source->PutBytes(1, kPng);  // consecutive starts: file1.jpg is one sector
  m_Source->PutBytes(5, kJpeg);
  Start();

  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, "Recovering file: file1.jpg...",
                                          "Recovering file: file2.png...", "Recovering file: file3.jpg...", kFinished));
  EXPECT_EQ(Content("file1.jpg"), m_Source->Expected(0, 1));
  EXPECT_EQ(Content("file2.png"), m_Source->Expected(1, 4));
  EXPECT_EQ(Content("file3.jpg"), m_Source->Expected(5, 3));
  EXPECT_EQ(Run().FilesFound, 3);
  // Consecutive sectors of one file in one chunk go out in one write.
  EXPECT_THAT(m_Sink.Writes, ElementsAre(std::pair<std::string, std::size_t>{"file1.jpg", 512},
                                         std::pair<std::string, std::size_t>{"file2.png", 2048},
                                         std::pair<std::string, std::size_t>{"file3.jpg", 1536}));
}

TEST_F(RecoveryRunTest, SectorsBeforeTheFirstStartAreNotSaved) {
  m_Source->PutBytes(3, kPng);
  Start();

  EXPECT_THAT(Names(), ElementsAre("file1.png"));
  EXPECT_EQ(Content("file1.png"), m_Source->Expected(3, 5));
  EXPECT_EQ(Run().Files()[0].FirstSector, 3u);
}

struct TProgressCase {
  std::uint64_t TotalSectors;
  std::int32_t SectorsToRead;
  std::vector<int> Percents;  // shown on sectors 0, 1, ...
};

class RecoveryRunProgressTest : public RecoveryRunTest, public ::testing::WithParamInterface<TProgressCase> {};

TEST_P(RecoveryRunProgressTest, BarRoundsHalfToEvenAndReturnsToZero) {
  UseDrive(GetParam().TotalSectors, 512);
  m_Settings.RecoverySectorsToRead = GetParam().SectorsToRead;
  Start();

  std::vector<std::pair<std::uint64_t, int>> expected;
  for (std::size_t sector = 0; sector < GetParam().Percents.size(); ++sector) {
    expected.emplace_back(sector, GetParam().Percents[sector]);
  }
  expected.emplace_back(0, 0);  // wind-up
  EXPECT_EQ(m_Observer.Shown, expected);
}

INSTANTIATE_TEST_SUITE_P(RecoveryRunDrives, RecoveryRunProgressTest,
                         ::testing::Values(TProgressCase{3, 2, {0, 33, 67}},
                                           TProgressCase{8, 5000, {0, 12, 25, 38, 50, 62, 75, 88}}));

struct TChunkCase {
  std::uint64_t TotalSectors;
  std::uint32_t BytesPerSector;
  std::int32_t SectorsToRead;
  TRequests Requests;
};

class RecoveryRunChunkTest : public RecoveryRunTest, public ::testing::WithParamInterface<TChunkCase> {};

TEST_P(RecoveryRunChunkTest, ChunkFitsBufferAndRequestAndEndsAtLastSector) {
  UseDrive(GetParam().TotalSectors, GetParam().BytesPerSector);
  m_Settings.RecoverySectorsToRead = GetParam().SectorsToRead;
  m_Source->PutBytes(0, kJpeg);
  Start();

  EXPECT_EQ(m_Source->Requests, GetParam().Requests);
  EXPECT_EQ(m_Observer.Shown.size(), GetParam().TotalSectors + 1);
  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, "Recovering file: file1.jpg...", kFinished));
  EXPECT_EQ(Run().Files()[0].Length, GetParam().TotalSectors * GetParam().BytesPerSector);
}

INSTANTIATE_TEST_SUITE_P(
    RecoveryRunSettings, RecoveryRunChunkTest,
    ::testing::Values(TChunkCase{5, 512, 5000, {{0, 5}}},                        // shortened at the end
                      TChunkCase{3, 512, 2, {{0, 2}, {2, 1}}},                   //
                      TChunkCase{10000, 2048, 10000, {{0, 5120}, {5120, 4880}}},  // what the buffer holds
                      TChunkCase{70000, 128, 70000, {{0, 65535}, {65535, 4465}}},  // what one request asks
                      TChunkCase{3, 512, 0, {{0, 1}, {1, 1}, {2, 1}}},            // below 1 counts as 1
                      TChunkCase{3, 512, -7, {{0, 1}, {1, 1}, {2, 1}}}));

struct TReadErrorCase {
  std::int32_t RetryCount;
  std::uint64_t Errors;
  TRequests Requests;
  std::set<std::uint64_t> ZeroSectors;  // processed as the zeroed buffer holds them
};

class RecoveryRunReadErrorTest : public RecoveryRunTest, public ::testing::WithParamInterface<TReadErrorCase> {};

// Sector 6 is unreadable; the chunk around it begins at sector 4, so the count
// grows by 6 - 4 + 1 + RetryCount when RetryCount is 0 or more.
TEST_P(RecoveryRunReadErrorTest, FailedChunkFallsBackToSingleSectorRequests) {
  m_Source->LoadMap(
      "# Mapfile. Created by hand\n"
      "# current_pos  current_status  current_pass\n"
      "0x00000C00     -               1\n"
      "#      pos        size  status\n"
      "0x00000000  0x00000C00  +\n"
      "0x00000C00  0x00000200  -\n"
      "0x00000E00  0x00000200  +\n");
  m_Source->PutBytes(0, kJpeg);
  m_Settings.RecoverySectorsToRead = 4;
  m_Settings.RecoveryRetryCount = GetParam().RetryCount;
  Start();

  EXPECT_EQ(m_Source->Requests, GetParam().Requests);
  EXPECT_EQ(Run().ReadErrors(), GetParam().Errors);
  EXPECT_EQ(m_Observer.ReadErrorsShown.back(), GetParam().Errors);
  std::vector<std::uint8_t> expected;
  for (std::uint64_t sector = 0; sector < 8; ++sector) {
    const std::vector<std::uint8_t> bytes = GetParam().ZeroSectors.count(sector) != 0
                                                ? std::vector<std::uint8_t>(512, 0)
                                                : m_Source->Expected(sector, 1);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(Content("file1.jpg"), expected);
  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, "Recovering file: file1.jpg...", kFinished));
  // Every zero sector is named: as a range of the run and in the file's count.
  const std::uint64_t zeros = GetParam().ZeroSectors.size();
  EXPECT_THAT(Run().UnreadableRanges(), ElementsAre(TSectorRange{*GetParam().ZeroSectors.begin(), zeros}));
  ASSERT_EQ(Run().Files().size(), 1u);
  EXPECT_EQ(Run().Files()[0].UnreadableSectors, zeros);
  EXPECT_EQ(Run().Files()[0].Sectors, 8u);
  EXPECT_EQ(Run().SectorsWalked(), 8u);
}

INSTANTIATE_TEST_SUITE_P(
    RecoveryRunRetries, RecoveryRunReadErrorTest,
    ::testing::Values(
        TReadErrorCase{1, 4, {{0, 4}, {4, 4}, {4, 1}, {5, 3}, {5, 1}, {6, 2}, {6, 1}, {7, 1}}, {6}},
        TReadErrorCase{3, 6, {{0, 4}, {4, 4}, {4, 1}, {5, 3}, {5, 1}, {6, 2}, {6, 1}, {6, 1}, {6, 1}, {7, 1}}, {6}},
        // One request per chunk: the sectors before the bad one are not read again.
        TReadErrorCase{0, 3, {{0, 4}, {4, 4}, {5, 3}, {6, 2}, {7, 1}}, {4, 5, 6}},
        TReadErrorCase{-1, 3, {{0, 4}, {4, 4}, {5, 3}, {6, 2}, {7, 1}}, {4, 5, 6}}));

TEST_F(RecoveryRunTest, UnreadableSectorsBeforeTheFirstFileAreNamedButCountedInNoFile) {
  m_Source->LoadMap("0 ? 1\n0x0 0x400 -\n0xA00 0x200 *\n");  // sectors 0, 1 and 5
  m_Source->PutBytes(3, kJpeg);
  Start();
  EXPECT_THAT(Run().UnreadableRanges(), ElementsAre(TSectorRange{0, 2}, TSectorRange{5, 1}));
  ASSERT_EQ(Run().Files().size(), 1u);
  EXPECT_EQ(Run().Files()[0].UnreadableSectors, 1u);
  EXPECT_EQ(Run().Files()[0].Sectors, 5u);
}

// Stop while a failing sector is retried ends the retries at once; the
// sector was never read, so it goes to no file and the run ends before it.
TEST_F(RecoveryRunTest, StopEndsTheRetriesOfAFailingSectorAtOnce) {
  m_Source->LoadMap("0 - 1\n0x400 0x200 -\n");  // sector 2
  m_Source->PutBytes(0, kJpeg);
  m_Settings.RecoveryRetryCount = 1000000;
  m_Observer.OnProcessPendingMessages = [this] {
    if (Run().ReadErrors() == 3) Run().StopRequested = true;
  };
  Start();
  EXPECT_EQ(Run().ReadErrors(), 3u);
  EXPECT_EQ(m_Source->Requests, (TRequests{{0, 8}, {0, 1}, {1, 7}, {1, 1}, {2, 6}}));
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Cancelled);
  EXPECT_EQ(Run().SectorsWalked(), 2u);
  EXPECT_THAT(Run().UnreadableRanges(), IsEmpty());
  EXPECT_EQ(Content("file1.jpg"), m_Source->Expected(0, 2));
  EXPECT_EQ(m_Observer.Log.back(), kCancelled);
}

TEST_F(RecoveryRunTest, TakenNamesShiftTheNumbersOfTheWholeRun) {
  WriteText(m_Temp.Path() / "file1.jpg", "old");
  m_Source->PutBytes(0, kJpeg);
  m_Source->PutBytes(4, kPng);
  Start();

  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, "Recovering file: file2.jpg...",
                                          "Recovering file: file3.png...", kFinished));
  EXPECT_THAT(Names(), ElementsAre("file1.jpg", "file2.jpg", "file3.png"));
  EXPECT_EQ(Content("file1.jpg"), Bytes("old"));
  EXPECT_EQ(Content("file2.jpg"), m_Source->Expected(0, 4));
  EXPECT_EQ(Content("file3.png"), m_Source->Expected(4, 4));
  EXPECT_EQ(Run().Collisions(), 1u);
  EXPECT_EQ(Run().FilesFound, 2);
  EXPECT_THAT(m_Prompts.Questions, IsEmpty());
}

struct TOverwriteCase {
  TAnswer Answer;
  bool Overwrites;
};

class RecoveryRunOverwriteTest : public RecoveryRunTest, public ::testing::WithParamInterface<TOverwriteCase> {};

// Past 100,000 collisions a taken name goes to the question; later ones at once.
TEST_P(RecoveryRunOverwriteTest, OnlyYesOverwritesOnceTheCollisionsAreUsedUp) {
  m_Sink.AllExist = true;
  WriteText(m_Temp.Path() / "file100001.jpg", "old");
  WriteText(m_Temp.Path() / "file100003.jpg", "old");
  m_Prompts.Answers = {GetParam().Answer, GetParam().Answer};
  m_Source->PutBytes(0, kJpeg);
  m_Source->PutBytes(4, kJpeg);
  Start();

  EXPECT_THAT(m_Prompts.Questions,
              ElementsAre("File " + Folder() + "file100001.jpg already exists. Are you shure you want to overwrite it?",
                          "File " + Folder() + "file100003.jpg already exists. Are you shure you want to overwrite it?"));
  EXPECT_EQ(m_Sink.ExistsCalls, 100001u + 1u);
  EXPECT_EQ(Run().Collisions(), 100002u);
  EXPECT_EQ(Run().FilesFound, GetParam().Overwrites ? 2 : 0) << "a declined file is not counted";
  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, "Recovering file: file100001.jpg...",
                                          "Recovering file: file100003.jpg...", kFinished));
  EXPECT_THAT(Names(), ElementsAre("file100001.jpg", "file100003.jpg"));
  EXPECT_EQ(Content("file100001.jpg"), GetParam().Overwrites ? m_Source->Expected(0, 4) : Bytes("old"));
  EXPECT_EQ(Content("file100003.jpg"), GetParam().Overwrites ? m_Source->Expected(4, 4) : Bytes("old"));
  EXPECT_EQ(Run().Files()[0].Created, GetParam().Overwrites);
  EXPECT_EQ(Run().Files()[1].Created, GetParam().Overwrites);
  // A confirmed overwrite replaces the name; nothing else does.
  const std::vector<std::pair<std::string, TCreateMode>> replaced{{"file100001.jpg", TCreateMode::Replace},
                                                                  {"file100003.jpg", TCreateMode::Replace}};
  EXPECT_EQ(m_Sink.Creates, GetParam().Overwrites ? replaced : decltype(replaced){});
}

INSTANTIATE_TEST_SUITE_P(RecoveryRunAnswers, RecoveryRunOverwriteTest,
                         ::testing::Values(TOverwriteCase{TAnswer::Yes, true}, TOverwriteCase{TAnswer::No, false},
                                           TOverwriteCase{TAnswer::Dismissed, false}));

TEST_F(RecoveryRunTest, FailedCreationEndsTheRunAfterItsChunk) {
  m_Sink.FailCreateOf = {"file1.jpg"};
  m_Settings.RecoverySectorsToRead = 4;
  m_Source->PutBytes(0, kJpeg);
  m_Source->PutBytes(2, kPng);
  Start();

  EXPECT_THAT(m_Observer.Log,
              ElementsAre(kStartLine, "Error: Cannot create destination file: " + Folder() + "file1.jpg.",
                          "Recovering file: file1.jpg...", "Recovering file: file2.png...", kFatal));
  EXPECT_THAT(Names(), ElementsAre("file2.png"));
  EXPECT_EQ(Content("file2.png"), m_Source->Expected(2, 2));
  EXPECT_EQ(m_Source->Requests, (TRequests{{0, 4}}));
  EXPECT_EQ(Run().FilesFound, 1) << "only the file that was created counts";
  EXPECT_EQ(m_Observer.FilesFoundShown, 1);
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Fatal);
  EXPECT_FALSE(Run().Files()[0].Created);
  EXPECT_TRUE(Run().Files()[1].Created);
  // The system's reason reaches the user besides the log line, and stays as the run's end reason.
  const std::string reason =
      "cannot create " + Folder() + "file1.jpg: " + std::make_error_code(std::errc::permission_denied).message();
  EXPECT_THAT(m_Observer.Problems, ElementsAre(reason));
  EXPECT_EQ(Run().EndReason(), reason);
}

TEST_F(RecoveryRunTest, FirstFailedWriteIsTheEndReason) {
  m_Sink.FailWriteNumber = 1;
  m_Source->PutBytes(0, kJpeg);
  m_Source->PutBytes(4, kPng);
  m_Settings.RecoverySectorsToRead = 2;
  Start();
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Fatal);
  EXPECT_EQ(Run().EndReason(), "cannot write to " + Folder() + "file1.jpg: " +
                                   std::make_error_code(std::errc::no_space_on_device).message());
}

// A run that can create files in its folder checks that first with one
// probe file, which it removes: the folder holds only the recovered files.
TEST_F(RecoveryRunTest, DestinationCheckLeavesNothingBehind) {
  WriteText(m_Temp.Path() / (std::string(kDestinationProbePrefix) + "1"), "someone else's");
  m_Settings.RecoveryTargetFolder = (m_Temp.Path() / "new" / "deeper").string();
  m_Source->PutBytes(0, kJpeg);
  Start();

  const std::string taken = std::string(kDestinationProbePrefix) + "1";
  const std::string probe = std::string(kDestinationProbePrefix) + "2";
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Finished);
  EXPECT_THAT(m_Sink.FoldersCreated, ElementsAre(m_Settings.RecoveryTargetFolder));
  EXPECT_THAT(m_Sink.Probes, ElementsAre(std::string(kDestinationProbePrefix) + "1"));
  EXPECT_THAT(m_Sink.ProbesRemoved, ElementsAre(std::string(kDestinationProbePrefix) + "1"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(m_Temp.Path() / "new" / "deeper")) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(left, ElementsAre("file1.jpg"));
  EXPECT_THAT(m_Prompts.Warnings, IsEmpty());
  EXPECT_TRUE(Run().EndReason().empty());

  // A probe name that something else holds is passed over and kept.
  m_Settings.RecoveryTargetFolder = Folder();
  Start();
  EXPECT_THAT(m_Sink.Probes, ElementsAre(std::string(kDestinationProbePrefix) + "1", taken, probe));
  EXPECT_THAT(m_Sink.ProbesRemoved, ElementsAre(std::string(kDestinationProbePrefix) + "1", probe));
  EXPECT_EQ(Content(taken), Bytes("someone else's"));
  EXPECT_FALSE(fs::exists(m_Temp.Path() / probe));
}

struct TRefusalCase {
  const char* Name;
  std::errc FoldersError;  // std::errc{}: the folder is made
  std::errc ProbeError;    // std::errc{}: the probe is created
  std::size_t Probes;      // probe files tried
};

class RecoveryRunRefusalTest : public RecoveryRunTest, public ::testing::WithParamInterface<TRefusalCase> {};

// No run at all: a warning with the system's reason from the call that
// failed, and nothing else shown, read, counted or logged.
TEST_P(RecoveryRunRefusalTest, FolderThatTakesNoFileIsRefusedBeforeTheRunShows) {
  if (GetParam().FoldersError != std::errc{}) m_Sink.FoldersError = std::make_error_code(GetParam().FoldersError);
  if (GetParam().ProbeError != std::errc{}) m_Sink.ProbeError = std::make_error_code(GetParam().ProbeError);
  m_Source->PutBytes(0, kJpeg);
  Run().FilesFound = 4;
  Start();

  const std::errc failed = GetParam().FoldersError != std::errc{} ? GetParam().FoldersError : GetParam().ProbeError;
  const std::string reason = std::make_error_code(failed).message();
  EXPECT_THAT(m_Prompts.Warnings,
              ElementsAre("The recovered files cannot be saved in the folder " + Folder() + ":\n\n" + reason +
                          ".\n\nClick \"Back\" and then \"Advanced Parameters\" to change destination location of "
                          "recovered files."));
  EXPECT_EQ(Run().EndReason(), "cannot create a file in " + Folder() + ": " + reason);
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Refused);
  EXPECT_EQ(m_Sink.Probes.size(), GetParam().Probes);
  EXPECT_THAT(m_Sink.ProbesRemoved, IsEmpty());
  EXPECT_THAT(m_Sink.Creates, IsEmpty());
  EXPECT_THAT(m_Observer.Log, IsEmpty());
  EXPECT_THAT(m_Observer.RunningStates, IsEmpty());
  EXPECT_EQ(m_Observer.StateChanges, 0);
  EXPECT_THAT(m_Source->Requests, IsEmpty());
  EXPECT_FALSE(Run().Recovering);
  EXPECT_FALSE(Run().RecoveryDone);
  EXPECT_EQ(Run().FilesFound, 4) << "the counter keeps the last run's files";
  EXPECT_THAT(Run().Files(), IsEmpty());
  EXPECT_EQ(FirstFormatTitle(), "PNG picture") << "not prepared";
}

INSTANTIATE_TEST_SUITE_P(
    RecoveryRunRefusals, RecoveryRunRefusalTest,
    ::testing::Values(TRefusalCase{"FolderCannotBeMade", std::errc::operation_not_permitted, std::errc{}, 0},
                      TRefusalCase{"FileCannotBeCreated", std::errc{}, std::errc::permission_denied, 1},
                      TRefusalCase{"ReadOnlyFileSystem", std::errc{}, std::errc::read_only_file_system, 1}),
    [](const ::testing::TestParamInfo<TRefusalCase>& row) { return std::string(row.param.Name); });

// On the disk: a folder that cannot exist because a file stands in its path.
TEST_F(RecoveryRunTest, FolderUnderAFileIsRefusedWithTheSystemsReason) {
  WriteText(m_Temp.Path() / "card.img", "not a folder");
  m_Settings.RecoveryTargetFolder = (m_Temp.Path() / "card.img" / "rescue").string();
  m_Source->PutBytes(0, kJpeg);
  Start();
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Refused);
  EXPECT_EQ(Run().EndReason(), "cannot create a file in " + m_Settings.RecoveryTargetFolder + ": " +
                                   std::make_error_code(std::errc::not_a_directory).message());
  EXPECT_THAT(Names(), ElementsAre("card.img"));
  EXPECT_THAT(m_Source->Requests, IsEmpty());
}

// A file that appears between the existence test and the creation is never
// emptied or followed: the run takes the next number.
TEST_F(RecoveryRunTest, NameTakenAfterItsTestGoesToTheNextNumber) {
  m_Sink.TakenBeforeCreate = {"file1.jpg"};
  m_Source->PutBytes(0, kJpeg);
  m_Source->PutBytes(4, kPng);
  Start();
  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, "Recovering file: file2.jpg...",
                                          "Recovering file: file3.png...", kFinished));
  EXPECT_EQ(Content("file1.jpg"), Bytes("someone else's"));
  EXPECT_EQ(Content("file2.jpg"), m_Source->Expected(0, 4));
  EXPECT_EQ(Run().Collisions(), 1u);
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Finished);
  for (const auto& [name, mode] : m_Sink.Creates) EXPECT_EQ(mode, TCreateMode::New) << name;
}

// A failed write keeps in the record what really reached the disk.
TEST_F(RecoveryRunTest, LengthAfterAFailedWriteIsWhatTheDiskHolds) {
  m_Sink.FailWriteNumber = 1;
  m_Sink.FailWriteTakes = 700;
  m_Source->PutBytes(0, kJpeg);
  Start();
  ASSERT_EQ(Run().Files().size(), 1u);
  EXPECT_EQ(Run().Files()[0].Length, 700u);
  EXPECT_EQ(Run().Files()[0].Sectors, 8u);
  EXPECT_EQ(fs::file_size(m_Temp.Path() / "file1.jpg"), 700u);
  EXPECT_THAT(m_Observer.Problems, ElementsAre("cannot write to " + Folder() + "file1.jpg: " +
                                               std::make_error_code(std::errc::no_space_on_device).message()));
}

struct TWriteFaultCase {
  const char* Name;
  std::int32_t SectorsToRead;
  std::size_t FailWriteNumber;
  bool FailCloseOfFirst;
  std::vector<std::string> Log;  // "{dir}" stands for the destination folder
  std::vector<std::pair<std::uint64_t, std::uint64_t>> Sectors;  // per file: first, count
};

class RecoveryRunWriteFaultTest : public RecoveryRunTest, public ::testing::WithParamInterface<TWriteFaultCase> {};

// Starts at sectors 0 (jpg), 3 (png) and 6 (jpg).
TEST_P(RecoveryRunWriteFaultTest, FailedWriteIsFatalAndTheRestOfTheChunkIsHandled) {
  m_Settings.RecoverySectorsToRead = GetParam().SectorsToRead;
  m_Sink.FailWriteNumber = GetParam().FailWriteNumber;
  if (GetParam().FailCloseOfFirst) {
    m_Sink.FailCloseOf = {"file1.jpg"};
  }
  m_Source->PutBytes(0, kJpeg);
  m_Source->PutBytes(3, kPng);
  m_Source->PutBytes(6, kJpeg);
  Start();

  std::vector<std::string> log;
  for (std::string line : GetParam().Log) {
    if (const std::size_t at = line.find("{dir}"); at != std::string::npos) {
      line.replace(at, 5, Folder());
    }
    log.push_back(line);
  }
  EXPECT_EQ(m_Observer.Log, log);
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Fatal);
  const char* const names[] = {"file1.jpg", "file2.png", "file3.jpg"};
  ASSERT_EQ(Run().Files().size(), GetParam().Sectors.size());
  for (std::size_t file = 0; file < GetParam().Sectors.size(); ++file) {
    const auto [first, count] = GetParam().Sectors[file];
    EXPECT_EQ(Content(names[file]), m_Source->Expected(first, count)) << names[file];
  }
}

INSTANTIATE_TEST_SUITE_P(
    RecoveryRunFaults, RecoveryRunWriteFaultTest,
    ::testing::Values(
        TWriteFaultCase{"FirstWriteFails",
                        8,
                        1,
                        false,
                        {kStartLine, "Recovering file: file1.jpg...", "Error: Cannot write to destination file: {dir}file1.jpg!",
                         "Recovering file: file2.png...", "Recovering file: file3.jpg...", kFatal},
                        {{0, 0}, {3, 3}, {6, 2}}},
        TWriteFaultCase{"CloseFails",
                        8,
                        0,
                        true,
                        {kStartLine, "Recovering file: file1.jpg...", "Error: Cannot write to destination file: {dir}file1.jpg!",
                         "Recovering file: file2.png...", "Recovering file: file3.jpg...", kFatal},
                        {{0, 3}, {3, 3}, {6, 2}}},
        // What a file already holds stays when a later write fails.
        TWriteFaultCase{"LaterWriteFails",
                        2,
                        2,
                        false,
                        {kStartLine, "Recovering file: file1.jpg...", "Error: Cannot write to destination file: {dir}file1.jpg!",
                         "Recovering file: file2.png...", kFatal},
                        {{0, 2}, {3, 1}}}),
    [](const ::testing::TestParamInfo<TWriteFaultCase>& row) { return std::string(row.param.Name); });

TEST_F(RecoveryRunTest, StopDuringAChunkCompletesTheChunk) {
  m_Settings.RecoverySectorsToRead = 4;
  m_Source->PutBytes(0, kJpeg);
  m_Observer.OnProcessPendingMessages = [this] {
    if (!m_Observer.Shown.empty() && m_Observer.Shown.back().first == 1) {
      Run().StopRequested = true;
    }
  };
  Start();

  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, "Recovering file: file1.jpg...", kCancelled));
  EXPECT_EQ(m_Source->Requests, (TRequests{{0, 4}}));
  EXPECT_EQ(Content("file1.jpg"), m_Source->Expected(0, 4));
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Cancelled);
  EXPECT_EQ(m_Observer.Shown.back(), (std::pair<std::uint64_t, int>{0, 0}));
}

TEST_F(RecoveryRunTest, SecondRunKeepsTheLogAndStartsItsCountersAfresh) {
  WriteText(m_Temp.Path() / "file1.jpg", "old");
  m_Source->LoadMap("0x200 - 1\n0x200 0x200 -\n");  // sector 1
  m_Source->PutBytes(0, kJpeg);
  m_Settings.RecoverySectorsToRead = 1;
  m_Settings.RecoveryRetryCount = 0;
  Start();
  ASSERT_EQ(Run().ReadErrors(), 1u);
  ASSERT_EQ(Run().Collisions(), 1u);
  fs::remove(m_Temp.Path() / "file1.jpg");
  Start();

  // A collision counter kept from the first run would give file3.jpg.
  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, "Recovering file: file2.jpg...", kFinished, kStartLine,
                                          "Recovering file: file1.jpg...", kFinished));
  EXPECT_EQ(Run().FilesFound, 1);
  EXPECT_EQ(Run().ReadErrors(), 1u);
  EXPECT_EQ(Run().Collisions(), 0u);
  ASSERT_EQ(Run().Files().size(), 1u);
  EXPECT_EQ(Run().Files()[0].Path, Folder() + "file1.jpg");
  EXPECT_THAT(Names(), ElementsAre("file1.jpg", "file2.jpg"));
  EXPECT_THAT(m_Observer.ReadErrorsShown, ElementsAre(0u, 1u, 0u, 1u));
  EXPECT_EQ(m_Settings.RecoveryTargetFolder, Folder());  // the separator is added once
}

// The source learns the buffer's size: a medium swapped for one of larger
// sectors after the geometry query cannot write past the buffer.
TEST_F(RecoveryRunTest, ReadsThatWouldOverrunTheBufferAreRefusedBySource) {
  UseDrive(200, 512);
  m_Source->SwappedSectorBytes = 65536;  // 160 of them fill the buffer
  m_Settings.RecoverySectorsToRead = 20480;
  Start();
  ASSERT_GE(m_Source->Requests.size(), 2u);
  EXPECT_EQ(m_Source->Requests[0], (std::pair<std::uint64_t, std::uint32_t>{0, 200}));
  EXPECT_EQ(m_Source->Requests[1], (std::pair<std::uint64_t, std::uint32_t>{0, 1}));
  // Every chunk from sectors 0 to 39 is refused once; from sector 40 on it fits.
  EXPECT_EQ(Run().ReadErrors(), 40u);
  EXPECT_EQ(m_Source->Requests.back(), (std::pair<std::uint64_t, std::uint32_t>{40, 160}));
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Finished);
}

TEST_F(RecoveryRunTest, DriveOfNoSectorsChangesNothing) {
  UseDrive(0, 512);
  m_Settings.RecoveryTargetFolder = (m_Temp.Path() / "out").string();
  Run().RecoveryDone = true;
  Run().FilesFound = 7;
  Start();

  EXPECT_THAT(m_Observer.Log, IsEmpty());
  EXPECT_THAT(m_Observer.RunningStates, IsEmpty());
  EXPECT_THAT(m_Observer.Shown, IsEmpty());
  EXPECT_THAT(m_Observer.TotalShown, IsEmpty());
  EXPECT_EQ(m_Observer.StateChanges, 0);
  EXPECT_EQ(m_Observer.PendingCalls, 0u);
  EXPECT_THAT(m_Source->Requests, IsEmpty());
  EXPECT_THAT(m_Source->HoldsFolderQueries, IsEmpty());
  EXPECT_TRUE(Run().RecoveryDone);
  EXPECT_EQ(Run().FilesFound, 7);
  EXPECT_EQ(Run().LastEnd(), TRunEnd::NotStarted);
  EXPECT_EQ(Run().LastRunSeconds(), 0);
  EXPECT_EQ(m_Settings.RecoveryTargetFolder, (m_Temp.Path() / "out").string());
  EXPECT_FALSE(fs::exists(m_Temp.Path() / "out"));
  EXPECT_EQ(FirstFormatTitle(), "PNG picture");  // not prepared
}

TEST_F(RecoveryRunTest, DestinationOnTheScannedDriveIsRefusedWithoutReading) {
  m_Source->HoldsFolderAnswer = true;
  m_Source->PutBytes(0, kJpeg);
  m_Settings.RecoveryTargetFolder = (m_Temp.Path() / "rescue" / "sub" / "deeper").string();
  Start();
  // Decided before anything is created on the medium being recovered.
  EXPECT_THAT(m_Sink.FoldersCreated, IsEmpty());
  EXPECT_FALSE(fs::exists(m_Temp.Path() / "rescue"));

  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, kCancelled));
  EXPECT_THAT(m_Prompts.Warnings, ElementsAre(kSameDriveWarning));
  EXPECT_THAT(m_Source->HoldsFolderQueries, ElementsAre(m_Settings.RecoveryTargetFolder));
  EXPECT_EQ(m_Settings.RecoveryTargetFolder, (m_Temp.Path() / "rescue" / "sub" / "deeper").string() + "/");
  EXPECT_THAT(m_Source->Requests, IsEmpty());
  EXPECT_EQ(Run().FilesFound, 0);
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Cancelled);
  EXPECT_TRUE(Run().StopRequested);
  EXPECT_TRUE(Run().RecoveryDone);
  EXPECT_EQ(FirstFormatTitle(), "JPEG picture");  // sorted by Order all the same
  EXPECT_THAT(Names(), IsEmpty());
}

TEST_F(RecoveryRunTest, EmptyDestinationFolderIsRefusedWithoutReading) {
  m_Settings.RecoveryTargetFolder.clear();
  m_Source->PutBytes(0, kJpeg);
  Start();

  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, kCancelled));
  EXPECT_THAT(m_Prompts.Warnings, ElementsAre(kNoFolderWarning));
  EXPECT_THAT(m_Source->HoldsFolderQueries, IsEmpty());
  EXPECT_THAT(m_Source->Requests, IsEmpty());
  EXPECT_EQ(m_Settings.RecoveryTargetFolder, "");  // no separator: it would name a root
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Cancelled);
  EXPECT_EQ(FirstFormatTitle(), "JPEG picture");
}

TEST_F(RecoveryRunTest, FolderSeparatorIsTheHostsChoice) {
  m_Source->HoldsFolderAnswer = true;  // reads nothing: only set-up matters here
  m_Settings.RecoveryTargetFolder = (m_Temp.Path() / "out").string();
  Run("\\").StartRecovery();

  EXPECT_EQ(m_Settings.RecoveryTargetFolder, (m_Temp.Path() / "out").string() + "\\");
  EXPECT_THAT(m_Source->HoldsFolderQueries, ElementsAre(m_Settings.RecoveryTargetFolder));
}

struct TExceptionCase {
  const char* Name;
  bool FromObserver;     // else from the second read request
  std::uint64_t Written;  // sectors of file1.jpg kept
};

class RecoveryRunExceptionTest : public RecoveryRunTest, public ::testing::WithParamInterface<TExceptionCase> {};

TEST_P(RecoveryRunExceptionTest, ExceptionInTheLoopIsFatalAndKeepsWhatWasRead) {
  m_Settings.RecoverySectorsToRead = 4;
  m_Source->PutBytes(0, kJpeg);
  if (GetParam().FromObserver) {
    m_Observer.OnProcessPendingMessages = [this] {
      if (!m_Observer.Shown.empty() && m_Observer.Shown.back().first == 2) {
        throw std::runtime_error("device vanished");
      }
    };
  } else {
    m_Source->ThrowAtRequest = 2;
  }
  Start();

  EXPECT_THAT(m_Observer.Log,
              ElementsAre(kStartLine, "Recovering file: file1.jpg...", "Error: device vanished", kFatal));
  EXPECT_EQ(Content("file1.jpg"), m_Source->Expected(0, GetParam().Written));
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Fatal);
  EXPECT_FALSE(Run().Recovering);
  EXPECT_TRUE(Run().RecoveryDone);
  EXPECT_THAT(m_Observer.RunningStates, ElementsAre(true, false));
}

INSTANTIATE_TEST_SUITE_P(RecoveryRunSources, RecoveryRunExceptionTest,
                         ::testing::Values(TExceptionCase{"FromRead", false, 4}, TExceptionCase{"MidChunk", true, 2}),
                         [](const ::testing::TestParamInfo<TExceptionCase>& row) {
                           return std::string(row.param.Name);
                         });

// A failure while winding up (a host's observer throwing) ends the run as
// fatal like one inside the loop; the run's state is wound up all the same.
TEST_F(RecoveryRunTest, ExceptionDuringWindUpIsFatalAndStillWindsUp) {
  struct TThrowingObserver : TRecordingObserver {
    void SetRunning(bool running) override {
      TRecordingObserver::SetRunning(running);
      if (!running) throw std::runtime_error("window gone");
    }
  };
  TThrowingObserver observer;
  m_Source->PutBytes(0, kJpeg);
  TRecoveryRun run(*m_Source, m_Catalogue, m_Settings, m_Sink, observer, m_Prompts);
  run.DriveLetter = 'E';
  EXPECT_TRUE(run.StartRecovery());
  EXPECT_EQ(run.LastEnd(), TRunEnd::Fatal);
  EXPECT_THAT(observer.Log, ElementsAre(kStartLine, "Recovering file: file1.jpg...", kFinished, "Error: window gone"));
  EXPECT_FALSE(run.Recovering);
  EXPECT_TRUE(run.RecoveryDone);
  EXPECT_EQ(Content("file1.jpg"), m_Source->Expected(0, 8)) << "closed with everything written";
  EXPECT_THAT(observer.Shown.back(), (std::pair<std::uint64_t, int>{0, 0})) << "later steps still ran";
}

TEST_F(RecoveryRunTest, LogThatThrowsOnTheFinalLineStillEndsTheRun) {
  struct TThrowingObserver : TRecordingObserver {
    void AddLogLine(const std::string& line) override {
      if (line == "Recovery finished.") throw std::runtime_error("log full");
      TRecordingObserver::AddLogLine(line);
    }
  };
  TThrowingObserver observer;
  TRecoveryRun run(*m_Source, m_Catalogue, m_Settings, m_Sink, observer, m_Prompts);
  run.DriveLetter = 'E';
  EXPECT_TRUE(run.StartRecovery());
  EXPECT_EQ(run.LastEnd(), TRunEnd::Fatal);
  EXPECT_THAT(observer.Log, ElementsAre(kStartLine, "Error: log full"));
  EXPECT_THAT(observer.RunningStates, ElementsAre(true, false));
  EXPECT_FALSE(run.Recovering);
}

// The message processing may offer Start again: the run refuses it and goes on.
TEST_F(RecoveryRunTest, StartDuringARunIsRefused) {
  m_Source->PutBytes(0, kJpeg);
  std::vector<bool> nested;
  m_Observer.OnProcessPendingMessages = [&] {
    if (m_Observer.Shown.size() == 3) nested.push_back(Run().StartRecovery());
  };
  EXPECT_TRUE(Run().StartRecovery());
  EXPECT_THAT(nested, ElementsAre(false));
  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, "Recovering file: file1.jpg...", kFinished));
  EXPECT_EQ(Content("file1.jpg"), m_Source->Expected(0, 8));
  EXPECT_EQ(m_Source->Requests, (TRequests{{0, 8}}));
  m_Observer.OnProcessPendingMessages = nullptr;
  EXPECT_TRUE(Run().StartRecovery()) << "a later run starts as usual";
}

// A run measures itself, the time its host spends in the run's calls
// included.
TEST_F(RecoveryRunTest, RunTimesItselfFromStartToItsEnd) {
  m_Source->PutBytes(0, kJpeg);
  bool slept = false;
  m_Observer.OnProcessPendingMessages = [&] {
    if (slept) return;
    slept = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  Start();
  EXPECT_EQ(Run().LastEnd(), TRunEnd::Finished);
  EXPECT_GE(Run().LastRunSeconds(), 0.030);
}

// Malformed catalogue entries are named before the first sector is read.
TEST_F(RecoveryRunTest, MalformedCatalogueEntriesAreShownBeforeReading) {
  AddFormat("Broken", 5, "b", "bin", "0=#1,3=#$EO");
  m_Observer.OnProcessPendingMessages = [this] {
    if (!m_Observer.Shown.empty() && m_Observer.Shown.size() == 1) {
      EXPECT_EQ(m_Observer.Problems.size(), 1u) << "shown before the first sector";
    }
  };
  m_Source->PutBytes(0, kJpeg);
  Start();
  ASSERT_EQ(m_Observer.Problems.size(), 1u);
  EXPECT_EQ(m_Observer.Problems[0],
            "catalogue format \"Broken\", line 1: the entry \"3=#$EO\" is malformed; it ends the search of every "
            "sector that matches the entries before it, so these formats are not tried there: \"JPEG picture\", "
            "\"PNG picture\".");
  EXPECT_EQ(Content("file1.jpg"), m_Source->Expected(0, 8)) << "the matching rules stay as they are";
}

// Files cut where their format ends: a format whose first bytes carry its length.
class RecoveryRunTrimTest : public RecoveryRunTest {
 protected:
  RecoveryRunTrimTest() {
    AddFormat("Sized", 5, "s", "bin", "0=#76,1=#69,2=#78");  // "LEN", then a 16-bit length
    m_Catalogue.Formats[2].FileEnd = "length:4,2,le";
    m_Catalogue.Formats[1].FileEnd = "footer:FFD9";  // the JPEG format
    m_Settings.RecoveryTrimFiles = true;
    UseDrive(12, 512);
  }
  void PutSized(std::uint64_t sector, std::uint16_t length) {
    m_Source->PutBytes(sector, {'L', 'E', 'N', 0, static_cast<std::uint8_t>(length & 0xFF),
                                static_cast<std::uint8_t>(length >> 8)});
  }
  [[nodiscard]] std::vector<std::uint8_t> Prefix(std::uint64_t first, std::size_t bytes) const {
    std::vector<std::uint8_t> all = m_Source->Expected(first, (bytes + 511) / 512);
    all.resize(bytes);
    return all;
  }
};

TEST_F(RecoveryRunTrimTest, FileEndsAtItsLengthAndWhatFollowsGoesNowhere) {
  PutSized(0, 700);
  m_Source->PutBytes(5, kPng);
  Start();
  EXPECT_THAT(Names(), ElementsAre("file2.png", "s1.bin"));
  EXPECT_EQ(Content("s1.bin"), Prefix(0, 700)) << "cut inside its second sector";
  EXPECT_EQ(Content("file2.png"), m_Source->Expected(5, 7));
  ASSERT_EQ(Run().Files().size(), 2u);
  EXPECT_TRUE(Run().Files()[0].EndFound);
  EXPECT_EQ(Run().Files()[0].Length, 700u);
  EXPECT_FALSE(Run().Files()[1].EndFound) << "no end rule";
  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, "Recovering file: s1.bin...", "Recovering file: file2.png...",
                                          kFinished));
}

// A declared length is a claim about a contiguous file: a start inside it,
// of its own format or another, begins a file of its own, and the two
// overlap; the first keeps every byte it declares.
TEST_F(RecoveryRunTrimTest, AStartInsideADeclaredLengthBeginsAFileThatOverlapsIt) {
  PutSized(0, 3000);
  PutSized(2, 100);             // its own format inside the first file's 3000 bytes
  m_Source->PutBytes(4, kPng);  // another format, inside as well
  m_Source->PutBytes(7, kPng);  // past the 3000 bytes
  Start();
  EXPECT_THAT(Names(), ElementsAre("file3.png", "file4.png", "s1.bin", "s2.bin"));
  EXPECT_EQ(Content("s1.bin"), Prefix(0, 3000)) << "every byte it declares";
  EXPECT_EQ(Content("s2.bin"), Prefix(2, 100));
  EXPECT_EQ(Content("file3.png"), m_Source->Expected(4, 3)) << "to the next start";
  EXPECT_EQ(Content("file4.png"), m_Source->Expected(7, 5));
  ASSERT_EQ(Run().Files().size(), 4u);
  EXPECT_TRUE(Run().Files()[0].EndFound);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(Run().Files()[i].Overlaps) << i;
  EXPECT_FALSE(Run().Files()[3].Overlaps) << "begun after the first ended";
  EXPECT_EQ(Run().FilesFound, 4);
}

TEST_F(RecoveryRunTrimTest, StartNotInsideEndsTheOpenFileAndKeepsEveryByteBeforeIt) {
  m_Source->PutBytes(0, kJpeg);  // footer rule: nothing is inside it
  m_Source->PutBytes(3, kPng);
  Start();
  EXPECT_THAT(Names(), ElementsAre("file1.jpg", "file2.png"));
  EXPECT_EQ(Content("file1.jpg"), m_Source->Expected(0, 3)) << "no footer: as long as the default mode's file";
  EXPECT_FALSE(Run().Files()[0].EndFound);
}

// A footer rule knows nothing of the format but its footer: the file is cut
// back to its last footer when only zeros follow it, and kept whole when
// anything else does.
TEST_F(RecoveryRunTrimTest, HindsightEndCutsBackOnlyOverBytesThatCannotBeMore) {
  m_Settings.RecoverySectorsToRead = 1;  // every sector is written before the end is known
  std::vector<std::uint8_t> footerThenZeros(512, 0);
  footerThenZeros[0] = 0xFF;
  footerThenZeros[1] = 0xD9;
  m_Source->PutBytes(0, kJpeg);
  m_Source->PutBytes(2, footerThenZeros);
  m_Source->PutBytes(3, std::vector<std::uint8_t>(512, 0));
  m_Source->PutBytes(4, kPng);
  m_Source->PutBytes(6, kJpeg);
  m_Source->PutBytes(7, {0xFF, 0xD9});  // then the fill bytes: maybe more of it
  m_Source->PutBytes(9, kJpeg);         // no footer: runs to the end of the drive
  Start();
  EXPECT_THAT(Names(), ElementsAre("file1.jpg", "file2.png", "file3.jpg", "file4.jpg"));
  EXPECT_EQ(Content("file1.jpg"), Prefix(0, 2 * 512 + 2)) << "cut after its footer";
  EXPECT_TRUE(Run().Files()[0].EndFound);
  EXPECT_EQ(Run().Files()[0].Length, 2u * 512u + 2u);
  EXPECT_EQ(Content("file3.jpg"), m_Source->Expected(6, 3)) << "bytes after the footer are kept";
  EXPECT_FALSE(Run().Files()[2].EndFound);
  EXPECT_EQ(Content("file4.jpg"), m_Source->Expected(9, 3));
  EXPECT_FALSE(Run().Files()[3].EndFound);
  EXPECT_THAT(m_Sink.Truncates, ElementsAre(std::pair<std::string, std::uint64_t>{"file1.jpg", 2 * 512 + 2}));
}

// Zeros after a file whose end is not known yet (a card's unused space) are
// held back: never written when the file is cut before them, written in
// their place when more of the file follows them.
TEST_F(RecoveryRunTrimTest, ZerosAfterAFileAreWrittenOnlyWhenTheyProveToBeItsOwn) {
  std::vector<std::uint8_t> footer(512, 0);
  footer[0] = 0xFF;
  footer[1] = 0xD9;
  const std::vector<std::uint8_t> zeros(512, 0);
  m_Source->PutBytes(0, kJpeg);
  m_Source->PutBytes(1, footer);  // then zeros to sector 6
  for (const std::uint64_t sector : {2, 3, 4, 5, 8, 9}) m_Source->PutBytes(sector, zeros);
  m_Source->PutBytes(6, kJpeg);
  m_Source->PutBytes(7, footer);  // then zeros, then bytes that may be more of it
  Start();
  EXPECT_THAT(Names(), ElementsAre("file1.jpg", "file2.jpg"));
  EXPECT_EQ(Content("file1.jpg"), Prefix(0, 512 + 2)) << "cut after its footer";
  EXPECT_EQ(Content("file2.jpg"), m_Source->Expected(6, 6)) << "the zeros and what follows them are kept";
  std::uint64_t firstWritten = 0;
  for (const auto& [name, size] : m_Sink.Writes) {
    if (name == "file1.jpg") firstWritten += size;
  }
  EXPECT_EQ(firstWritten, 2u * 512u) << "its zero sectors were never written";
}

TEST_F(RecoveryRunTrimTest, NotItsStructureRunsOnAsUsual) {
  PutSized(0, 0);  // a length of 0 is no such file
  PutSized(3, 40);
  Start();
  EXPECT_THAT(Names(), ElementsAre("s1.bin", "s2.bin"));
  EXPECT_EQ(Content("s1.bin"), m_Source->Expected(0, 3));
  EXPECT_EQ(Content("s2.bin"), Prefix(3, 40));
  EXPECT_FALSE(Run().Files()[0].EndFound);
  EXPECT_TRUE(Run().Files()[1].EndFound);
}

TEST_F(RecoveryRunTrimTest, WithoutTheSettingFilesRunOnAsBefore) {
  m_Settings.RecoveryTrimFiles = false;
  PutSized(0, 700);
  PutSized(2, 100);
  Start();
  EXPECT_THAT(Names(), ElementsAre("s1.bin", "s2.bin"));
  EXPECT_EQ(Content("s1.bin"), m_Source->Expected(0, 2));
  EXPECT_EQ(Content("s2.bin"), m_Source->Expected(2, 10));
  EXPECT_FALSE(Run().Files()[0].EndFound);
}

TEST_F(RecoveryRunTrimTest, UnknownRuleIsNamedOnceAndTheFormatRunsOn) {
  m_Catalogue.Formats[2].FileEnd = "nosuchreader";
  PutSized(0, 700);
  Start();
  EXPECT_THAT(m_Observer.Problems, ElementsAre("catalogue format \"Sized\": the end rule \"nosuchreader\" is not "
                                               "known; its files run on to the next start"));
  EXPECT_EQ(Content("s1.bin"), m_Source->Expected(0, 12));
}

TEST_F(RecoveryRunTrimTest, EndBeyondTheDriveLeavesTheFileWhole) {
  PutSized(10, 5000);
  Start();
  EXPECT_EQ(Content("s1.bin"), m_Source->Expected(10, 2));
  EXPECT_FALSE(Run().Files()[0].EndFound);
}

// Audio files whose structure goes on past starts found inside them.
class RecoveryRunAudioTrimTest : public RecoveryRunTrimTest {
 protected:
  void AddAudioFormat(const std::string& title, const std::string& script, const std::string& rule) {
    AddFormat(title, 30, "snd", rule, script);
    m_Catalogue.Formats[m_Catalogue.Formats.Count() - 1].FileEnd = rule;
  }
  // `file` from the start of `sector` on; the rest of its last sector is fill.
  void PutFile(std::uint64_t sector, const std::vector<std::uint8_t>& file) {
    for (std::size_t at = 0; at < file.size(); at += 512, ++sector) {
      m_Source->PutBytes(sector, {file.begin() + static_cast<std::ptrdiff_t>(at),
                                  file.begin() + static_cast<std::ptrdiff_t>(std::min(at + 512, file.size()))});
    }
  }
};

TEST_F(RecoveryRunAudioTrimTest, Mp3WithItsCoverPictureOnASectorBoundaryComesBackWhole) {
  // An ID3v2 tag or an Info frame, as the catalogue's MP3 lines for MPEG-2 audio.
  AddAudioFormat("MP3 Audio", "0=#73,1=#68,2=#51,3=#3,4=#0\r\n0=#255,1=#243,13=#73,14=#110,15=#102,16=#111", "mp3");
  UseDrive(80, 512);
  // An ID3v2.3 tag of 2048 bytes whose APIC JPEG begins at sector 1, then
  // the frames of song.mp3, its Info frame at sector 4.
  const std::vector<std::uint8_t> song = test::WholeSample("song.mp3");
  const std::vector<std::uint8_t> mp3 =
      test::Joined(test::Id3v2WithPicture(test::JpegLike(1200), 512, 2048), test::From(song, 39));
  PutFile(0, mp3);
  m_Source->PutBytes(75, kPng);
  Start();
  EXPECT_THAT(Names(), ElementsAre("file2.png", "snd1.mp3"));
  EXPECT_EQ(Content("snd1.mp3"), mp3) << "whole, and cut where its frames end";
  ASSERT_EQ(Run().Files().size(), 2u);
  EXPECT_TRUE(Run().Files()[0].EndFound);
  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, "Recovering file: snd1.mp3...", "Recovering file: file2.png...",
                                          kFinished))
      << "the picture and the first frame begin no file";
}

TEST_F(RecoveryRunAudioTrimTest, ChainedOggComesBackWholeWhereverItsNextLinkBegins) {
  AddAudioFormat("Ogg Media",
                 "0=#79,1=#103,2=#103,3=#83,4=#0,5=#2,6=#0,7=#0,8=#0,9=#0,10=#0,11=#0,12=#0,13=#0,18=#0,19=#0,20=#0,"
                 "21=#0",
                 "ogg");
  UseDrive(40, 512);
  const std::vector<std::uint8_t> aligned = test::OggChainOnASectorBoundary();  // its second link at sector 2
  const std::vector<std::uint8_t> chained = test::WholeSample("ogg-chained.ogg");  // its second inside sector 8
  PutFile(0, aligned);
  PutFile(4, chained);
  m_Source->PutBytes(30, kPng);
  Start();
  EXPECT_THAT(Names(), ElementsAre("file3.png", "snd1.ogg", "snd2.ogg"));
  EXPECT_EQ(Content("snd1.ogg"), aligned);
  EXPECT_EQ(Content("snd2.ogg"), chained);
  ASSERT_EQ(Run().Files().size(), 3u);
  EXPECT_TRUE(Run().Files()[0].EndFound);
  EXPECT_TRUE(Run().Files()[1].EndFound);
}

// Built-in readers in a run: a start of any format inside a structure the
// reader has verified is part of the file; one the reader cannot place ends
// it, and the file keeps every byte before that start.
class RecoveryRunReaderTest : public RecoveryRunTrimTest {
 protected:
  // `bytes` from the start of `sector` on, over as many sectors as they take.
  void PutFile(std::uint64_t sector, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 512, ++sector) {
      const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
      m_Source->PutBytes(sector, {begin, begin + static_cast<std::ptrdiff_t>(std::min<std::size_t>(512, bytes.size() - at))});
    }
  }
  // Adds a format whose files the built-in reader `rule` ends.
  void AddReadFormat(const std::string& title, const std::string& prefix, const std::string& extension,
                     const std::string& script, const std::string& rule) {
    AddFormat(title, 5, prefix, extension, script);
    m_Catalogue.Formats[m_Catalogue.Formats.Count() - 1].FileEnd = rule;
  }
  // A PNG's signature; AddChunk() puts a chunk of `length` bytes after it (data and CRC all 0x11).
  [[nodiscard]] static std::vector<std::uint8_t> PngSignature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }
  static void AddChunk(std::vector<std::uint8_t>& png, const char* type, std::uint32_t length) {
    for (const int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(length >> shift));
    png.insert(png.end(), type, type + 4);
    png.resize(png.size() + length + 4, 0x11);
  }
  [[nodiscard]] static std::vector<std::uint8_t> Sample(const std::string& name) {
    std::vector<std::uint8_t> bytes = FileBytes(fs::path(SALVORA_TEST_DATA_DIR) / "samples" / "whole" / name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
  }
};

TEST_F(RecoveryRunReaderTest, AStartInsideAPngChunkBeginsAFileAndThePngStaysWhole) {
  m_Catalogue.Formats[0].FileEnd = "png";
  std::vector<std::uint8_t> png = PngSignature();
  AddChunk(png, "IHDR", 13);
  AddChunk(png, "IDAT", 2000);  // its data from byte 41 to 2041
  AddChunk(png, "IEND", 0);
  std::copy(kJpeg.begin(), kJpeg.end(), png.begin() + 1024);  // a start at sector 2, inside IDAT
  PutFile(0, png);
  m_Source->PutBytes(6, kPng);
  Start();
  EXPECT_THAT(Names(), ElementsAre("file1.png", "file2.jpg", "file3.png"));
  EXPECT_EQ(Content("file1.png"), png);
  EXPECT_TRUE(Run().Files()[0].EndFound);
  EXPECT_TRUE(Run().Files()[0].Overlaps);
  EXPECT_EQ(Content("file2.jpg"), m_Source->Expected(2, 4)) << "a file of its own, to the next start";
  EXPECT_TRUE(Run().Files()[1].Overlaps);
  EXPECT_EQ(Content("file3.png"), m_Source->Expected(6, 6));
  EXPECT_EQ(Run().FilesFound, 3);
}

// A file whose structure breaks after its first records, as a truncated or
// fragmented one meets other bytes, ends where it broke: the bytes after it
// are no part of it as it lies there. One whose very first record breaks is
// no such file as far as its reader knows, and runs on to the next start.
TEST_F(RecoveryRunReaderTest, AStructureThatBreaksEndsTheFileWhereItBroke) {
  m_Catalogue.Formats[0].FileEnd = "png";
  std::vector<std::uint8_t> png = PngSignature();
  AddChunk(png, "IHDR", 13);
  AddChunk(png, "IDAT", 700);  // ends at byte 745
  const std::size_t broken = png.size();
  png.resize(3 * 512, 0xC3);  // no chunk header: the rest of the drive's bytes
  PutFile(0, png);
  std::vector<std::uint8_t> notPng(kPng.begin(), kPng.end());  // the signature, then no IHDR
  notPng.resize(512, 0xC3);
  PutFile(6, notPng);
  Start();
  EXPECT_THAT(Names(), ElementsAre("file1.png", "file2.png"));
  EXPECT_EQ(Content("file1.png"), Prefix(0, broken));
  EXPECT_TRUE(Run().Files()[0].EndFound);
  EXPECT_EQ(Content("file2.png"), m_Source->Expected(6, 6)) << "to the end of the drive";
  EXPECT_FALSE(Run().Files()[1].EndFound);
}

// Interrupted inside its second member, by another start or by the end of
// the drive, a gzip file keeps every byte: the member may be whole there.
TEST_F(RecoveryRunReaderTest, AGzipFileInterruptedInsideAMemberKeepsEveryByte) {
  AddReadFormat("Gzip archive", "g", "gz", "0=#31,1=#139,2=#8", "gzip");
  const std::vector<std::uint8_t> fixed = Sample("gzip-fixed.gz");  // one member of 35 bytes
  const std::vector<std::uint8_t> named = Sample("gzip-named.gz");  // Huffman-coded, 12132 bytes
  std::vector<std::uint8_t> twoMembers = fixed;
  twoMembers.insert(twoMembers.end(), named.begin(), named.end());
  PutFile(0, std::vector<std::uint8_t>(twoMembers.begin(), twoMembers.begin() + 512));
  m_Source->PutBytes(1, kPng);
  PutFile(8, std::vector<std::uint8_t>(twoMembers.begin(), twoMembers.begin() + 4 * 512));
  Start();
  EXPECT_THAT(Names(), ElementsAre("file2.png", "g1.gz", "g3.gz"));
  EXPECT_EQ(Content("g1.gz"), m_Source->Expected(0, 1)) << "not cut back to the first member";
  EXPECT_FALSE(Run().Files()[0].EndFound);
  EXPECT_EQ(Content("g3.gz"), m_Source->Expected(8, 4)) << "at the end of the drive";
  EXPECT_FALSE(Run().Files()[2].EndFound);
}

// A compound file whose FAT comes first keeps every sector it uses, and a
// start of another format there begins a file that overlaps it; one whose FAT
// comes last claims nothing before the FAT is read, and a start there ends it
// with every byte before.
TEST_F(RecoveryRunReaderTest, AnOle2FileKeepsTheSectorsItsFatReadSoFarUses) {
  UseDrive(72, 512);
  AddReadFormat("Compound file", "o", "ole", "0=#208,1=#207,2=#17,3=#224", "ole2");
  std::vector<std::uint8_t> fatFirst = Sample("v4.ole");  // 4096-byte sectors, 20480 bytes
  ASSERT_EQ(fatFirst.size(), 40u * 512u);
  std::copy(kJpeg.begin(), kJpeg.end(), fatFirst.begin() + 20 * 512);  // in a sector the FAT uses
  std::vector<std::uint8_t> fatLast = Sample("gsf.ole");  // its FAT in its last sector, 11776 bytes
  ASSERT_EQ(fatLast.size(), 23u * 512u);
  std::copy(kJpeg.begin(), kJpeg.end(), fatLast.begin() + 10 * 512);
  PutFile(0, fatFirst);
  PutFile(40, fatLast);
  Start();
  EXPECT_THAT(Names(), ElementsAre("file2.jpg", "file4.jpg", "o1.ole", "o3.ole"));
  EXPECT_EQ(Content("o1.ole"), fatFirst);
  EXPECT_TRUE(Run().Files()[0].EndFound);
  EXPECT_TRUE(Run().Files()[0].Overlaps);
  EXPECT_EQ(Content("file2.jpg"), m_Source->Expected(20, 20)) << "to the next start";
  EXPECT_EQ(Content("o3.ole"), m_Source->Expected(40, 10)) << "every byte before the start it cannot place";
  EXPECT_FALSE(Run().Files()[2].EndFound);
  EXPECT_FALSE(Run().Files()[2].Overlaps);
  EXPECT_EQ(Run().FilesFound, 4);
}

TEST_F(RecoveryRunTest, HostileFormatNamesStayInTheDestinationFolder) {
  AddFormat("Hostile", 5, "../../x", "/etc", "0=#255,1=#216,2=#255");
  m_Source->PutBytes(0, kJpeg);
  Start();

  EXPECT_THAT(m_Observer.Log, ElementsAre(kStartLine, "Recovering file: _._.__x1._etc...", kFinished));
  EXPECT_THAT(Names(), ElementsAre("_._.__x1._etc"));
  EXPECT_EQ(Content("_._.__x1._etc"), m_Source->Expected(0, 8));
}

struct TNameCase {
  const char* Prefix;
  const char* Extension;
  std::uint64_t Number;
  const char* Name;
};

class RecoveryRunNameTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(RecoveryRunNameTest, NameIsBuiltFromSafeParts) {
  const TNameCase& row = GetParam();
  EXPECT_EQ(OutputFileName(SafeNameParts(row.Prefix, row.Extension), row.Number), row.Name)
      << "prefix \"" << row.Prefix << "\", extension \"" << row.Extension << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    RecoveryRunRules, RecoveryRunNameTest,
    ::testing::Values(TNameCase{"file", "jpg", 1, "file1.jpg"},              //
                      TNameCase{"file", "png", 100001, "file100001.png"},    //
                      TNameCase{"../../x", "jpg", 1, "_._.__x1.jpg"},        // no separator, no ".."
                      TNameCase{"..\\..\\x", "jpg", 1, "_._.__x1.jpg"},      //
                      TNameCase{"a/b\\c", "j/p", 2, "a_b_c2.j_p"},           //
                      TNameCase{"<>:\"|?*", "x?", 3, "_______3.x_"},         // refused by Windows
                      TNameCase{"tab\there\n", "j\x01", 4, "tab_here_4.j_"},  // control characters
                      TNameCase{"a...b", "tar.gz", 5, "a._.b5.tar.gz"},      //
                      TNameCase{".hidden", "txt", 6, "_hidden6.txt"},        //
                      TNameCase{"", "jpg", 7, "7.jpg"},                      // empty prefix
                      TNameCase{"pic", "", 8, "pic8"},                       // empty extension
                      TNameCase{"pic", ".jpg", 9, "pic9.jpg"},               //
                      TNameCase{"pic", "..", 10, "pic10"},                   //
                      TNameCase{"pic", "jpg. .", 11, "pic11.jpg"},           // Windows drops these
                      TNameCase{"com", "txt", 1, "com_1.txt"},               // not the device COM1
                      TNameCase{"LPT", "txt", 2, "LPT_2.txt"},               //
                      TNameCase{"COMa", "txt", 3, "COMa3.txt"},              //
                      TNameCase{"NUL.", "", 4, "NUL_.4"},                    // device before the first dot
                      TNameCase{"con.", "jpg", 5, "con_.5.jpg"},             //
                      TNameCase{"COM1.", "jpg", 5, "COM1_.5.jpg"},           //
                      TNameCase{"lPt9.tar", "gz", 6, "lPt9_.tar6.gz"},       //
                      TNameCase{"Prn.a.b", "c", 7, "Prn_.a.b7.c"},           //
                      TNameCase{"aUx.", "", 8, "aUx_.8"},                    //
                      TNameCase{"NUL .x", "jpg", 9, "NUL_ .x9.jpg"},         // spaces before the dot
                      TNameCase{"con  .", "", 1, "con_  .1"},                //
                      TNameCase{"NUL..x", "", 2, "NUL_._x2"},                //
                      TNameCase{"COM\xB9.", "x", 3, "COM\xB9_.3.x"},         // superscript one
                      TNameCase{"lpt\xC2\xB3.", "x", 4, "lpt\xC2\xB3_.4.x"},  //
                      TNameCase{"NUL", "txt", 5, "NUL5.txt"},                // no dot: no device
                      TNameCase{"NULL.", "txt", 6, "NULL.6.txt"},            //
                      TNameCase{"COM10.", "txt", 7, "COM10.7.txt"},          //
                      TNameCase{"LPT0.", "txt", 8, "LPT0.8.txt"},            //
                      TNameCase{"x NUL.", "txt", 9, "x NUL.9.txt"},          //
                      TNameCase{"CON_.", "txt", 1, "CON_.1.txt"},            //
                      TNameCase{"\xC4pfel", "jpg", 1, "\xC4pfel1.jpg"}));    // other bytes kept

TEST(RecoveryRunNameTest, NulByteCannotCutTheName) {
  EXPECT_EQ(OutputFileName(SafeNameParts(std::string("a\0b", 3), std::string("j\0", 2)), 1), "a_b1.j_");
}

}  // namespace
}  // namespace salvora
