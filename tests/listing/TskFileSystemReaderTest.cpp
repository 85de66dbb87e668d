// SPDX-License-Identifier: GPL-3.0-or-later
// The file-system listing of The Sleuth Kit's library against the images
// tools/make-fs-images builds and the manifests it writes beside them.
#include "listing/tsk/TskFileSystemReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/ImageSectorSource.h"
#include "listing/Sha256.h"
#include "media/posix/ImageFileSource.h"
#include "tests/TestPaths.h"

namespace salvora::tsk {
namespace {

namespace fs = std::filesystem;

// Lists prepared disk images through TTskFileSystemReader and checks the result against text files
// beside them: paths, states, sizes, times and the SHA-256 of the content that the runs lead to.
// The suite over the images joins listing and manifest by the key KeyOf makes, then reads the
// sectors again with ReadFile. Further tests look at single facts such as holes and reused
// clusters, put TFailingSource between reader and image, try media without a file system, and open
// images with 4096-byte sectors. The images and their text files must be in this folder before the
// tests run.
const fs::path kImages = SALVORA_FS_IMAGES_DIR;

// A manifest line without its path, which is the key of the map that holds it.
struct TManifestLine {
  bool Allocated = true;
  std::string Sha256;
  std::uint64_t Size = 0;
};

/// NAME.manifest by path ("1/DCIM/x.jpg"); a missing file fails the test.
std::map<std::string, TManifestLine> ReadManifest(const std::string& image) {
  // A line holds state, sum, size and path with tabs between them. The last getline has no
  // delimiter and takes the rest of the line, so a path that itself holds a tab stays whole.
  std::map<std::string, TManifestLine> lines;
  std::ifstream in(kImages / (image + ".manifest"));
  // After this failure the loop reads nothing and the map stays empty, so the caller's comparison
  // with the listing fails as well.
  EXPECT_TRUE(in) << "no manifest for " << image << " in " << kImages << " (the fixture salvora_fs_images makes them)";
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string state, sum, size, path;
    std::getline(fields, state, '\t');
    std::getline(fields, sum, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, path);
    EXPECT_TRUE(state == "allocated" || state == "deleted") << line;
    // The map keeps one entry per path: a second line for the same path would replace the first.
    // stoull throws on a size that does not start as a number, which ends the test as failed.
    lines[path] = {state == "allocated", sum, std::stoull(size)};
  }
  return lines;
}

/// NAME.mtimes: modification time by path.
std::map<std::string, std::int64_t> ReadTimes(const std::string& image) {
  std::map<std::string, std::int64_t> times;
  std::ifstream in(kImages / (image + ".mtimes"));
  EXPECT_TRUE(in) << "no times for " << image;
  std::string line;
  while (std::getline(in, line)) {
    // Here the time comes first and the path second. Only the first tab divides them, so a tab in
    // the path does no harm.
    const std::size_t tab = line.find('\t');
    times[line.substr(tab + 1)] = std::stoll(line.substr(0, tab));
  }
  return times;
}

// `sectorBytes` is the sector size the medium claims, whatever unit the file system inside was
// made with; the tests for large sectors pass 4096. The result may be null, so each caller has to
// check it before use.
std::unique_ptr<posix::TImageFileSource> OpenImage(const std::string& image, std::uint32_t sectorBytes = 512) {
  int error = 0;
  auto source = posix::TImageFileSource::Open((kImages / (image + ".img")).string(), sectorBytes, error);
  EXPECT_NE(source, nullptr) << image << ".img cannot be opened (errno " << error
                             << "); the fixture salvora_fs_images makes it";
  return source;
}

TDriveGeometry GeometryOf(TSectorSource& source) {
  TDriveGeometry geometry;
  EXPECT_TRUE(source.GetDriveGeometry(geometry));
  return geometry;
}

// file.Volume is an index into listing.Volumes, while the manifests use the volume's Number. In an
// image with two volumes, index 1 gives Number 2 and a key like "2/a/b.jpg". at() throws if the
// index names no volume.
std::string KeyOf(const TFileListing& listing, const TListedFile& file) {
  std::string key = std::to_string(listing.Volumes.at(file.Volume).Number);
  for (const std::string& part : file.Path) key += "/" + part;
  return key;
}

/// The first Size bytes of the file's runs (zeros for holes), read from
/// `source`, or the data its record holds.
std::vector<std::uint8_t> ReadFile(TSectorSource& source, const TDriveGeometry& geometry, const TListedFile& file) {
  // Resident data lies in no sector of its own, so there is nothing to read from the source.
  if (file.Resident) return file.Data;
  std::vector<std::uint8_t> bytes;
  for (const TFileRun& run : file.Runs) {
    // The chunk starts as zeros, which is already the content of a hole; only runs of data are
    // read over it.
    std::vector<std::uint8_t> chunk(run.Count * geometry.BytesPerSector);
    if (!run.Hole) {
      EXPECT_TRUE(source.ReadSectors(run.First, static_cast<std::uint32_t>(run.Count), chunk.data(), chunk.size()));
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  }
  // Cuts off the rest of the last sector: 1000 bytes in two sectors arrive as 1024 and are cut to
  // 1000. Runs too short for the size are not filled up, so the sum differs and the test shows it.
  if (bytes.size() >= file.Size) bytes.resize(file.Size);
  return bytes;
}

// A failure is recorded but the listing is still returned, so a test can show further differences
// after it. The geometry is asked of the same source that is listed, also when that is a
// TFailingSource.
TFileListing ListOrFail(TSectorSource& source) {
  TTskFileSystemReader reader;
  TFileListing listing;
  std::string why;
  EXPECT_TRUE(reader.List(source, GeometryOf(source), listing, why)) << why;
  EXPECT_EQ(why, "");
  return listing;
}

// Returns a pointer into listing.Files, or null if no file has the key. The listing must outlive
// the pointer, which is why callers keep it in a variable and do not pass a temporary.
const TListedFile* Find(const TFileListing& listing, const std::string& key) {
  for (const TListedFile& file : listing.Files) {
    if (KeyOf(listing, file) == key) return &file;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Every image: the volumes, and exactly the manifest's files, each with its
// state, size, time and content.

struct TImageCase {
  // The name without its ending: it finds the .img, .manifest and .mtimes files and also becomes
  // the name of the test.
  const char* Image;
  std::vector<TListedVolume> Volumes;  // Number, Label, FileSystem, FirstSector, Sectors
  std::set<std::string> Extra;         // listed besides the manifest's files: deleted, content lost
};

class TskListingImages : public ::testing::TestWithParam<TImageCase> {};

// Checks in three steps: the volumes in order, then the set of paths, then each listed file by
// itself. Only the last step needs the sectors, to prove that the runs lead to the right bytes in
// the right order.
TEST_P(TskListingImages, ListsTheManifestsFilesWithTheirContent) {
  const TImageCase& param = GetParam();
  auto source = OpenImage(param.Image);
  ASSERT_NE(source, nullptr);
  const TDriveGeometry geometry = GeometryOf(*source);
  const TFileListing listing = ListOrFail(*source);

  // ASSERT, because the loop indexes both lists by the length of one.
  ASSERT_EQ(listing.Volumes.size(), param.Volumes.size());
  for (std::size_t i = 0; i < param.Volumes.size(); ++i) {
    SCOPED_TRACE("volume " + std::to_string(i));
    EXPECT_EQ(listing.Volumes[i].Number, param.Volumes[i].Number);
    EXPECT_EQ(listing.Volumes[i].Label, param.Volumes[i].Label);
    EXPECT_EQ(listing.Volumes[i].FileSystem, param.Volumes[i].FileSystem);
    EXPECT_EQ(listing.Volumes[i].FirstSector, param.Volumes[i].FirstSector);
    EXPECT_EQ(listing.Volumes[i].Sectors, param.Volumes[i].Sectors);
  }

  const auto manifest = ReadManifest(param.Image);
  const auto times = ReadTimes(param.Image);
  // Starts with the files that the manifest does not know, so that the comparison below can demand
  // equality and not just that nothing is missing.
  std::set<std::string> expected = param.Extra;
  for (const auto& [path, line] : manifest) expected.insert(path);
  // A multiset, so that a file listed twice is a failure; a plain set would hide the second entry.
  std::multiset<std::string> listed;
  for (const TListedFile& file : listing.Files) listed.insert(KeyOf(listing, file));
  EXPECT_EQ(listed, std::multiset<std::string>(expected.begin(), expected.end()));

  for (const TListedFile& file : listing.Files) {
    const std::string key = KeyOf(listing, file);
    SCOPED_TRACE(key);
    // Stays at end() for the files in Extra, which have no size, sum or time to compare with.
    const auto line = manifest.find(key);
    if (!file.Placed() || file.Resident) {
      // Listed, with no runs: its bytes are in its record, or nowhere.
      EXPECT_TRUE(file.Runs.empty());
      // A file placed nowhere must not carry data either; a resident one carries exactly its size.
      EXPECT_EQ(file.Data.size(), file.Resident ? file.Size : 0u);
      if (!file.Resident) {
        EXPECT_TRUE(line == manifest.end()) << "a manifest's file placed nowhere";
      }
      // A resident file of the manifest goes on: having no runs, it passes the checks on runs and
      // reaches the comparison of state, size and sum.
      if (line == manifest.end()) continue;
    }
    std::uint64_t sectors = 0;
    for (const TFileRun& run : file.Runs) {
      EXPECT_GT(run.Count, 0u);
      if (!run.Hole) {
        // A run may end exactly at the last sector of the medium, so equality is allowed.
        EXPECT_LE(run.First + run.Count, geometry.TotalSectors);
      }
      sectors += run.Count;
    }
    if (!file.Resident) {
      // Rounds the size up to whole sectors: 21487 bytes need (21487 + 511) / 512 = 42. The runs
      // must add up to just that, even where the file system reserves larger clusters.
      EXPECT_EQ(sectors, (file.Size + geometry.BytesPerSector - 1) / geometry.BytesPerSector) << "not trimmed";
    }
    // Starts at the second run, so files with no run or a single one skip the loop.
    for (std::size_t i = 1; i < file.Runs.size(); ++i) {
      const TFileRun& a = file.Runs[i - 1];
      const TFileRun& b = file.Runs[i];
      EXPECT_FALSE(a.Hole && b.Hole) << "holes not joined";
      if (!a.Hole && !b.Hole) {
        // Two runs that touch on the medium have to arrive as one: {10, 4} followed by {14, 2}
        // must be listed as {10, 6}.
        EXPECT_NE(a.First + a.Count, b.First) << "neighbours not joined";
      }
    }
    if (line == manifest.end()) continue;
    EXPECT_EQ(file.Allocated, line->second.Allocated);
    EXPECT_EQ(file.Size, line->second.Size);
    // Reads through the runs, not through the library, so a wrong sector or a wrong order of runs
    // changes the sum.
    EXPECT_EQ(test::Sha256Hex(ReadFile(*source, geometry, file)), line->second.Sha256);
    const auto time = times.find(key);
    // A path without a line in the times file is not a failure; its time is just not compared.
    if (time != times.end()) {
      EXPECT_EQ(file.ModifiedTime, time->second);
    }
  }
}

// Fills TListedVolume by position, so the arguments here and the members of that type have to keep
// the same order.
TListedVolume Volume(std::uint32_t number, const char* label, const char* kind, std::uint64_t first,
                     std::uint64_t sectors) {
  return {number, label, kind, first, sectors};
}

// Sectors here are 512 bytes: 69632 of them are 34 MiB and 16384 are 8 MiB. In two-volumes the
// first volume ends at 2048 + 16384 = 18432, the sector where the second begins.
INSTANTIATE_TEST_SUITE_P(
    Images, TskListingImages,
    ::testing::Values(
        TImageCase{"fat32-deleted", {Volume(1, "HOLIDAY", "FAT32", 0, 69632)}, {}},
        // The root folder and the FAT are new; the old folders' entries are orphans.
        TImageCase{"fat-quickformat", {Volume(1, "", "FAT32", 0, 69632)}, {}},
        TImageCase{"fat-fragmented", {Volume(1, "FRAGMENTS", "FAT16", 0, 16384)}, {}},
        // X.jpg, deleted, its 8.3 name's first letter lost: its clusters are Y's now.
        TImageCase{"fat-reused", {Volume(1, "REUSED", "FAT16", 0, 16384)}, {"1/_.jpg"}},
        // second.jpg, deleted, names the inode new.jpg has now: left out.
        TImageCase{"ext4", {Volume(1, "photos", "ext4", 0, 16384)}, {}},
        // tiny.png lies inside its MFT record: listed with the record's data.
        TImageCase{"ntfs", {Volume(1, "STICK", "NTFS", 0, 16384)}, {}},
        TImageCase{"ntfs-others", {Volume(1, "OTHERS", "NTFS", 0, 16384)}, {}},
        TImageCase{"fat-others", {Volume(1, "OTHERS", "FAT32", 0, 69632)}, {}},
        // Block-mapped files, whose indirect blocks lie between their data.
        TImageCase{"ext2-1k", {Volume(1, "ext2-1k", "ext2", 0, 32768)}, {}},
        TImageCase{"ext2-4k", {Volume(1, "ext2-4k", "ext2", 0, 32768)}, {}},
        TImageCase{"ext3-1k", {Volume(1, "ext3-1k", "ext3", 0, 32768)}, {}},
        TImageCase{"ext3-4k", {Volume(1, "ext3-4k", "ext3", 0, 32768)}, {}},
        TImageCase{"ext4-holes", {Volume(1, "holes", "ext4", 0, 16384)}, {}},
        TImageCase{"two-volumes",
                   {Volume(1, "FIRST", "FAT16", 2048, 16384), Volume(2, "second", "ext4", 18432, 16384)},
                   {}},
        TImageCase{"hostile-names", {Volume(1, "", "ext4", 0, 16384)}, {}},
        TImageCase{"hostile-names-fat", {Volume(1, "HOSTILE", "FAT16", 0, 16384)}, {}}),
    [](const ::testing::TestParamInfo<TImageCase>& row) {
      // GoogleTest takes only letters, digits and underscores in these names, so "fat32-deleted"
      // becomes "fat32_deleted".
      std::string name = row.param.Image;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// ---------------------------------------------------------------------------
// What the manifests alone do not show.

TEST(TskListingFacts, HolesAndUnwrittenExtentsAreRunsOfZerosAndSmallNtfsFilesTheirRecordsData) {
  auto image = OpenImage("ext4-holes");
  ASSERT_NE(image, nullptr);
  const TFileListing listing = ListOrFail(*image);
  const TListedFile* sparse = Find(listing, "1/sparse.bin");
  const TListedFile* unwritten = Find(listing, "1/unwritten.jpg");
  ASSERT_NE(sparse, nullptr);
  ASSERT_NE(unwritten, nullptr);
  // 16 KiB of data, a hole of 64 KiB, the rest; 8 KiB, 32 KiB never written, the rest.
  auto holesOf = [](const TListedFile& file) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> holes;  // (sector of the file, sectors)
    // Counts sectors from the start of the file, over data and holes alike. A hole has no place on
    // the medium, so its place in the file is the one thing to check.
    std::uint64_t at = 0;
    for (const TFileRun& run : file.Runs) {
      if (run.Hole) holes.emplace_back(at, run.Count);
      at += run.Count;
    }
    return holes;
  };
  // 16 KiB are 32 sectors of 512 bytes and 64 KiB are 128, hence one hole at sector 32 of the
  // file, 128 long.
  EXPECT_EQ(holesOf(*sparse), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{32, 128}}));
  // 8 KiB are 16 sectors and 32 KiB are 64. The extent that was never written must count as a
  // hole, since its blocks may still hold old data that a reader of the file would not see.
  EXPECT_EQ(holesOf(*unwritten), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{16, 64}}));

  auto ntfs = OpenImage("ntfs-others");
  ASSERT_NE(ntfs, nullptr);
  const TFileListing others = ListOrFail(*ntfs);
  const TListedFile* hello = Find(others, "1/hello.sh");
  ASSERT_NE(hello, nullptr);
  EXPECT_TRUE(hello->Resident);
  EXPECT_TRUE(hello->Runs.empty());
  // Compares the whole text, so padding or other bytes of the record behind the data would be
  // noticed.
  EXPECT_EQ(std::string(hello->Data.begin(), hello->Data.end()), "#!/bin/sh\necho 'all pictures copied'\n");
}

TEST(TskListingFacts, FragmentedFileHasSeveralRunsInFileOrder) {
  auto source = OpenImage("fat-fragmented");
  ASSERT_NE(source, nullptr);
  const TFileListing listing = ListOrFail(*source);
  const TListedFile* d = Find(listing, "1/D.jpg");
  const TListedFile* c = Find(listing, "1/C.png");
  ASSERT_NE(d, nullptr);
  ASSERT_NE(c, nullptr);
  // ASSERT, since the second run is read below.
  ASSERT_GE(d->Runs.size(), 2u);
  // D fills the gap B left before C, then goes on after C.
  EXPECT_LT(d->Runs[0].First, c->Runs[0].First);
  // With the check above this fixes the order: the first run lies before C and the second behind
  // it. Runs sorted or joined wrongly would fail one of the two.
  EXPECT_GT(d->Runs[1].First, c->Runs[0].First);
}

TEST(TskListingFacts, DeletedFileWhoseClustersWereReusedOverlapsTheNewFile) {
  auto source = OpenImage("fat-reused");
  ASSERT_NE(source, nullptr);
  const TFileListing listing = ListOrFail(*source);
  const TListedFile* x = Find(listing, "1/_.jpg");
  const TListedFile* y = Find(listing, "1/new/Y.png");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  EXPECT_FALSE(x->Allocated);
  EXPECT_TRUE(y->Allocated);
  EXPECT_EQ(x->Size, 21487u) << "c.jpg's size as its entry keeps it";
  // The guess runs on from the first cluster for the whole size, over Y's data.
  ASSERT_EQ(x->Runs.size(), 1u);
  // The deleted entry still names its first cluster, which now belongs to Y, so both files begin
  // at the same sector.
  EXPECT_EQ(x->Runs[0].First, y->Runs[0].First);
  // 21487 bytes give 42 sectors, all in the one run.
  EXPECT_EQ(x->Runs[0].Count, (x->Size + 511) / 512);
}

// Deletion in FAT overwrites the first byte of the short name, shown here as "_". The file must be
// listed under its long name alone; a second entry under the short one would offer the same
// content twice.
TEST(TskListingFacts, DeletedLongNamesAppearOnceByTheirLongName) {
  auto source = OpenImage("fat32-deleted");
  ASSERT_NE(source, nullptr);
  const TFileListing listing = ListOrFail(*source);
  for (const char* shortName : {"1/Docs/_EPORT~1.PDF", "1/Pictures of 2024/_UNSET~1.PNG", "1/_OOTPI~1.JPG"}) {
    EXPECT_EQ(Find(listing, shortName), nullptr) << shortName;
  }
  const TListedFile* report = Find(listing, "1/Docs/Report 2024.pdf");
  ASSERT_NE(report, nullptr);
  EXPECT_FALSE(report->Allocated);
}

// ---------------------------------------------------------------------------
// Sources that do not read like a healthy image.

/// An image whose reads fail as `Fail` says; the sectors it delivers are the image's.
class TFailingSource : public TSectorSource {
 public:
  // Each value serves one of the tests below: only reads of a single sector work, reads that touch
  // certain sectors fail, or the third read throws.
  enum class TFault { MultiSectorReads, SomeSectors, ThrowAtThirdRead };
  // Keeps a reference to `inner`, which has to outlive this object. `bad` matters only with
  // SomeSectors.
  TFailingSource(TSectorSource& inner, TFault fault, std::set<std::uint64_t> bad = {})
      : m_Inner(inner), m_Fault(fault), m_Bad(std::move(bad)) {}

