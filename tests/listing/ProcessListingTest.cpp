// SPDX-License-Identifier: GPL-3.0-or-later
// The listing in a process of its own: the helper's listing is the library's,
// and whatever the helper does wrong (crash, hang, run out of memory, reply
// garbage, try to write a file) ends in a false List() with a reason, never in
// a fault of the caller's. Also the words themselves, written and read back,
// and refused where they break the format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "listing/ListingWire.h"
#include "listing/process/ProcessFileSystemReader.h"
#include "listing/tsk/TskFileSystemReader.h"
#include "tests/fakes/ImageSectorSource.h"
#include "tests/fakes/TempFolder.h"
#include "tests/TestPaths.h"

namespace salvora {
namespace {

// Lists the same disk images once through the library in this process and once through
// TProcessFileSystemReader, and compares the two listings field by field. Other tests set an
// environment variable through TFault before they call List(), which makes the helper misbehave in
// a chosen way, and expect false and a reason. A TCountingProgress handed to SetProgress can end a
// listing from the caller's side. The last part starts no helper: ValidReply builds a reply in
// memory with the wire functions, and ReadListingReply has to take it whole and refuse the damaged
// variants.
std::unique_ptr<TSectorSource> OpenImage(const std::string& name) {
  const std::string path = std::string(SALVORA_FS_IMAGES_DIR) + "/" + name + ".img";
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return nullptr;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (bytes.empty() || !in) return nullptr;
  return std::make_unique<test::TImageSectorSource>(std::move(bytes), 512);
}

// EXPECT, not ASSERT, because an ASSERT cannot leave a function that returns a value; after a
// failure the test goes on with whatever the geometry holds.
TDriveGeometry GeometryOf(TSectorSource& source) {
  TDriveGeometry geometry;
  EXPECT_TRUE(source.GetDriveGeometry(geometry));
  return geometry;
}

/// Sets the helper's test switch for the life of the object.
class TFault {
 public:
  // The variable belongs to the whole process, so the object has to be made before List() and only
  // one should live at a time.
  explicit TFault(const char* fault) { ::setenv("SALVORA_LISTING_TEST_FAULT", fault, 1); }
  // Not copyable: the destructor of a copy would clear the variable while the first object still
  // counts on it.
  TFault(const TFault&) = delete;
  TFault& operator=(const TFault&) = delete;
  // Clears the variable and does not bring back an earlier value.
  ~TFault() { ::unsetenv("SALVORA_LISTING_TEST_FAULT"); }
};

/// Counts the calls and stops the listing after `stopAfter` of them.
class TCountingProgress final : public TListingProgress {
 public:
  // Counts first and compares afterwards: with StopAfter at 3 the first two calls return true and
  // the third false, so Calls ends at 3.
  bool KeepListing(std::uint64_t filesSoFar) override {
    ++Calls;
    Files = filesSoFar;
    return Calls < StopAfter;
  }
  int Calls = 0;
  // So high that a test which leaves it alone is not stopped by it.
  int StopAfter = 1 << 30;
  std::uint64_t Files = 0;
};

// Puts a file on one line, so that whole listings compare as lists of strings and a difference is
// readable. An allocated file of volume 0 reads "0:/DCIM/a.jpg 1000 1700000000 a 10+1 hole+1".
std::string Describe(const TListedFile& file) {
  std::string text = std::to_string(file.Volume) + ":";
  for (const std::string& part : file.Path) text += "/" + part;
  text += " " + std::to_string(file.Size) + " " + std::to_string(file.ModifiedTime) + (file.Allocated ? " a" : " d");
  // A hole shows only its length; its First is left out and so is not compared.
  for (const TFileRun& run : file.Runs) {
    text += " " + (run.Hole ? std::string("hole") : std::to_string(run.First)) + "+" + std::to_string(run.Count);
  }
  // Gives only the size of the data; the bytes themselves are compared by the test that uses this
  // text.
  if (file.Resident) text += " resident " + std::to_string(file.Data.size());
  return text;
}

TEST(TskListingInAProcess, TheHelpersListingIsTheLibrarysOwn) {
  for (const char* image : {"fat32-deleted", "ext4-holes", "ntfs-others", "two-volumes", "ext2-1k"}) {
    SCOPED_TRACE(image);
    auto source = OpenImage(image);
    ASSERT_NE(source, nullptr);
    const TDriveGeometry geometry = GeometryOf(*source);
    TFileListing inProcess;
    TFileListing helped;
    std::string why;
    tsk::TTskFileSystemReader library;
    ASSERT_TRUE(library.List(*source, geometry, inProcess, why)) << why;
    TProcessFileSystemReader helper;
    TCountingProgress progress;
    helper.SetProgress(&progress);
    ASSERT_TRUE(helper.List(*source, geometry, helped, why)) << why;
    // ASSERT, since the loop below uses one index for both lists.
    ASSERT_EQ(helped.Volumes.size(), inProcess.Volumes.size());
    for (std::size_t i = 0; i < helped.Volumes.size(); ++i) {
      EXPECT_EQ(helped.Volumes[i].Label, inProcess.Volumes[i].Label);
      EXPECT_EQ(helped.Volumes[i].FileSystem, inProcess.Volumes[i].FileSystem);
      EXPECT_EQ(helped.Volumes[i].FirstSector, inProcess.Volumes[i].FirstSector);
      EXPECT_EQ(helped.Volumes[i].Sectors, inProcess.Volumes[i].Sectors);
    }
    std::vector<std::string> a;
    std::vector<std::string> b;
    for (const TListedFile& file : helped.Files) a.push_back(Describe(file));
    for (const TListedFile& file : inProcess.Files) b.push_back(Describe(file));
    // Compares vectors, so the order of the files has to agree too, not just their set.
    EXPECT_EQ(a, b);
    // Bounded by both sizes, because the EXPECT above lets the test go on when the lists differ in
    // length.
    for (std::size_t i = 0; i < helped.Files.size() && i < inProcess.Files.size(); ++i) {
      EXPECT_EQ(helped.Files[i].Data, inProcess.Files[i].Data);
    }
  }
}

TEST(TskListingInAProcess, WhateverGoesWrongInTheHelperEndsInAReasonNeverInAFault) {
  auto source = OpenImage("fat32-deleted");
  ASSERT_NE(source, nullptr);
  const TDriveGeometry geometry = GeometryOf(*source);
  // Maps the value of the test switch to a piece of text that the reason must contain.
  const std::map<std::string, std::string> cases = {
      // Ended by SIGSEGV; under AddressSanitizer, whose handler reports it, exited with status 1.
      {"crash", "before its reply was whole"},
      {"hang", "did not answer for 1 second"},
      {"memory", ""},  // a bad_alloc reported, or the end of a process refused its memory
      {"garbage", "broke the format"},
  };
  for (const auto& [fault, reason] : cases) {
    SCOPED_TRACE(fault);
    // Made anew in each round and destroyed at its end, so one case's fault is not left set for
    // the next.
    TFault switched(fault.c_str());
    TProcessFileSystemReader helper;
    // The hang case waits this long, and its expected text "1 second" follows from the value;
    // change both together.
    helper.SilenceLimit = std::chrono::seconds(1);
    TFileListing listing;
    listing.Volumes.push_back({});  // what was there before must go
    std::string why;
    EXPECT_FALSE(helper.List(*source, geometry, listing, why));
    EXPECT_TRUE(listing.Volumes.empty());
    EXPECT_TRUE(listing.Files.empty());
    EXPECT_FALSE(why.empty());
    EXPECT_NE(why.find(reason), std::string::npos) << why;
  }
}

TEST(TskListingInAProcess, TheHelperCannotWriteAFile) {
  auto source = OpenImage("fat32-deleted");
  ASSERT_NE(source, nullptr);
  test::TTempFolder folder;
  // The path reaches the helper through a second variable, which TFault does not manage and the
  // test has to unset itself.
  const std::string path = (folder.Path() / "written-by-the-listing").string();
  ::setenv("SALVORA_LISTING_TEST_FILE", path.c_str(), 1);
  TFault switched("write");
  TProcessFileSystemReader helper;
  TFileListing listing;
  std::string why;
  // EXPECT keeps the test running after a failure, so that the variable is still unset below.
  EXPECT_FALSE(helper.List(*source, GeometryOf(*source), listing, why));
  ::unsetenv("SALVORA_LISTING_TEST_FILE");
  // It may create the name, never put a byte in it.
  EXPECT_EQ(why, "the test file was not written: File too large");
  std::error_code error;
  // A name that was never created counts as 0 bytes. If the size cannot be read, file_size returns
  // the largest value, and the check fails.
  EXPECT_EQ(std::filesystem::exists(path, error) ? std::filesystem::file_size(path, error) : 0u, 0u);
}

// The helper is silent here, so this passes in reasonable time only if the reader keeps asking
// KeepListing while it waits.
TEST(TskListingInAProcess, StopEndsAHungListing) {
  auto source = OpenImage("fat32-deleted");
  ASSERT_NE(source, nullptr);
  TFault switched("hang");
  TProcessFileSystemReader helper;
  helper.SilenceLimit = std::chrono::minutes(10);  // only Stop can end it
  TCountingProgress progress;
  progress.StopAfter = 3;
  helper.SetProgress(&progress);
  TFileListing listing;
  std::string why;
  EXPECT_FALSE(helper.List(*source, GeometryOf(*source), listing, why));
  // Exactly 3: after the first false the reader must not ask again.
  EXPECT_EQ(progress.Calls, 3);
  EXPECT_EQ(why, "the listing was stopped");
}

// Checks the concrete type behind the factory, so that a build which falls back to another reader
// is noticed.
TEST(TskListingInAProcess, TheBuildsReaderRunsTheListingInAProcess) {
  const std::unique_ptr<TFileSystemReader> reader = NewFileSystemReader();
  ASSERT_NE(reader, nullptr);
  EXPECT_NE(dynamic_cast<TProcessFileSystemReader*>(reader.get()), nullptr);
}

TEST(TskListingInAProcess, AMissingHelperIsAReason) {
  auto source = OpenImage("fat32-deleted");
  ASSERT_NE(source, nullptr);
  TProcessFileSystemReader helper("/nonexistent/salvora-listing");
  TFileListing listing;
  std::string why;
  EXPECT_FALSE(helper.List(*source, GeometryOf(*source), listing, why));
  // The reason names the helper by its file name, without the folder that was passed in.
  EXPECT_EQ(why, "the listing helper salvora-listing is not installed");
}

// ---------------------------------------------------------------------------
// The words.

std::vector<std::uint8_t> ValidReply() {
  // The refusal test patches this reply by position: the greeting fills bytes 0 to 7, the first
  // frame has its kind at 8 and its length at 9 to 12. Keep the greeting first and a frame right
  // behind it.
  std::vector<std::uint8_t> out;
  wire::AppendGreeting(out);
  // Progress and read frames may stand in a reply but add nothing to the listing, which later
  // holds one volume and two files.
  wire::AppendProgress(out, 0);
  wire::AppendRead(out, 5, 2);
  TListedVolume volume;
  volume.Number = 1;
  volume.Label = "CARD";
  volume.FileSystem = "FAT32";
  volume.Sectors = 1000;
  wire::AppendVolume(out, volume);
  // Its Volume is left at the default and means the volume's index in the reply, not its Number,
  // which is 1 here.
  TListedFile file;
  file.Path = {"DCIM", "a.jpg"};
  file.Size = 1000;
  file.ModifiedTime = 1700000000;
  // 1000 bytes need two sectors of 512: one of data at sector 10 and one of hole.
  file.Runs = {{10, 1}, {0, 1, true}};
  wire::AppendFile(out, file);
  TListedFile small;
  small.Path = {"b.txt"};
  small.Size = 3;
  small.Allocated = false;
  small.Resident = true;
  small.Data = {'a', 'b', 'c'};
  wire::AppendFile(out, small);
  wire::AppendDone(out, true, "");
  return out;
}

TEST(ListingWire, AReplyReadsBackAsItWasWritten) {
  TFileListing listing;
  bool found = false;
  std::string why;
  std::string error;
  ASSERT_TRUE(wire::ReadListingReply(ValidReply(), 512, listing, found, why, error)) << error;
  EXPECT_TRUE(found);
  ASSERT_EQ(listing.Volumes.size(), 1u);
  EXPECT_EQ(listing.Volumes[0].Label, "CARD");
  ASSERT_EQ(listing.Files.size(), 2u);
  EXPECT_EQ(listing.Files[0].Path, (std::vector<std::string>{"DCIM", "a.jpg"}));
  EXPECT_EQ(listing.Files[0].Runs, (std::vector<TFileRun>{{10, 1}, {0, 1, true}}));
  EXPECT_EQ(listing.Files[0].ModifiedTime, 1700000000);
  EXPECT_FALSE(listing.Files[1].Allocated);
  EXPECT_TRUE(listing.Files[1].Resident);
  EXPECT_EQ(listing.Files[1].Data, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

TEST(ListingWire, EveryBrokenReplyIsRefused) {
  const std::vector<std::uint8_t> valid = ValidReply();
  // Changes one byte in a copy; at() throws for a position past the end, so a shorter reply cannot
  // turn a case into a stray write.
  auto patched = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> bytes = valid;
    bytes.at(at) = value;
    return bytes;
  };
  // Builds a reply that fits the rules until `change` runs: one volume, and 1000 bytes in two
  // sectors. Each case then breaks the file in one respect, which is what the refusal has to come
  // from.
  auto file = [](auto change) {
    std::vector<std::uint8_t> out;
    wire::AppendGreeting(out);
    TListedVolume volume;
    wire::AppendVolume(out, volume);
    TListedFile listed;
    listed.Path = {"x"};
    listed.Size = 1000;
    listed.Runs = {{0, 2}};
    change(listed);
    wire::AppendFile(out, listed);
    wire::AppendDone(out, true, "");
    return out;
  };
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Reply;
  };
  // Against the two sectors sent, a size of 5000 needs ten and a size of 10 needs one, and both
  // are refused. The resident case drops its runs first, so that 2 bytes of data against a size of
  // 1000 is what remains wrong.
  const std::vector<TCase> cases = {
      {"nothing", {}},
      {"a wrong greeting", patched(0, 'X')},
      {"another version", patched(4, 2)},
      {"a frame of unknown kind", patched(8, 'Z')},
      {"cut short", std::vector<std::uint8_t>(valid.begin(), valid.end() - 3)},
      {"bytes after the end", [&] {
         auto bytes = valid;
         bytes.push_back(0);
         return bytes;
       }()},
      {"a frame length over the bound", [&] {
         auto bytes = valid;
         // Sets all four length bytes to the same value, so the case does not depend on their
         // order.
         bytes[9] = bytes[10] = bytes[11] = bytes[12] = 0xFF;
         return bytes;
       }()},
      {"runs short of the size", file([](TListedFile& f) { f.Size = 5000; })},
      {"runs far past the size", file([](TListedFile& f) { f.Size = 10; })},
      {"no path", file([](TListedFile& f) { f.Path.clear(); })},
      {"a volume not sent", file([](TListedFile& f) { f.Volume = 3; })},
      {"resident data of another size", file([](TListedFile& f) {
         f.Runs.clear();
         f.Resident = true;
         f.Data = {1, 2};
       })},
  };
  for (const TCase& c : cases) {
    // Fresh results for each case, so that an error left by one cannot satisfy the check of the
    // next.
    TFileListing listing;
    bool found = false;
    std::string why;
    std::string error;
    EXPECT_FALSE(wire::ReadListingReply(c.Reply, 512, listing, found, why, error)) << c.What;
    EXPECT_FALSE(error.empty()) << c.What;
  }
}

}  // namespace
}  // namespace salvora
