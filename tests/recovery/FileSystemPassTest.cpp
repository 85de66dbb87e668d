// SPDX-License-Identifier: GPL-3.0-or-later
// The pass before the carve: files a file system lists come back whole under
// their own names, and the carve leaves their sectors alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "recovery/RecoveryRun.h"
#include "recovery/Sha256.h"
#include "tests/fakes/ImageSectorSource.h"
#include "tests/fakes/MemoryOutputSink.h"
#include "tests/fakes/RecordingObserver.h"
#include "tests/fakes/ScriptedPrompts.h"
#include "tests/recovery/end/EndSamples.h"
#include "tests/recovery/end/TrimRunTesting.h"

namespace salvora::test {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Gives the listing a test prepared, and counts the calls.
class TPreparedReader final : public TFileSystemReader {
 public:
  bool List(TSectorSource& source, const TDriveGeometry& geometry, TFileListing& listing,
            std::string& why) override {
    ++Calls;
    // The file system's own records, read as a real reader reads them.
    for (const TSectorRange& range : Reads) {
      std::vector<std::uint8_t> bytes(range.Count * geometry.BytesPerSector, 0xEE);
      const bool read = source.ReadSectors(range.First, static_cast<std::uint32_t>(range.Count), bytes.data(),
                                           bytes.size());
      Delivered.push_back(read);
      Got.push_back(std::move(bytes));
    }
    listing = Listing;
    why = Why;
    return Found;
  }
  std::vector<TSectorRange> Reads;  // what List() reads
  std::vector<bool> Delivered;      // of each read
  std::vector<TBytes> Got;          // what each read gave
  TFileListing Listing;
  bool Found = true;
  std::string Why;
  int Calls = 0;
};

// Sectors that `bytes` fill from `first`.
TFileRun Span(std::uint64_t first, const TBytes& bytes) {
  return {first, (bytes.size() + kRunSector - 1) / kRunSector};
}

// The medium with every successful read counted, sector by sector, and some
// sectors that no read delivers.
class TCountingSource final : public TSectorSource {
 public:
  explicit TCountingSource(TImageSectorSource& source) : m_Source(source) {}
  bool ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest, std::size_t destBytes) override {
    for (std::uint64_t s = first; s < first + count; ++s) {
      if (Bad.contains(s)) {
        ++FailedReads;
        return false;
      }
    }
    if (!m_Source.ReadSectors(first, count, dest, destBytes)) return false;
    for (std::uint64_t s = first; s < first + count; ++s) ++Reads[s];
    return true;
  }
  bool GetDriveGeometry(TDriveGeometry& geometry) override { return m_Source.GetDriveGeometry(geometry); }
  bool HoldsFolder(const std::string& folder) const override { return m_Source.HoldsFolder(folder); }

  std::map<std::uint64_t, int> Reads;  // successful reads of each sector
  std::set<std::uint64_t> Bad;
  std::uint64_t FailedReads = 0;

 private:
  TImageSectorSource& m_Source;
};

// The SHA-256 of `bytes` as hex digits.
std::string Sha256Of(const TBytes& bytes) {
  TSha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.Hex();
}

TListedFile Listed(std::vector<std::string> path, const TBytes& bytes, std::vector<TFileRun> runs,
                   bool allocated = true, std::int64_t time = 1600000000, std::size_t volume = 0) {
  TListedFile file;
  file.Volume = volume;
  file.Path = std::move(path);
  file.Size = bytes.size();
  file.ModifiedTime = time;
  file.Allocated = allocated;
  file.Runs = std::move(runs);
  return file;
}

TListedVolume Volume(std::uint32_t number, std::string label = "") {
  TListedVolume volume;
  volume.Number = number;
  volume.Label = std::move(label);
  volume.FileSystem = "FAT32";
  volume.Sectors = 1000;
  return volume;
}