  [[nodiscard]] bool ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest,
                                 std::size_t destBytes) override {
    // Counted before the fault is decided, so failed reads count too and the third read is the one
    // that finds 3 here.
    ++Reads;
    switch (m_Fault) {
      case TFault::MultiSectorReads:
        if (count > 1) return false;
        break;
      case TFault::SomeSectors:
        // One bad sector fails the whole read and nothing is delivered. To get the good sectors
        // around it, the reader has to ask for them again in smaller pieces.
        for (std::uint64_t s = first; s < first + count; ++s) {
          if (m_Bad.contains(s)) return false;
        }
        break;
      case TFault::ThrowAtThirdRead:
        if (Reads == 3) throw std::runtime_error("device vanished");
        break;
    }
    return m_Inner.ReadSectors(first, count, dest, destBytes);
  }
  // The geometry comes through untouched and does not count as a read, so a test can ask for it
  // before List() without using up the fault.
  [[nodiscard]] bool GetDriveGeometry(TDriveGeometry& geometry) override { return m_Inner.GetDriveGeometry(geometry); }
  [[nodiscard]] bool HoldsFolder(const std::string& folder) const override { return m_Inner.HoldsFolder(folder); }

  std::size_t Reads = 0;

 private:
  TSectorSource& m_Inner;
  TFault m_Fault;
  std::set<std::uint64_t> m_Bad;
};

