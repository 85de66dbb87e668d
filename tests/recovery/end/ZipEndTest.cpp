// SPDX-License-Identifier: GPL-3.0-or-later
// The ZIP end reader: entries, the central directory, the ZIP64 records and
// the end of central directory record with its comment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"
#include "tests/recovery/end/WholeSamples.h"

namespace salvora {
namespace {

using test::FeedInPieces;
using test::GetLe;
using test::PutLe;
using test::PutText;
using test::SetLe;
using test::TBytes;

// Feeds ZIP archives to the reader that MakeEndReader("zip") gives and checks where it says the
// file ends, or why it says nothing yet. The archives are ready samples or are put together in
// memory by BuildZip, and LayoutOf finds the records of a sample so that a test can cut or damage
// it at a known byte. After a feed, State tells whether the end is found, still open or ruled out,
// while Continues and Covers tell whether an offset still belongs to the archive. One reader
// serves many feeds in a test, and each feed begins again at the archive's first byte.
constexpr std::uint32_t kLocal = 0x04034B50;
constexpr std::uint32_t kDescriptor = 0x08074B50;
constexpr std::uint32_t kCentral = 0x02014B50;
constexpr std::uint32_t kEnd = 0x06054B50;

// Where the records of an archive lie, read the way an unzip program reads
// them: backwards from the end of central directory record.
struct TZipLayout {
  std::size_t End = 0;             // the end of central directory record
  std::size_t CentralOffset = 0;   // the central directory
  std::size_t CentralSize = 0;
};
// Takes the last end record signature in the bytes, then reads the directory's size at +12 and its
// offset at +16. The archive must be undamaged, and its comment must not hold the signature, or
// FindLast picks the wrong place. With no signature at all End is zip.size() and GetLe throws from
// at().
TZipLayout LayoutOf(const TBytes& zip) {
  TZipLayout layout;
  layout.End = test::FindLast(zip, "PK\x05\x06");
  layout.CentralSize = GetLe(zip, layout.End + 12, 4);
  layout.CentralOffset = GetLe(zip, layout.End + 16, 4);
  // An offset of all ones means that the real values did not go into the 32-bit fields. They are
  // then read as 8-byte numbers from the ZIP64 record, the size at +40 and the offset at +48.
  if (layout.CentralOffset == 0xFFFFFFFF) {
    const std::size_t zip64 = test::FindLast(zip, "PK\x06\x06");
    layout.CentralSize = GetLe(zip, zip64 + 40, 8);
    layout.CentralOffset = GetLe(zip, zip64 + 48, 8);
  }
  return layout;
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so
// "nested-piped.zip" becomes "nested_piped_zip". The cast keeps a negative char away from
// std::isalnum, which is undefined for it.
std::string SampleName(const testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Real archives by Info-ZIP: a comment; data descriptors from a pipe (and a
// stored ZIP with descriptors inside such an archive); ZIP64 descriptors from
// standard input; ZIP64 records; a stored ZIP inside a ZIP; an OpenDocument text.
class ZipEndFile : public testing::TestWithParam<const char*> {};

TEST_P(ZipEndFile, EndsWhereTheFileEnds) {
  const TBytes file = test::WholeSample(GetParam());
  // An empty sample would make the checks below meaningless, so the test stops here and names the
  // file.
  ASSERT_FALSE(file.empty()) << GetParam();
  const auto reader = MakeEndReader("zip");
  ASSERT_NE(reader, nullptr);
  test::ExpectEndsWhereTheFileEnds(*reader, file, file.size());
}

// The end record has 22 fixed bytes, the last two of them the comment's length. Once they are in,
// the reader can name the file's full size although no byte of the comment has been fed. The
// answer must be the same however the bytes are cut into pieces.
TEST_P(ZipEndFile, KnowsTheEndOnceTheEndRecordIsIn) {
  const TBytes file = test::WholeSample(GetParam());
  const TZipLayout layout = LayoutOf(file);
  const auto reader = MakeEndReader("zip");
  for (const std::size_t piece : test::PieceSizes()) {
    const test::TEndOutcome outcome = FeedInPieces(*reader, test::Prefix(file, layout.End + 22), piece);
    EXPECT_EQ(outcome.State, TEndState::Ended) << piece;
    EXPECT_EQ(outcome.End, file.size()) << "the comment is announced, piece " << piece;
  }
  // With 21 bytes the upper half of the comment's length is still to come, so the end cannot be
  // worked out yet.
  EXPECT_EQ(test::StateAfter(*reader, test::Prefix(file, layout.End + 21)), TEndState::More);
  // Inside the comment the file goes on; after it, it does not.
  ASSERT_EQ(test::StateAfter(*reader, file), TEndState::Ended);
  // In an archive without a comment, size - 1 is the last byte of the end record itself, and it
  // belongs to the file just as well.
  EXPECT_TRUE(reader->Continues(file.size() - 1));
  EXPECT_FALSE(reader->Continues(file.size()));
}

INSTANTIATE_TEST_SUITE_P(Samples, ZipEndFile,
                         testing::Values("comment.zip", "piped.zip", "nested-piped.zip", "stdin.zip", "zip64.zip",
                                         "nested.zip", "document.odt"),
                         SampleName);

TEST(ZipEndTest, TheCommentIsPartOfTheFile) {
  const TBytes file = test::WholeSample("comment.zip");
  const TZipLayout layout = LayoutOf(file);
  const std::string comment = "Salvora sample archive";
  // The length field at +20 must hold 22, the length of this text, which puts the end of the file
  // at End + 22 + 22.
  ASSERT_EQ(GetLe(file, layout.End + 20, 2), comment.size());
  EXPECT_EQ(file.size(), layout.End + 22 + comment.size());
  EXPECT_EQ(test::Find(file, comment), layout.End + 22);
}

// A stored entry that is itself a ZIP does not end the file, and its own
// local headers belong to the file around it.
TEST(ZipEndTest, AStoredZipInsideKeepsTheOuterFileWhole) {
  const TBytes file = test::WholeSample("nested.zip");
  const TBytes inner = test::WholeSample("comment.zip");
  ASSERT_EQ(GetLe(file, 0, 4), kLocal);
  // A local header has 30 fixed bytes, followed by the name and the extra field, whose lengths
  // stand at +26 and +28. The entry's data begins after both.
  const std::size_t innerAt = 30 + GetLe(file, 26, 2) + GetLe(file, 28, 2);
  ASSERT_EQ(GetLe(file, 18, 4), inner.size()) << "the first entry is comment.zip, stored";
  ASSERT_TRUE(std::equal(inner.begin(), inner.end(), file.begin() + static_cast<std::ptrdiff_t>(innerAt)));
  const std::size_t secondEntry = innerAt + inner.size();
  ASSERT_EQ(GetLe(file, secondEntry, 4), kLocal);
  // The search starts at 1 to step over the inner archive's own first header at 0. The result
  // counts from the inner archive's start, so innerAt is added.
  const std::size_t innerSecond = innerAt + test::Find(inner, "PK\x03\x04", 1);
  const std::size_t central = LayoutOf(file).CentralOffset;
  ASSERT_EQ(GetLe(file, central, 4), kCentral);
  // A central header has 46 fixed bytes, then the name, the extra field and the entry's comment,
  // with their lengths at +28, +30 and +32. Adding all of them leads to the next header.
  const std::size_t secondCentral =
      central + 46 + GetLe(file, central + 28, 2) + GetLe(file, central + 30, 2) + GetLe(file, central + 32, 2);
  ASSERT_EQ(GetLe(file, secondCentral, 4), kCentral);

  const auto reader = MakeEndReader("zip");
  struct TCase {
    std::size_t Offset;
    bool Continues;
    const char* Why;
  };
  // Each case feeds the bytes before Offset and asks whether a start found at Offset still belongs
  // to the outer archive. Inside stored data any offset does. Outside it only a place where a new
  // entry may begin does, which is why secondEntry is accepted and the byte after it is not.
  const std::vector<TCase> cases{
      {innerAt, true, "the inner archive's first local header: inside the stored data"},
      {innerSecond, true, "the inner archive's second local header"},
      {secondEntry - 1, true, "the last byte of the stored data"},
      {secondEntry, true, "the outer archive's next entry"},
      {secondEntry + 1, false, "inside a local header"},
      {central, true, "after the last entry another one could follow"},
      {secondCentral, false, "inside the central directory no entry goes"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(test::StateAfter(*reader, test::Prefix(file, c.Offset)), TEndState::More) << c.Why;
    EXPECT_EQ(reader->Continues(c.Offset), c.Continues) << c.Why;
  }
}

// Entries of unknown size: the next local header belongs to the file exactly
// after a data descriptor that matches the data before it.
TEST(ZipEndTest, ALocalHeaderContinuesTheFileRightAfterADescriptor) {
  const TBytes file = test::WholeSample("piped.zip");
  ASSERT_EQ(GetLe(file, 6, 2) & 8, 8u) << "the first entry has a data descriptor";
  const std::size_t second = test::Find(file, "PK\x03\x04", 1);
  const std::size_t descriptor = test::Find(file, "PK\x07\x08");
  // The descriptor here is 16 bytes long: the signature, the CRC and two sizes of 4 bytes each.
  // The check also shows that both searches hit real records and not bytes within the packed data.
  ASSERT_EQ(second, descriptor + 16);
  const auto reader = MakeEndReader("zip");
  for (const std::size_t piece : test::PieceSizes()) {
    // These offsets stop before the descriptor, one byte short of its end and right after it. Only
    // the last has a complete descriptor to compare with the data, so only there may an entry
    // follow.
    for (const std::size_t offset : {descriptor, second - 1, second}) {
      ASSERT_EQ(FeedInPieces(*reader, test::Prefix(file, offset), piece).State, TEndState::More);
      EXPECT_EQ(reader->Continues(offset), offset == second) << "offset " << offset << ", piece " << piece;
    }
  }
}

// Archives built here, stored entries, for the cases Info-ZIP does not write.
struct TZipEntry {
  std::string Name;
  std::string Data;
  bool Streamed = false;             // flag bit 3: sizes in a data descriptor
  bool DescriptorSignature = true;   // the descriptor opens with its signature
  bool Zip64 = false;                // a ZIP64 field in the local header, 8-byte descriptor sizes
};

// Writes the entries one after another, then a central header for each, then the end record with
// the comment. The offset of each local header is noted before it is written, because the central
// header must point back to it. Names, data and offsets must fit the field widths, as PutLe drops
// the higher bytes of a larger value.
TBytes BuildZip(const std::vector<TZipEntry>& entries, const std::string& comment = "") {
  TBytes zip;
  std::vector<std::size_t> offsets;
  for (const TZipEntry& entry : entries) {
    offsets.push_back(zip.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(entry.Data.data());
    const std::uint32_t crc = test::Crc32(data, entry.Data.size());
    // A streamed entry says 0 here, even with Zip64 set, since its sizes come after the data. An
    // entry with Zip64 alone says 0xFFFFFFFF, which sends the reader to the extra field for the
    // real sizes.
    const std::uint64_t size = entry.Streamed ? 0 : entry.Zip64 ? 0xFFFFFFFF : entry.Data.size();
    PutLe(zip, kLocal, 4);
    PutLe(zip, entry.Zip64 ? 45 : 10, 2);
    PutLe(zip, entry.Streamed ? 8 : 0, 2);
    PutLe(zip, 0, 2);  // stored
    PutLe(zip, 0x5821'0000, 4);
    PutLe(zip, entry.Streamed ? 0 : crc, 4);
    PutLe(zip, size, 4);
    PutLe(zip, size, 4);
    PutLe(zip, entry.Name.size(), 2);
    // The ZIP64 field takes 20 bytes: 2 for its id, 2 for its length of 16, and two sizes of 8
    // bytes.
    PutLe(zip, entry.Zip64 ? 20 : 0, 2);
    PutText(zip, entry.Name);
    if (entry.Zip64) {
      PutLe(zip, 0x0001, 2);
      PutLe(zip, 16, 2);
      PutLe(zip, entry.Streamed ? 0 : entry.Data.size(), 8);
      PutLe(zip, entry.Streamed ? 0 : entry.Data.size(), 8);
    }
    PutText(zip, entry.Data);
    if (entry.Streamed) {
      // Without the signature the descriptor opens directly with the CRC. Its length is then 12
      // bytes, or 20 with 8-byte sizes, in place of 16 or 24, so a reader has to try each form.
      if (entry.DescriptorSignature) PutLe(zip, kDescriptor, 4);
      PutLe(zip, crc, 4);
      PutLe(zip, entry.Data.size(), entry.Zip64 ? 8 : 4);
      PutLe(zip, entry.Data.size(), entry.Zip64 ? 8 : 4);
    }
  }
  const std::size_t central = zip.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TZipEntry& entry = entries[i];
    const auto* data = reinterpret_cast<const std::uint8_t*>(entry.Data.data());
    PutLe(zip, kCentral, 4);
    PutLe(zip, 0x031E, 2);
    PutLe(zip, entry.Zip64 ? 45 : 10, 2);
    PutLe(zip, entry.Streamed ? 8 : 0, 2);
    PutLe(zip, 0, 2);
    PutLe(zip, 0x5821'0000, 4);
    PutLe(zip, test::Crc32(data, entry.Data.size()), 4);
    // The central header gives the true sizes for every kind of entry, streamed ones included.
    // They fit in 32 bits here, so no ZIP64 field is needed even where the local header has one.
    PutLe(zip, entry.Data.size(), 4);
    PutLe(zip, entry.Data.size(), 4);
    PutLe(zip, entry.Name.size(), 2);
    PutLe(zip, 0, 2);
    PutLe(zip, 0, 2);
    PutLe(zip, 0, 2);
    PutLe(zip, 0, 2);
    PutLe(zip, 0, 4);
    PutLe(zip, offsets[i], 4);
    PutText(zip, entry.Name);
  }
  PutLe(zip, kEnd, 4);
  PutLe(zip, 0, 2);
  PutLe(zip, 0, 2);
  PutLe(zip, entries.size(), 2);
  PutLe(zip, entries.size(), 2);
  // By now 12 bytes of the end record are written, and they do not count as directory. For one
  // entry "a" with the data "x" the directory starts at 30 + 1 + 1 = 32 and takes 46 + 1 = 47
  // bytes. zip.size() is then 32 + 47 + 12 = 91, and 91 - 12 - 32 gives 47.
  PutLe(zip, zip.size() - 12 - central, 4);
  PutLe(zip, central, 4);
  PutLe(zip, comment.size(), 2);
  PutText(zip, comment);
  return zip;
}

// Why names the case in the failure message. The other members go to BuildZip as they are.
struct TBuiltCase {
  const char* Why;
  std::vector<TZipEntry> Entries;
  std::string Comment;
};

// The look-alike data holds a descriptor signature with 12 bytes of 0x02 after it, a full false
// descriptor, and then a local header signature just where the next entry would begin. Only the
// CRC and the sizes, all 0x02020202, tell it from a real one. The strings with zero bytes in them
// are given a length, as they would end at the first zero otherwise.
TEST(ZipEndTest, EndsBuiltArchivesOfEveryRecordKind) {
  // Bytes that look like records inside the data of an entry of unknown size.
  const std::string lookalikes = std::string("ab PK\x07\x08", 7) + std::string(12, '\x02') + "PK\x03\x04" +
                                 std::string("PK\x01\x02\x00\x00\x00\x00\x01\x00\x00\x00", 12) + " cd";
  const std::string text = "Salvora sample text.\n";
  // The flags after name and data are Streamed, DescriptorSignature and Zip64, in this order. An
  // empty entry without a signature is the hardest to see: its CRC and both sizes are 0, so its
  // descriptor is just 12 zero bytes. LayoutOf is of no use here, as it would take the end record
  // in the second case's comment for the real one.
  const std::vector<TBuiltCase> cases{
      {"no entries", {}, ""},
      {"no entries, a comment with an end record in it", {}, std::string("PK\x05\x06 in a comment", 18)},
      {"sizes known", {{"a.txt", text}, {"b.txt", ""}}, "comment"},
      {"descriptors with signatures", {{"a.txt", text, true}, {"b.txt", text + text, true}}, ""},
      {"descriptors without signatures", {{"a.txt", text, true, false}, {"b.txt", text, true, false}}, ""},
      {"empty data, descriptor with signature", {{"a.txt", "", true}, {"b.txt", text, true}}, ""},
      {"empty data, descriptor without signature", {{"a.txt", "", true, false}, {"b.txt", "", true, false}}, ""},
      {"ZIP64 descriptors with signatures", {{"a.txt", text, true, true, true}, {"b.txt", text, true, true, true}}, ""},
      {"ZIP64 descriptors without signatures", {{"a.txt", text, true, false, true}}, ""},
      {"ZIP64 sizes in the local header", {{"a.txt", text, false, true, true}, {"b.txt", text}}, ""},
      {"record look-alikes in data of unknown size",
       {{"a.txt", lookalikes, true}, {"b.txt", lookalikes, true, false}},
       ""},
      {"all kinds", {{"a", text}, {"b", lookalikes, true, false}, {"c", text, true, true, true}, {"d", "", true}}, "x"},
  };
  const auto reader = MakeEndReader("zip");
  for (const TBuiltCase& c : cases) {
    SCOPED_TRACE(c.Why);
    const TBytes zip = BuildZip(c.Entries, c.Comment);
    test::ExpectEndsWhereTheFileEnds(*reader, zip, zip.size());
  }
}

TEST(ZipEndTest, TheNextEntryIsExpectedAfterTheDataOfKnownSize) {
  const TBytes zip = BuildZip({{"a.txt", "0123456789"}, {"b.txt", "x"}});
  // 30 bytes of header, 5 of name and 10 of data put the second header at 45.
  const std::size_t second = 30 + 5 + 10;
  ASSERT_EQ(GetLe(zip, second, 4), kLocal);
  const auto reader = MakeEndReader("zip");
  ASSERT_EQ(test::StateAfter(*reader, test::Prefix(zip, 30)), TEndState::More);
  // Only the 30 fixed bytes are in, yet the lengths in them already settle the way up to 45. The
  // reader must answer for offsets it has not been fed.
  EXPECT_TRUE(reader->Continues(30)) << "the name and the data are announced";
  EXPECT_TRUE(reader->Continues(second)) << "the next entry";
  EXPECT_FALSE(reader->Continues(second + 1));
  ASSERT_EQ(test::StateAfter(*reader, test::Prefix(zip, second)), TEndState::More);
  EXPECT_TRUE(reader->Continues(second));
  // The second header is not read yet, so nothing vouches for an offset behind it.
  EXPECT_FALSE(reader->Continues(second + 30));
}

// What a start of any format found at `Offset` (after that many bytes fed) is
// to an archive of a stored entry of known size, then one whose size only its
// data descriptor gives.
TEST(ZipEndTest, StartsInsideAnEntryOfKnownSizeArePartOfTheFile) {
  const TBytes zip = BuildZip({{"a.txt", "0123456789"}, {"b.txt", std::string(40, 'b'), true}});
  const std::size_t second = 30 + 5 + 10;
  const std::size_t secondData = second + 30 + 5;
  ASSERT_EQ(GetLe(zip, second, 4), kLocal);
  struct TStartCase {
    std::size_t Offset;
    bool Inside;
    const char* Why;
  };
  const std::vector<TStartCase> cases{
      {2, false, "inside the signature: no size read yet"},
      {29, false, "inside the local header"},
      {30, true, "the name, the header having given the sizes"},
      {35, true, "the data's first byte"},
      {44, true, "the data's last byte"},
      {second, false, "the next local header: a record of the archive, no data"},
      {secondData, false, "data of unknown size"},
      {secondData + 20, false, "data of unknown size"},
  };
  const auto reader = MakeEndReader("zip");
  // The same sector of filler is offered at each offset, so the answers can differ only through
  // what the reader knows about the offset.
  const TBytes next(512, 0xD8);
  for (const TStartCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, SIZE_MAX}) {
      ASSERT_EQ(FeedInPieces(*reader, test::Prefix(zip, c.Offset), piece).State, TEndState::More) << c.Why;
      EXPECT_EQ(reader->Covers(c.Offset, next), c.Inside) << c.Why << ", piece " << piece;
      // While the archive is open the reader names no possible end, even inside data of known
      // size.
      EXPECT_EQ(reader->LastPossibleEnd(), 0u) << c.Why;
    }
  }
  // Once the end is known, all bytes before it are covered, those of the streamed entry too, and
  // the first byte behind it is not.
  ASSERT_EQ(test::StateAfter(*reader, zip), TEndState::Ended);
  EXPECT_TRUE(reader->Covers(zip.size() - 1, next)) << "before the end found";
  EXPECT_FALSE(reader->Covers(zip.size(), next));
  TBytes broken = zip;
  // Changes the last byte of the second signature. A reader that has given up must no longer cover
  // anything.
  broken[second + 3] = 9;
  ASSERT_EQ(test::StateAfter(*reader, test::Prefix(broken, second + 30)), TEndState::NotThis);
  EXPECT_FALSE(reader->Covers(second + 30, next));
}

// zip -0 of a note and a JPEG: the JPEG's data begins on a sector (byte 512).
TEST(ZipEndTest, AStoredJpegOnASectorIsPartOfTheArchive) {
  const TBytes zip = test::WholeSample("jpeg-stored.zip");
  const TBytes jpeg = test::WholeSample("photo.jpg");
  // The header must start at 473, so that its 30 fixed bytes and 9 more end exactly at 512.
  ASSERT_EQ(GetLe(zip, 512 - 30 - 9, 4), kLocal);
  ASSERT_TRUE(std::equal(jpeg.begin(), jpeg.end(), zip.begin() + 512)) << "the JPEG at 512";
  const auto reader = MakeEndReader("zip");
  test::ExpectEndsWhereTheFileEnds(*reader, zip, zip.size());
  const TBytes sector(jpeg.begin(), jpeg.begin() + 512);
  ASSERT_EQ(test::StateAfter(*reader, test::Prefix(zip, 512)), TEndState::More);
  EXPECT_TRUE(reader->Covers(512, sector));
  // On the last byte of the JPEG the archive still covers a start, and one byte later it does not,
  // which pins the end of the stored data to the byte.
  const std::size_t after = 512 + jpeg.size();
  ASSERT_EQ(test::StateAfter(*reader, test::Prefix(zip, after - 1)), TEndState::More);
  EXPECT_TRUE(reader->Covers(after - 1, sector));
  ASSERT_EQ(test::StateAfter(*reader, test::Prefix(zip, after)), TEndState::More);
  EXPECT_FALSE(reader->Covers(after, sector)) << "the central directory follows";
}

// Damage changes a fresh copy of File in place. Expected is the state after the whole damaged copy
// has been fed.
struct TDamage {
  const char* Why;
  const char* File;
  std::function<void(TBytes&)> Damage;
  TEndState Expected;  // NotThis, or More: the end is never found
};

// Damaged copies are rejected or left open: never ended at a wrong place.
TEST(ZipEndTest, DamagedArchivesAreNotEnded) {
  const auto endRecord = [](const TBytes& zip) { return LayoutOf(zip).End; };
  // Flipping a bit with ^= 1 changes the value whatever it was. Most cases break a link between
  // two records, so the reader can reject the file when it reaches the second. A wrong size in a
  // descriptor is different: the descriptor then looks like ordinary data, the search for a
  // matching one goes on, and the state stays at More.
  const std::vector<TDamage> cases{
      {"central directory offset", "comment.zip", [&](TBytes& z) { z[endRecord(z) + 16] ^= 1; }, TEndState::NotThis},
      {"central directory size", "comment.zip", [&](TBytes& z) { z[endRecord(z) + 12] ^= 1; }, TEndState::NotThis},
      {"entry count", "comment.zip", [&](TBytes& z) { z[endRecord(z) + 10] ^= 1; }, TEndState::NotThis},
      {"an entry's size", "comment.zip", [](TBytes& z) { SetLe(z, 18, GetLe(z, 18, 4) + 1, 4); }, TEndState::NotThis},
      {"a local header's signature", "comment.zip",
       [](TBytes& z) { z[test::Find(z, "PK\x03\x04", 1) + 3] = 5; }, TEndState::NotThis},
      {"a central header's local offset", "comment.zip",
       [](TBytes& z) { SetLe(z, LayoutOf(z).CentralOffset + 42, LayoutOf(z).CentralOffset, 4); }, TEndState::NotThis},
      {"the central directory overwritten", "comment.zip",
       [](TBytes& z) { std::fill_n(z.begin() + static_cast<std::ptrdiff_t>(LayoutOf(z).CentralOffset), 46, 0); },
       TEndState::NotThis},
      {"a descriptor's size", "piped.zip", [](TBytes& z) { z[test::Find(z, "PK\x07\x08") + 8] ^= 1; }, TEndState::More},
      {"a ZIP64 descriptor's size", "stdin.zip", [](TBytes& z) { z[test::Find(z, "PK\x07\x08") + 9] ^= 1; },
       TEndState::More},
      {"the ZIP64 locator's offset", "zip64.zip", [](TBytes& z) { z[test::FindLast(z, "PK\x06\x07") + 8] ^= 1; },
       TEndState::NotThis},
      {"the ZIP64 record's directory offset", "zip64.zip",
       [](TBytes& z) { z[test::FindLast(z, "PK\x06\x06") + 48] ^= 1; }, TEndState::NotThis},
      {"the ZIP64 record's entry count", "zip64.zip",
       [](TBytes& z) { z[test::FindLast(z, "PK\x06\x06") + 32] ^= 1; }, TEndState::NotThis},
      {"the ZIP64 locator missing", "zip64.zip",
       [](TBytes& z) {
         // The ZIP64 locator is 20 bytes long. Cutting it out leaves the ZIP64 record directly
         // before the end record, with nothing that points to it.
         const auto at = z.begin() + static_cast<std::ptrdiff_t>(test::FindLast(z, "PK\x06\x07"));
         z.erase(at, at + 20);
       },
       TEndState::NotThis},
      {"a ZIP64 size without its field", "zip64.zip", [](TBytes& z) { SetLe(z, 30 + 8, 0x5555, 2); },
       TEndState::NotThis},
      {"opens with a central header", "comment.zip", [](TBytes& z) { SetLe(z, 0, kCentral, 4); }, TEndState::NotThis},
  };
  const auto reader = MakeEndReader("zip");
  for (const TDamage& c : cases) {
    TBytes zip = test::WholeSample(c.File);
    ASSERT_FALSE(zip.empty()) << c.File;
    // Damages the copy once, before the loop, as a second flip of the same bit would restore the
    // byte.
    c.Damage(zip);
    for (const std::size_t piece : test::PieceSizes()) {
      const test::TEndOutcome outcome = FeedInPieces(*reader, zip, piece);
      EXPECT_EQ(outcome.State, c.Expected) << c.Why << ", piece " << piece;
    }
    if (c.Expected == TEndState::NotThis) {
      // After a rejection not even offset 0 may count as part of an archive.
      EXPECT_FALSE(reader->Continues(0)) << c.Why;
    }
  }
}

// A name is found despite blanks around it and capital letters. The list may hold further readers,
// but it has to stay sorted.
TEST(ZipEndTest, IsABuiltInReader) {
  EXPECT_THAT(EndReaderNames(), ::testing::IsSupersetOf({"7z", "ole2", "pdf", "sqlite", "zip"}));
  EXPECT_NE(MakeEndReader(" ZIP "), nullptr);
  const std::vector<std::string> names = EndReaderNames();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

}  // namespace
}  // namespace salvora