class FileSystemPassTest : public ::testing::Test {
 protected:
  FileSystemPassTest() {
    m_Settings.RecoveryTargetFolder = "/recovered/";
    m_Settings.RecoveryRetryCount = 1;
    m_Settings.RecoverySectorsToRead = kDefaultSectorsToRead;
    m_Settings.RecoveryUseFileSystem = true;
    m_Reader.Listing.Volumes.push_back(Volume(1));
  }

  // Runs over the medium; the run stays for the checks.
  TRecoveryRun& Run(bool withReader = true) {
    m_Source = std::make_unique<TImageSectorSource>(m_Medium.Bytes, static_cast<std::uint32_t>(kRunSector));
    m_Counting = std::make_unique<TCountingSource>(*m_Source);
    m_Counting->Bad = m_Bad;
    TRunOptions options{"/"};
    options.FileSystem = withReader ? &m_Reader : nullptr;
    options.TakeDigests = true;
    m_Run = std::make_unique<TRecoveryRun>(*m_Counting, m_Catalogue, m_Settings, m_Sink, m_Observer, m_Prompts,
                                           options);
    m_Run->StartRecovery();
    EXPECT_EQ(m_Run->LastEnd(), TRunEnd::Finished);
    return *m_Run;
  }

  // The paths of the files the run created, listed ones or carved ones.
  std::vector<std::string> Created(bool listed) const {
    std::vector<std::string> paths;
    for (const TRecoveredFile& file : m_Run->Files()) {
      if (file.Created && file.FromFileSystem == listed) paths.push_back(file.Path);
    }
    return paths;
  }

  // The first sectors of the carved files, in the order they began.
  std::vector<std::uint64_t> CarvedAt() const {
    std::vector<std::uint64_t> sectors;
    for (const TRecoveredFile& file : m_Run->Files()) {
      if (file.Created && !file.FromFileSystem) sectors.push_back(file.FirstSector);
    }
    return sectors;
  }
  // The bytes of the only carved file.
  const TBytes& Carved() const {
    const std::vector<std::string> paths = Created(false);
    EXPECT_EQ(paths.size(), 1u);
    return m_Sink.Files.at(paths.at(0));
  }