// Keeps the order of the listing, so comparing two results also compares the order.
std::vector<std::string> Keys(const TFileListing& listing) {
  std::vector<std::string> keys;
  for (const TListedFile& file : listing.Files) keys.push_back(KeyOf(listing, file));
  return keys;
}

TEST(TskListingSources, ReadsSectorBySectorWhereALongerReadFails) {
  auto image = OpenImage("fat-fragmented");
  ASSERT_NE(image, nullptr);
  // The listing of the same image without faults is the reference, so this test needs no manifest.
  const TFileListing plain = ListOrFail(*image);
  TFailingSource source(*image, TFailingSource::TFault::MultiSectorReads);
  const TFileListing listing = ListOrFail(source);
  EXPECT_EQ(Keys(listing), Keys(plain));
  // ASSERT, because the loop below reads both lists up to the length of one.
  ASSERT_EQ(listing.Files.size(), plain.Files.size());
  for (std::size_t i = 0; i < plain.Files.size(); ++i) EXPECT_EQ(listing.Files[i].Runs, plain.Files[i].Runs);
}

TEST(TskListingSources, UnreadableSectorsReadAsZerosAndTheRestIsListed) {
  auto image = OpenImage("fat32-deleted");
  ASSERT_NE(image, nullptr);
  const TFileListing plain = ListOrFail(*image);
  // The four folders were made before any file, one cluster (sector) each:
  // DCIM, DCIM/100CAM, Docs, "Pictures of 2024", then the first file.
  const TListedFile* first = Find(plain, "1/DCIM/100CAM/IMG_0001.JPG");
  ASSERT_NE(first, nullptr);
  // With one sector each, the folders and the file lie in a row: DCIM at n, 100CAM at n + 1, Docs
  // at n + 2, "Pictures of 2024" at n + 3, the first file at n + 4. Two sectors before the file is
  // therefore Docs. A change in the order in which the image is filled breaks this.
  const std::uint64_t docs = first->Runs[0].First - 2;
  TFailingSource source(*image, TFailingSource::TFault::SomeSectors, {docs});
  const TFileListing listing = ListOrFail(source);
  std::set<std::string> expected;
  for (const TListedFile& file : plain.Files) {
    // Path.front() is the folder at the top. With its only sector read as zeros, Docs has no
    // entries left, so the files below it are not expected, while the other folders must not
    // suffer.
    if (file.Path.front() != "Docs") expected.insert(KeyOf(plain, file));
  }
  std::vector<std::string> keys = Keys(listing);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);
  for (const TListedFile& file : listing.Files) {
    const TListedFile* same = Find(plain, KeyOf(listing, file));
    ASSERT_NE(same, nullptr);
    // The files that remain must keep the runs they have without the fault, so a bad sector cannot
    // shift the place of others.
    EXPECT_EQ(file.Runs, same->Runs) << KeyOf(listing, file);
  }
}

TEST(TskListingSources, WhatTheSourceThrowsComesThrough) {
  auto image = OpenImage("ext4");
  ASSERT_NE(image, nullptr);
  TFailingSource source(*image, TFailingSource::TFault::ThrowAtThirdRead);
  TTskFileSystemReader reader;
  TFileListing listing;
  std::string why;
  // The exception has to leave List() as it is, not turned into false and a reason. The geometry
  // is no read, so the third read falls inside List().
  EXPECT_THROW((void)reader.List(source, GeometryOf(source), listing, why), std::runtime_error);
}

// The medium is made in the test, not when the cases are registered: every
// start of the test program registers them.
struct TNoFileSystemCase {
  // Used unchanged as the name of the test, so it may hold only letters, digits and underscores.
  const char* Name;
  // A plain function pointer: the cases can name a function or use a lambda that captures nothing.
  std::vector<std::uint8_t> (*Image)();
  std::uint32_t SectorBytes;
};

class TskListingNoFileSystem : public ::testing::TestWithParam<TNoFileSystemCase> {};

TEST_P(TskListingNoFileSystem, FalseWithASentence) {
  test::TImageSectorSource source(GetParam().Image(), GetParam().SectorBytes);
  TTskFileSystemReader reader;
  TFileListing listing;
  listing.Volumes.push_back({});  // what a reading before left must go
  std::string why;
  EXPECT_FALSE(reader.List(source, GeometryOf(source), listing, why));
  EXPECT_TRUE(listing.Volumes.empty());
  EXPECT_TRUE(listing.Files.empty());
  // ASSERT, since front() and back() below must not be called on an empty string.
  ASSERT_FALSE(why.empty());
  // The reason has to be one sentence on one line, from a capital letter to a full stop.
  EXPECT_TRUE(why.front() >= 'A' && why.front() <= 'Z') << why;
  EXPECT_EQ(why.back(), '.') << why;
  EXPECT_EQ(why.find('\n'), std::string::npos) << why;
}