  bool Logged(const std::string& text) const {
    return std::any_of(m_Observer.Log.begin(), m_Observer.Log.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  TMedium m_Medium;
  TDataStorage m_Catalogue = ShippedCatalogue();
  TSettings m_Settings;
  TPreparedReader m_Reader;
  TMemoryOutputSink m_Sink;
  TRecordingObserver m_Observer;
  TScriptedPrompts m_Prompts;
  // The reasons the pass gave for the listed files it did not write, by path.
  std::map<std::string, std::string> NotWritten() const {
    std::map<std::string, std::string> reasons;
    for (const TNotWrittenFile& file : m_Run->NotWritten()) reasons[file.ListedPath] = NotWrittenReasonName(file.Reason);
    return reasons;
  }

  // Every sector the run read successfully more than once (the fake listing reads none).
  std::vector<std::uint64_t> ReadTwice() const {
    std::vector<std::uint64_t> sectors;
    for (const auto& [sector, reads] : m_Counting->Reads) {
      if (reads > 1) sectors.push_back(sector);
    }
    return sectors;
  }

  // The created file whose path is `path`.
  const TRecoveredFile& File(const std::string& path) const {
    for (const TRecoveredFile& file : m_Run->Files()) {
      if (file.Path == path) return file;
    }
    ADD_FAILURE() << "no file " << path;
    return m_Run->Files().front();
  }

  std::set<std::uint64_t> m_Bad;  // sectors no read delivers
  std::unique_ptr<TImageSectorSource> m_Source;
  std::unique_ptr<TCountingSource> m_Counting;
  std::unique_ptr<TRecoveryRun> m_Run;
};

TEST_F(FileSystemPassTest, AFragmentedFileComesBackWholeUnderItsPathAndTheCarveWritesNoCopy) {
  const TBytes photo = WholeSample("photo.jpg");  // 14 sectors
  const TBytes png = WholeSample("png-palette.png");
  const TBytes head = Cut(photo, 5 * kRunSector);
  const TBytes tail = From(photo, 5 * kRunSector);
  // The photo's first five sectors, then the PNG, then the rest of the photo.
  m_Medium.Put(10, head);
  m_Medium.Put(15, png);
  const std::uint64_t tailAt = 15 + Span(0, png).Count;
  m_Medium.Put(tailAt, tail);
  m_Medium.Extend(tailAt + 40);
  m_Reader.Listing.Files = {
      Listed({"DCIM", "100", "photo.jpg"}, photo, {{10, 5}, Span(tailAt, tail)}),
      Listed({"picture.png"}, png, {Span(15, png)}, true, 1500000000),
  };

  const TRecoveryRun& run = Run();

  EXPECT_EQ(m_Reader.Calls, 1);
  EXPECT_EQ(m_Sink.Files.at("/recovered/1/DCIM/100/photo.jpg"), photo);
  EXPECT_EQ(m_Sink.Times.at("/recovered/1/DCIM/100/photo.jpg"), 1600000000);
  EXPECT_EQ(m_Sink.Files.at("/recovered/1/picture.png"), png);
  EXPECT_EQ(m_Sink.Times.at("/recovered/1/picture.png"), 1500000000);
  EXPECT_EQ(Created(false), std::vector<std::string>{}) << "no numbered copy of a listed file";
  EXPECT_EQ(run.FilesFound, 2);
  const TRecoveredFile& first = run.Files().front();
  EXPECT_EQ(first.ListedPath, "1/DCIM/100/photo.jpg");
  EXPECT_EQ(first.Runs, (std::vector<TFileRun>{{10, 5}, Span(tailAt, tail)}));
  EXPECT_EQ(first.Sha256, Sha256Of(photo));
  EXPECT_EQ(first.FormatTitle.empty(), false);
  EXPECT_TRUE(Logged("Recovering file: 1/DCIM/100/photo.jpg..."));
}

TEST_F(FileSystemPassTest, WhatNoFileSystemListsIsCarvedAsWithoutThePass) {
  const TBytes photo = WholeSample("photo.jpg");
  const TBytes other = WholeSample("jpeg-restart.jpg");
  m_Medium.Put(4, photo);
  m_Medium.Put(40, other);  // no file system lists it
  m_Medium.Extend(80);
  m_Reader.Listing.Files = {Listed({"a.jpg"}, photo, {Span(4, photo)})};

  Run();

  EXPECT_EQ(m_Sink.Files.at("/recovered/1/a.jpg"), photo);
  ASSERT_EQ(CarvedAt(), std::vector<std::uint64_t>{40});
  const TBytes& carved = Carved();
  ASSERT_GE(carved.size(), other.size());
  EXPECT_EQ(Cut(carved, other.size()), other) << "the carve starts the unlisted file where it always did";
}

TEST_F(FileSystemPassTest, ACarvedFileEndsWhereAListedFileBegins) {
  // An unlisted photo runs on, in the default mode, up to the next start; a
  // listed file's sectors (here a fragment that begins with no start) are not
  // glued to it.
  const TBytes photo = WholeSample("photo.jpg");
  const TBytes png = WholeSample("png-palette.png");
  const TBytes pngTail = From(png, 2 * kRunSector);
  m_Medium.Put(0, photo);
  m_Medium.Put(14, pngTail);  // right after the photo
  m_Medium.Put(60, Cut(png, 2 * kRunSector));
  m_Medium.Extend(80);
  m_Reader.Listing.Files = {Listed({"p.png"}, png, {{60, 2}, Span(14, pngTail)})};

  Run();

  EXPECT_EQ(m_Sink.Files.at("/recovered/1/p.png"), png);
  ASSERT_EQ(CarvedAt(), std::vector<std::uint64_t>{0});
  TBytes padded = photo;  // its last sector's tail is the medium's zeros
  padded.resize(Span(0, photo).Count * kRunSector, 0);
  EXPECT_EQ(Carved(), padded);
}

TEST_F(FileSystemPassTest, DeletedFilesAreWrittenOnlyWhereTheirDataAgreesAndNoOtherFileOwnsIt) {
  const TBytes photo = WholeSample("photo.jpg");
  const TBytes png = WholeSample("png-rgb.png");
  const TBytes kept = WholeSample("jpeg-restart.jpg");
  // The PNG's reader must see the broken guess: its first sector, then bytes
  // of no format.
  const TBytes brokenGuess = Joined(Cut(png, kRunSector), Filler(png.size() - kRunSector));
  {
    const std::unique_ptr<TEndReader> reader = MakeEndReader("png");
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(FeedFirst(*reader, brokenGuess, brokenGuess.size()), TEndState::NotThis) << "the premise";
  }
  m_Medium.Put(0, photo);
  m_Medium.Put(20, brokenGuess);
  m_Medium.Put(120, kept);
  m_Medium.Extend(160);
  m_Reader.Listing.Files = {
      Listed({"new.jpg"}, photo, {Span(0, photo)}),
      // Its clusters were given to new.jpg.
      Listed({"old.jpg"}, photo, {Span(0, photo)}, false),
      // FAT forgot its chain: the guess runs into foreign bytes.
      Listed({"guess.png"}, png, {Span(20, brokenGuess)}, false),
      // Deleted, and whole where the file system says.
      Listed({"deleted.jpg"}, kept, {Span(120, kept)}, false),
      // Deleted before it, in the same clusters: they went to deleted.jpg.
      Listed({"earlier.jpg"}, kept, {Span(120, kept)}, false),
  };

  Run();

  EXPECT_EQ(m_Sink.Files.at("/recovered/1/new.jpg"), photo);
  EXPECT_FALSE(m_Sink.Files.contains("/recovered/1/old.jpg")) << "written from another file's runs";
  EXPECT_FALSE(m_Sink.Files.contains("/recovered/1/guess.png")) << "written from a guess its data refutes";
  EXPECT_EQ(m_Sink.Files.at("/recovered/1/deleted.jpg"), kept);
  EXPECT_FALSE(m_Sink.Files.contains("/recovered/1/earlier.jpg")) << "written from sectors already given to a file";
  // The refuted guess is the carve's: its start still begins a numbered file.
  ASSERT_EQ(CarvedAt(), std::vector<std::uint64_t>{20});
}

TEST_F(FileSystemPassTest, EveryListedFileFollowsTheTickOfItsFormatAndFilesOfNoFormatComeBackAsOthers) {
  const TBytes photo = WholeSample("photo.jpg");
  const TBytes png = WholeSample("png-palette.png");
  const TBytes script = {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n', 'e', 'c', 'h', 'o', '\n'};
  const TBytes notes = Filler(3 * kRunSector);
  // A PPM whose header carries a comment: no start the catalogue knows, but its extension's.
  const TBytes commented = Joined({'P', '6', '\n', '#', ' ', 'b', 'y', ' ', 'h', 'a', 'n', 'd', '\n', '2', ' ', '1',
                                   '\n', '2', '5', '5', '\n'},
                                  TBytes(6, 0x80));
  for (int i = 0; i < m_Catalogue.Formats.Count(); ++i) {
    if (m_Catalogue.Formats[i].FileExtension == "png") m_Catalogue.Formats[i].Search = false;
  }
  m_Medium.Put(0, photo);
  m_Medium.Put(20, png);
  m_Medium.Put(60, notes);
  m_Medium.Put(70, script);
  m_Medium.Put(72, commented);
  m_Medium.Put(74, Cut(png, kRunSector));
  m_Medium.Extend(80);
  m_Reader.Listing.Files = {
      Listed({"a.jpg"}, photo, {Span(0, photo)}),
      Listed({"b.png"}, png, {Span(20, png)}),              // its format is not ticked
      Listed({"notes.txt"}, notes, {{60, 3}}),              // no format the catalogue knows
      Listed({"run.sh"}, script, {Span(70, script)}),       // the same
      Listed({"p.ppm"}, commented, {Span(72, commented)}),  // PPM by its extension, ticked
      Listed({"stray.bin"}, Cut(png, kRunSector), {{74, 1}}, false),  // a PNG's start, deleted: still unticked
  };

  const TRecoveryRun& run = Run();

  EXPECT_EQ(m_Sink.Files.at("/recovered/1/a.jpg"), photo);
  EXPECT_EQ(m_Sink.Files.at("/recovered/1/notes.txt"), notes);
  EXPECT_EQ(m_Sink.Files.at("/recovered/1/run.sh"), script);
  EXPECT_EQ(m_Sink.Files.at("/recovered/1/p.ppm"), commented);
  EXPECT_FALSE(m_Sink.Files.contains("/recovered/1/b.png"));
  EXPECT_EQ(NotWritten(), (std::map<std::string, std::string>{{"1/b.png", "unticked"}, {"1/stray.bin", "unticked"}}));
  EXPECT_TRUE(File("/recovered/1/notes.txt").Other);
  EXPECT_EQ(File("/recovered/1/notes.txt").FormatTitle, "");
  EXPECT_FALSE(File("/recovered/1/p.ppm").Other);
  EXPECT_EQ(File("/recovered/1/p.ppm").FormatTitle, "PPM Image");
  EXPECT_FALSE(File("/recovered/1/a.jpg").Other);
  EXPECT_EQ(run.FilesFound, 4);
  EXPECT_TRUE(Logged("File system pass: 4 of 6 listed files written with their names (2 of no format in the "
                     "catalogue); not written: 2 unticked; the rest of the disk is carved."));
  // As without the pass, the PNG's sectors go on the open carve... of which there is none.
  EXPECT_EQ(Created(false), std::vector<std::string>{});
  EXPECT_EQ(ReadTwice(), std::vector<std::uint64_t>{}) << "the unticked starts were read once, for the carve too";
}

TEST_F(FileSystemPassTest, HolesComeBackAsZerosAndResidentFilesFromTheirRecord) {
  const TBytes photo = WholeSample("photo.jpg");
  const TBytes head = Cut(photo, 4 * kRunSector);
  const TBytes tail = From(photo, 4 * kRunSector);
  // A file of three parts: four sectors, an unwritten part of two sectors, the rest.
  TBytes withHole = Joined(Joined(head, TBytes(2 * kRunSector, 0)), tail);
  m_Medium.Put(0, head);
  m_Medium.Put(4, Filler(2 * kRunSector));  // what the unwritten part's blocks would hold: never read
  m_Medium.Put(30, tail);
  m_Medium.Extend(60);
  TListedFile resident = Listed({"tiny.txt"}, TBytes{'h', 'i', '\n'}, {});
  resident.Resident = true;
  resident.Data = {'h', 'i', '\n'};
  TListedFile empty = Listed({"empty.dat"}, TBytes{}, {});
  m_Reader.Listing.Files = {
      Listed({"video.jpg"}, withHole, {{0, 4}, {0, 2, true}, Span(30, tail)}),
      resident,
      empty,
  };

  const TRecoveryRun& run = Run();

  EXPECT_EQ(m_Sink.Files.at("/recovered/1/video.jpg"), withHole);
  EXPECT_EQ(File("/recovered/1/video.jpg").Sha256, Sha256Of(withHole));
  EXPECT_EQ(File("/recovered/1/video.jpg").Sectors, 4 + Span(0, tail).Count) << "a hole holds no sector";
  EXPECT_EQ(m_Sink.Files.at("/recovered/1/tiny.txt"), (TBytes{'h', 'i', '\n'}));
  EXPECT_TRUE(File("/recovered/1/tiny.txt").Resident);
  EXPECT_EQ(m_Sink.Files.at("/recovered/1/empty.dat"), TBytes{});
  EXPECT_EQ(run.FilesFound, 3);
  EXPECT_EQ(m_Counting->Reads.count(4), 1u) << "the sectors behind the hole are the carve's, read by it once";
  EXPECT_EQ(ReadTwice(), std::vector<std::uint64_t>{});
}

TEST_F(FileSystemPassTest, WhatIsNotWrittenIsNamedWithItsReason) {
  const TBytes photo = WholeSample("photo.jpg");
  m_Medium.Put(0, photo);
  m_Medium.Extend(40);
  TListedFile unplaced = Listed({"packed.jpg"}, photo, {});  // compressed, say: no runs to write from
  m_Reader.Listing.Files = {
      Listed({"DCIM", "a.jpg"}, photo, {Span(0, photo)}),
      Listed({"DCIM", "link.jpg"}, photo, {Span(0, photo)}),        // the same sectors, listed twice
      Listed({"old.jpg"}, photo, {Span(0, photo)}, false),          // deleted, its sectors a.jpg's now
      Listed({"far.jpg"}, photo, {{35, 10}, {100, 10}}),            // past the medium's end
      Listed({"gone.jpg"}, TBytes{}, {}, false),                    // deleted and emptied
      unplaced,
  };

  Run();

  EXPECT_EQ(m_Sink.Files.at("/recovered/1/DCIM/a.jpg"), photo);
  EXPECT_EQ(NotWritten(), (std::map<std::string, std::string>{{"1/DCIM/link.jpg", "taken"},
                                                              {"1/old.jpg", "refuted"},
                                                              {"1/far.jpg", "off_medium"},
                                                              {"1/gone.jpg", "off_medium"},
                                                              {"1/packed.jpg", "off_medium"}}));
  EXPECT_TRUE(Logged("File system pass: 1 of 6 listed files written with their names; not written: 1 refuted, "
                     "1 taken, 3 off the medium; the rest of the disk is carved."));
}

TEST_F(FileSystemPassTest, EachSectorIsReadOnceWhateverThePassMakesOfIt) {
  // A written file, a refuted deleted file whose sectors the carve then
  // takes, an unticked one, and sectors no file lists: each read once.
  const TBytes photo = WholeSample("photo.jpg");
  const TBytes png = WholeSample("png-rgb.png");
  const TBytes brokenGuess = Joined(Cut(png, kRunSector), Filler(png.size() - kRunSector));
  const TBytes other = WholeSample("jpeg-restart.jpg");
  m_Medium.Put(0, photo);
  m_Medium.Put(20, brokenGuess);
  m_Medium.Put(60, other);
  m_Medium.Extend(120);
  for (int i = 0; i < m_Catalogue.Formats.Count(); ++i) {
    if (m_Catalogue.Formats[i].FileExtension == "gif") m_Catalogue.Formats[i].Search = false;
  }
  m_Settings.RecoverySectorsToRead = 7;  // chunks that straddle the listed files' edges
  m_Reader.Listing.Files = {
      Listed({"a.jpg"}, photo, {Span(0, photo)}),
      Listed({"guess.png"}, png, {Span(20, brokenGuess)}, false),
  };

  const TRecoveryRun& run = Run();

  EXPECT_EQ(m_Sink.Files.at("/recovered/1/a.jpg"), photo);
  EXPECT_EQ(NotWritten(), (std::map<std::string, std::string>{{"1/guess.png", "refuted"}}));
  EXPECT_EQ(CarvedAt(), (std::vector<std::uint64_t>{20, 60})) << "the refuted start is carved from the pass's read";
  EXPECT_EQ(ReadTwice(), std::vector<std::uint64_t>{});
  for (std::uint64_t sector = 0; sector < 120; ++sector) {
    EXPECT_EQ(m_Counting->Reads.count(sector), 1u) << "sector " << sector << " is read once";
  }
  for (const TRecoveredFile& file : run.Files()) {
    EXPECT_EQ(file.Sha256, Sha256Of(m_Sink.Files.at(file.Path))) << file.Path;
  }
}

TEST_F(FileSystemPassTest, SectorsThePassCannotReadAreCountedMappedAndNotReadAgain) {
  const TBytes photo = WholeSample("photo.jpg");  // 14 sectors
  m_Medium.Put(10, photo);
  m_Medium.Extend(40);
  m_Reader.Listing.Files = {Listed({"a.jpg"}, photo, {Span(10, photo)})};
  m_Settings.RecoveryRetryCount = 2;
  m_Bad = {13, 14};

  const TRecoveryRun& run = Run();

  TBytes expected = photo;
  std::fill(expected.begin() + 3 * kRunSector, expected.begin() + 5 * kRunSector, std::uint8_t{0});
  EXPECT_EQ(m_Sink.Files.at("/recovered/1/a.jpg"), expected);
  EXPECT_EQ(File("/recovered/1/a.jpg").UnreadableSectors, 2u);
  EXPECT_EQ(run.UnreadableRanges(), (std::vector<TSectorRange>{{13, 2}}));
  // The whole request failed once, then each bad sector three times.
  EXPECT_EQ(run.ReadErrors(), 1u + 2u * 3u);
  EXPECT_EQ(m_Counting->FailedReads, 7u) << "the carve does not try them again";
}

TEST_F(FileSystemPassTest, SectorsTheListingCannotReadAreZerosToItAndCountedMappedAndNotReadAgain) {
  const TBytes photo = WholeSample("photo.jpg");
  m_Medium.Put(2, Filler(4 * kRunSector));  // the file system's records
  m_Medium.Put(10, photo);
  m_Medium.Extend(40);
  m_Reader.Reads = {{2, 4}};
  m_Reader.Listing.Files = {Listed({"a.jpg"}, photo, {Span(10, photo)})};
  m_Settings.RecoveryRetryCount = 1;
  m_Bad = {4};

  const TRecoveryRun& run = Run();

  EXPECT_EQ(m_Reader.Delivered, std::vector<bool>{true}) << "the listing always gets its sectors";
  const TBytes records = Filler(4 * kRunSector);
  TBytes expected = records;
  std::fill(expected.begin() + 2 * kRunSector, expected.begin() + 3 * kRunSector, std::uint8_t{0});
  ASSERT_EQ(m_Reader.Got.size(), 1u);
  EXPECT_EQ(m_Reader.Got[0], expected) << "the unreadable sector as zeros, the others as they are";
  EXPECT_EQ(run.UnreadableRanges(), (std::vector<TSectorRange>{{4, 1}}));
  EXPECT_EQ(run.ReadErrors(), 1u + 2u) << "the request, then the sector and its one retry";
  EXPECT_EQ(m_Counting->FailedReads, 3u) << "the carve does not try it again";
  EXPECT_EQ(m_Sink.Files.at("/recovered/1/a.jpg"), photo);
}

TEST_F(FileSystemPassTest, ListedNamesNeverLeadOutOfTheDestinationAndNeverOverwrite) {
  const TBytes photo = WholeSample("photo.jpg");
  const TBytes other = WholeSample("jpeg-restart.jpg");
  const TBytes third = WholeSample("jpeg-progressive.jpg");
  m_Medium.Put(0, photo);
  m_Medium.Put(20, other);
  m_Medium.Put(40, third);
  m_Medium.Extend(60);
  m_Sink.Files["/recovered/1/same.jpg"] = {1, 2, 3};  // from an earlier run
  m_Reader.Listing.Files = {
      Listed({"..", "..", "etc", "passwd"}, photo, {Span(0, photo)}),
      Listed({"same.jpg"}, other, {Span(20, other)}),
      Listed({"/abs", "a\\b.jpg"}, third, {Span(40, third)}),
  };

  Run();

  const std::vector<std::string> listed = Created(true);
  ASSERT_EQ(listed.size(), 3u);
  for (const std::string& path : listed) {
    EXPECT_EQ(path.rfind("/recovered/1/", 0), 0u) << path;
    EXPECT_EQ(path.find("/../"), std::string::npos) << path;
    EXPECT_EQ(path.find("\\"), std::string::npos) << path;
    EXPECT_EQ(std::count(path.begin(), path.end(), '/'), path == listed[0] ? 6 : (path == listed[2] ? 4 : 3)) << path;
  }
  EXPECT_EQ(m_Sink.Files.at("/recovered/1/same.jpg"), (TBytes{1, 2, 3})) << "never overwritten";
  EXPECT_EQ(m_Sink.Files.at("/recovered/1/same (2).jpg"), other);
}

TEST_F(FileSystemPassTest, VolumesGoUnderTheirLabelOrNumberEachOnce) {
  const TBytes photo = WholeSample("photo.jpg");
  const TBytes other = WholeSample("jpeg-restart.jpg");
  const TBytes third = WholeSample("jpeg-progressive.jpg");
  m_Medium.Put(0, photo);
  m_Medium.Put(20, other);
  m_Medium.Put(40, third);
  m_Medium.Extend(60);
  m_Reader.Listing.Volumes = {Volume(1, "CARD"), Volume(2, "CARD"), Volume(3)};
  m_Reader.Listing.Files = {
      Listed({"a.jpg"}, photo, {Span(0, photo)}, true, 0, 0),
      Listed({"a.jpg"}, other, {Span(20, other)}, true, 0, 1),
      Listed({"a.jpg"}, third, {Span(40, third)}, true, 0, 2),
  };

  const TRecoveryRun& run = Run();

  EXPECT_EQ(m_Sink.Files.at("/recovered/CARD/a.jpg"), photo);
  EXPECT_EQ(m_Sink.Files.at("/recovered/CARD (2)/a.jpg"), other);
  EXPECT_EQ(m_Sink.Files.at("/recovered/3/a.jpg"), third);
  EXPECT_EQ(m_Sink.Times.at("/recovered/3/a.jpg"), 0) << "an unknown time is not given";
  EXPECT_EQ(run.Volumes().size(), 3u);
}

TEST_F(FileSystemPassTest, WithoutAFileSystemTheRunCarvesAsWithoutThePass) {
  const TBytes photo = WholeSample("photo.jpg");
  m_Medium.Put(3, photo);
  m_Medium.Extend(40);
  m_Reader.Listing.Files = {Listed({"a.jpg"}, photo, {Span(3, photo)})};

  struct TCase {
    const char* What;
    bool Setting;
    bool WithReader;
    bool Found;
    const char* Line;  // logged; null: nothing about file systems
  };
  const TCase cases[] = {
      {"setting off", false, true, true, nullptr},
      {"no reader in this build", true, false, true, "This build has no file-system pass: every file is carved."},
      {"nothing found", true, true, false, "No file system was found on the disk. Every file is carved."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    m_Settings.RecoveryUseFileSystem = c.Setting;
    m_Reader.Found = c.Found;
    m_Reader.Calls = 0;
    m_Observer.Log.clear();
    m_Sink.Files.clear();
    Run(c.WithReader);
    EXPECT_EQ(m_Reader.Calls, c.Setting && c.WithReader ? 1 : 0);
    EXPECT_EQ(Created(true), std::vector<std::string>{});
    ASSERT_EQ(CarvedAt(), std::vector<std::uint64_t>{3});
    EXPECT_EQ(Cut(Carved(), photo.size()), photo);
    if (c.Line != nullptr) {
      EXPECT_TRUE(Logged(c.Line)) << c.Line;
    }
    EXPECT_FALSE(Logged("File system pass:"));
  }
}

TEST_F(FileSystemPassTest, ListedRunsOffTheMediumOrShortOfTheSizeAreLeftToTheCarve) {
  const TBytes photo = WholeSample("photo.jpg");
  m_Medium.Put(0, photo);
  m_Medium.Extend(20);
  m_Reader.Listing.Files = {
      Listed({"short.jpg"}, photo, {{0, 3}}),          // fewer sectors than its size
      Listed({"off.jpg"}, photo, {{0, 10}, {19, 10}}),  // past the last sector
  };

  Run();

  EXPECT_EQ(Created(true), std::vector<std::string>{});
  EXPECT_EQ(CarvedAt(), std::vector<std::uint64_t>{0});
}

}  // namespace
}  // namespace salvora::test