std::vector<std::uint8_t> Garbage(std::size_t size) {
  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(20240504);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

/// A DOS table whose one partition holds garbage.
std::vector<std::uint8_t> TableOverGarbage() {
  // 4 MiB are 8192 sectors of 512 bytes, just enough for the partition, which starts at 2048 and
  // is 6144 long.
  std::vector<std::uint8_t> image = Garbage(4 << 20);
  // Clears the whole first sector, so that the other entries of the table are empty and do not
  // describe partitions at random places.
  std::fill(image.begin(), image.begin() + 512, 0);
  const std::uint8_t entry[16] = {0, 0, 0, 0, 0x0C, 0, 0, 0, 0x00, 0x08, 0, 0, 0x00, 0x18, 0, 0};  // 2048 + 6144
  // The table of a DOS boot sector begins at byte 446. Its four entries of 16 bytes end at 510,
  // where the two closing bytes follow; without those the sector would not pass for a table.
  std::copy(std::begin(entry), std::end(entry), image.begin() + 446);
  image[510] = 0x55;
  image[511] = 0xAA;
  return image;
}

// The cases reach the same answer by different ways: nothing but zeros, random bytes at two sector
// sizes, a valid table whose partition has no file system, and a medium of a single sector.
INSTANTIATE_TEST_SUITE_P(Media, TskListingNoFileSystem,
                         ::testing::Values(TNoFileSystemCase{"zeros", [] { return std::vector<std::uint8_t>(1 << 20); }, 512},
                                           TNoFileSystemCase{"garbage", [] { return Garbage(1 << 20); }, 512},
                                           TNoFileSystemCase{"garbage_4096", [] { return Garbage(1 << 20); }, 4096},
                                           TNoFileSystemCase{"table_over_garbage", TableOverGarbage, 512},
                                           TNoFileSystemCase{"one_sector", [] { return std::vector<std::uint8_t>(512); }, 512}),
                         [](const ::testing::TestParamInfo<TNoFileSystemCase>& row) { return row.param.Name; });

// ---------------------------------------------------------------------------
// Sectors larger than the file system's units: a file whose data does not
// begin on a sector of the medium is listed without runs, never placed wrongly.

class TskListingLargeSectors : public ::testing::TestWithParam<const char*> {};

// With sectors of 4096 bytes a file that begins at byte 8192 starts at sector 2 and can have runs.
// One that begins at byte 6144 starts in the middle of a sector, which a run cannot express, so it
// must be listed without any.
TEST_P(TskListingLargeSectors, ListsOnlyFilesOnWholeSectorsAndThoseRightly) {
  auto source = OpenImage(GetParam(), 4096);
  ASSERT_NE(source, nullptr);
  const TDriveGeometry geometry = GeometryOf(*source);
  ASSERT_EQ(geometry.BytesPerSector, 4096u);
  const TFileListing listing = ListOrFail(*source);
  const auto manifest = ReadManifest(GetParam());
  std::size_t placed = 0;
  for (const TListedFile& file : listing.Files) {
    const std::string key = KeyOf(listing, file);
    const auto line = manifest.find(key);
    ASSERT_NE(line, manifest.end()) << key;
    // Files without a place are still counted by the size check at the end; only those with runs
    // have content to compare.
    if (!file.Placed()) continue;
    // ReadFile multiplies by the geometry's sector size, so runs still counted in units of 512
    // bytes would give other bytes and another sum.
    EXPECT_EQ(test::Sha256Hex(ReadFile(*source, geometry, file)), line->second.Sha256) << key << " misplaced";
    ++placed;
  }
  EXPECT_EQ(listing.Files.size(), manifest.size()) << "every file listed, placed or not";
  // Strictly fewer: if every file were placed, either a file was put at a wrong sector or the
  // image no longer holds the case this test is for.
  EXPECT_LT(placed, manifest.size()) << "some files of these images do not begin on a 4096-byte boundary";
}

INSTANTIATE_TEST_SUITE_P(Images, TskListingLargeSectors, ::testing::Values("fat32-deleted", "fat-fragmented"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                           std::string name = row.param;
                           // The same change of name as for the images above, since these names
                           // hold hyphens too.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace salvora::tsk
