// SPDX-License-Identifier: GPL-3.0-or-later
// The Compound File end reader: the highest sector the FAT uses, the FAT read
// as it streams past, its sectors listed by the header and the DIFAT chain.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"
#include "tests/recovery/end/CoverCases.h"
#include "tests/recovery/end/WholeSamples.h"

namespace salvora {
namespace {

using test::FeedInPieces;
using test::GetLe;
using test::PutLe;
using test::SetLe;
using test::TBytes;

// These values stand in a FAT or DIFAT entry in place of a sector number. They lie above
// 0xFFFFFFFA, the highest regular sector number, which is why a test below lists 0xFFFFFFFB as out
// of range.
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;

std::string SampleName(const testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// A libgsf file (512-byte sectors, its FAT sector after the streams) and a
// version 4 file (4096-byte sectors, the FAT first).
class Ole2EndFile : public testing::TestWithParam<const char*> {};

TEST_P(Ole2EndFile, EndsWhereTheFileEnds) {
  const TBytes file = test::WholeSample(GetParam());
  ASSERT_FALSE(file.empty()) << GetParam();
  const auto reader = MakeEndReader("ole2");
  ASSERT_NE(reader, nullptr);
  test::ExpectEndsWhereTheFileEnds(*reader, file, file.size());
}

INSTANTIATE_TEST_SUITE_P(Samples, Ole2EndFile, testing::Values("gsf.ole", "v4.ole"), SampleName);

// A compound file built here: the FAT and DIFAT sectors where the test puts
// them, chains of other sectors, the directory's first sector.
struct TCompound {
  unsigned Shift = 9;                       // 9: 512-byte sectors (version 3); 12: 4096 (version 4)
  // The lists below may name sectors at or past this count: Build marks them as far as the FAT
  // reaches but writes no contents for them.
  std::uint32_t Sectors = 0;                // written after the header sector
  // The k-th sector listed, from 0, describes sectors k * n to k * n + n - 1, where n is 128 for
  // 512-byte sectors and 1024 for 4096-byte ones.
  std::vector<std::uint32_t> Fat;           // where each FAT sector lies, in FAT order
  std::vector<std::uint32_t> Difat;         // where each DIFAT sector lies, in chain order
  std::uint32_t Directory = 0;
  std::vector<std::vector<std::uint32_t>> Chains;
};

// The second argument is a count, not an end: Range(110, 127) gives sectors 110 to 236.
std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> sectors;
  for (std::uint32_t i = 0; i < count; ++i) sectors.push_back(first + i);
  return sectors;
}
std::vector<std::uint32_t> Join(std::vector<std::uint32_t> first, const std::vector<std::uint32_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Works out the FAT in memory first, then writes the header, a filler pattern, and the FAT and
// DIFAT sectors over it. The description is not checked for sense, so that tests can ask for files
// that contradict themselves.
TBytes Build(const TCompound& c) {
  const std::size_t size = std::size_t{1} << c.Shift;
  const std::size_t perSector = size / 4;
  std::vector<std::uint32_t> fat(c.Fat.size() * perSector, kFree);
  const auto mark = [&](std::uint32_t sector, std::uint32_t value) {
    if (sector < fat.size()) fat[sector] = value;
  };
  // Later marks win: where a test puts both a FAT sector and the DIFAT sector at 110, the entry
  // ends up as kDifatSector.
  for (const std::uint32_t sector : c.Fat) mark(sector, kFatSector);
  for (const std::uint32_t sector : c.Difat) mark(sector, kDifatSector);
  mark(c.Directory, kEndOfChain);
  for (const auto& chain : c.Chains) {
    for (std::size_t i = 0; i < chain.size(); ++i) mark(chain[i], i + 1 < chain.size() ? chain[i + 1] : kEndOfChain);
  }

  TBytes file{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // The fields are appended in order, so the two resizes fix their offsets: version at 26, byte
  // order at 28 and sector shift at 30 after this one; directory sector count at 40, FAT sector
  // count at 44 and DIFAT sector count at 72 after the next. The damage functions below patch
  // these offsets.
  file.resize(24, 0);
  PutLe(file, 0x3E, 2);
  PutLe(file, c.Shift == 9 ? 3 : 4, 2);
  PutLe(file, 0xFFFE, 2);
  PutLe(file, c.Shift, 2);
  PutLe(file, 6, 2);
  file.resize(40, 0);
  PutLe(file, c.Shift == 9 ? 0 : 1, 4);  // directory sectors, counted from version 4 on
  PutLe(file, c.Fat.size(), 4);
  PutLe(file, c.Directory, 4);
  PutLe(file, 0, 4);
  PutLe(file, 4096, 4);
  PutLe(file, kEndOfChain, 4);  // no mini FAT
  PutLe(file, 0, 4);
  PutLe(file, c.Difat.empty() ? kEndOfChain : c.Difat.front(), 4);
  PutLe(file, c.Difat.size(), 4);
  // The list begins at 76, and its 109 entries of 4 bytes end the header at 76 + 436 = 512.
  for (std::size_t i = 0; i < 109; ++i) PutLe(file, i < c.Fat.size() ? c.Fat[i] : kFree, 4);
  // The header takes up a whole sector: with 4096-byte sectors, zeros fill it from 512 on and
  // sector 0 starts at 4096.
  file.resize(size * (std::size_t{c.Sectors} + 1), 0);

  const auto sectorAt = [&](std::uint32_t sector) { return size * (std::size_t{sector} + 1); };
  for (std::uint32_t sector = 0; sector < c.Sectors; ++sector) {
    // The filler has to go in before the FAT and DIFAT contents, or it would overwrite them.
    for (std::size_t i = 0; i < size; ++i) file[sectorAt(sector) + i] = static_cast<std::uint8_t>(sector * 7 + i);
  }
  for (std::size_t k = 0; k < c.Fat.size(); ++k) {
    if (c.Fat[k] >= c.Sectors) continue;
    for (std::size_t i = 0; i < perSector; ++i) SetLe(file, sectorAt(c.Fat[k]) + 4 * i, fat[k * perSector + i], 4);
  }
  std::size_t listed = 109;
  for (std::size_t k = 0; k < c.Difat.size(); ++k) {
    if (c.Difat[k] >= c.Sectors) continue;
    // The last entry of a DIFAT sector links to the next one, which leaves 127 for FAT sectors at
    // 512 bytes. Of 237 FAT sectors the header lists 109 and the first DIFAT sector 127, so one is
    // left for the second.
    for (std::size_t i = 0; i + 1 < perSector; ++i, ++listed) {
      SetLe(file, sectorAt(c.Difat[k]) + 4 * i, listed < c.Fat.size() ? c.Fat[listed] : kFree, 4);
    }
    SetLe(file, sectorAt(c.Difat[k]) + size - 4, k + 1 < c.Difat.size() ? c.Difat[k + 1] : kEndOfChain, 4);
  }
  return file;
}

struct TBuiltCase {
  const char* Why;
  TCompound File;
  std::uint64_t End;  // 0: not this format
  // Changes the bytes after Build, for faults a TCompound cannot describe; when empty, the file
  // stays as built.
  std::function<void(TBytes&)> Damage = nullptr;
};

TEST(Ole2EndTest, FollowsTheFatWhereverItsSectorsLie) {
  // The end is (highest used sector + 2) * sector size: one sector for the header, one because
  // numbers start at 0. With free sectors after sector 2 that is 4 * 512, though 7 * 512 bytes are
  // built. In the {5, 2} case sector 130 is described by the second FAT sector, which streams past
  // before the first.
  const std::vector<TBuiltCase> cases{
      {"the FAT first", {9, 4, {0}, {}, 1, {{2, 3}}}, 5 * 512},
      {"the FAT last", {9, 4, {3}, {}, 0, {{1, 2}}}, 5 * 512},
      {"4096-byte sectors", {12, 4, {0}, {}, 1, {{2, 3}}}, 5 * 4096},
      {"free sectors after the last used one", {9, 6, {0}, {}, 1, {{2}}}, 4 * 512},
      {"a chain in the second FAT sector, FAT sectors out of order", {9, 131, {5, 2}, {}, 0, {{3, 4, 6, 130}}},
       132 * 512},
      {"110 FAT sectors: one DIFAT sector", {9, 112, Join(Range(0, 109), {110}), {109}, 111, {}}, 113 * 512},
      {"237 FAT sectors: two DIFAT sectors",
       {9, 240, Join(Join(Range(0, 109), Range(110, 127)), {238}), {109, 237}, 239, {}},
       241 * 512},
      {"4096-byte sectors, one DIFAT sector", {12, 112, Join(Range(0, 109), {111}), {110}, 109, {}}, 113 * 4096},
  };
  const auto reader = MakeEndReader("ole2");
  for (const TBuiltCase& c : cases) {
    SCOPED_TRACE(c.Why);
    const TBytes file = Build(c.File);
    test::ExpectEndsWhereTheFileEnds(*reader, file, c.End);
  }
}

TEST(Ole2EndTest, RejectsWhatItCannotFollow) {
  const TCompound small{9, 4, {0}, {}, 1, {{2, 3}}};
  const TCompound fatLast{9, 4, {3}, {}, 0, {{1, 2}}};
  // The bytes stream past once, so a DIFAT sector at 110 names FAT sector 109 too late. Among the
  // damaged files, 4 * 512 + 3 * 4 is the entry of FAT sector 3 for itself, and 512 + 8 is entry 2
  // of the FAT in sector 0, set to 128 when its last entry is 127.
  const std::vector<TBuiltCase> cases{
      {"a DIFAT sector after the FAT sector it lists", {9, 112, Join(Range(0, 109), {109}), {110}, 111, {}}, 0},
      {"a FAT sector listed twice", {9, 4, {2, 2}, {}, 1, {}}, 0},
      {"a FAT sector that is the DIFAT sector", {9, 112, Join(Range(0, 109), {110}), {110}, 111, {}}, 0},
      {"more FAT sectors ahead than the reader keeps",
       {12, 4, Range(4, 109 + 4 * 1023), {0, 1, 2, 3}, 5000, {}}, 0},
      {"the last FAT sector not marked as one", fatLast, 0, [](TBytes& f) { SetLe(f, 4 * 512 + 3 * 4, kFree, 4); }},
      {"a chain past the FAT's reach", small, 0, [](TBytes& f) { SetLe(f, 512 + 8, 128, 4); }},
      {"the directory in a free sector", small, 0, [](TBytes& f) { SetLe(f, 48, 5, 4); }},
      {"the FAT sector count 0", small, 0, [](TBytes& f) { SetLe(f, 44, 0, 4); }},
      {"more than 109 FAT sectors and no DIFAT sector", small, 0,
       [](TBytes& f) {
         // The header can list 109 FAT sectors; a count of 110 needs a DIFAT sector, and the count
         // at 72 says there is none.
         SetLe(f, 44, 110, 4);
         SetLe(f, 72, 0, 4);
       }},
      {"a FAT sector number out of range", small, 0, [](TBytes& f) { SetLe(f, 76, 0xFFFFFFFA + 1, 4); }},
      {"byte order", small, 0, [](TBytes& f) { SetLe(f, 28, 0xFEFF, 2); }},
      {"4096-byte sectors in version 3", small, 0, [](TBytes& f) { SetLe(f, 30, 12, 2); }},
      // Shifts no 32-bit sector size has: checked before they are shifted by.
      {"a sector shift of 32", small, 0, [](TBytes& f) { SetLe(f, 30, 32, 2); }},
      {"a sector shift of 32 in version 4", small, 0,
       [](TBytes& f) {
         SetLe(f, 26, 4, 2);
         SetLe(f, 30, 32, 2);
       }},
      {"a sector shift of 65535", small, 0, [](TBytes& f) { SetLe(f, 30, 0xFFFF, 2); }},
      {"mini sector size", small, 0, [](TBytes& f) { SetLe(f, 32, 7, 2); }},
      {"mini stream cutoff", small, 0, [](TBytes& f) { SetLe(f, 56, 2048, 4); }},
      {"directory sector count in version 3", small, 0, [](TBytes& f) { SetLe(f, 40, 1, 4); }},
      {"magic", small, 0, [](TBytes& f) { f[7] = 0xE0; }},
  };
  const auto reader = MakeEndReader("ole2");
  for (const TBuiltCase& c : cases) {
    TBytes file = Build(c.File);
    // Calling an empty std::function throws, and the first cases have no damage to apply.
    if (c.Damage) c.Damage(file);
    for (const std::size_t piece : test::PieceSizes()) {
      EXPECT_EQ(FeedInPieces(*reader, file, piece).State, TEndState::NotThis) << c.Why << ", piece " << piece;
    }
    // Offset 100 lies in the header sector, which is covered while a file is still accepted; after
    // a rejection it must not be.
    EXPECT_FALSE(reader->Covers(100, {})) << c.Why;
    EXPECT_FALSE(reader->Continues(100)) << c.Why;
  }
}

// The sectors the FAT sectors read so far use are part of the file; a FAT
// sector only listed is a pointer not followed yet, and covers nothing.
TEST(Ole2EndTest, CoversTheSectorsTheFatReadSoFarUses) {
  // Two FAT sectors: the first at sector 0 describes sectors 0 to 127, the
  // second, at sector 130, the rest; a chain from sector 2 to 129.
  const TBytes file = Build({9, 131, {0, 130}, {}, 1, {Range(2, 128)}});
  ASSERT_EQ(file.size(), 132u * 512u);
  const auto reader = MakeEndReader("ole2");
  // Sector n lies at (n + 1) * 512. So 128 * 512 is sector 127, the last entry of the first FAT
  // sector, and 129 * 512 is sector 128, the first entry of the second.
  test::ExpectCovers(*reader, file,
                     {
                         {"inside the header's first fields, not checked yet", 40, false},
                         {"inside the header sector, its fields checked", 100, true},
                         {"at the first FAT sector, only listed", 512, false},
                         {"inside the first FAT sector being read", 512 + 128, true},
                         {"a sector the first FAT sector uses", 50 * 512, true},
                         {"the last sector it describes", 128 * 512, true},
                         {"a sector only the second FAT sector describes", 129 * 512, false},
                         {"at the second FAT sector, only listed", 131 * 512, false},
                         {"inside the second FAT sector being read", 131 * 512 + 256, true},
                         {"after the last sector used", file.size(), false},
                     });
}

TEST(Ole2EndTest, AFatSectorWrittenLastCoversNothingBeforeItIsRead) {
  const TBytes file = test::WholeSample("gsf.ole");
  ASSERT_FALSE(file.empty());
  // Offset 76 is the first entry of the header's FAT list and 44 the number of FAT sectors; with a
  // count of 1, that entry locates the whole FAT.
  const std::uint64_t fatSector = GetLe(file, 76, 4);
  ASSERT_EQ(GetLe(file, 44, 4), 1u);
  ASSERT_EQ((fatSector + 2) * 512, file.size()) << "libgsf writes its FAT sector last";
  const auto reader = MakeEndReader("ole2");
  test::ExpectCovers(*reader, file,
                     {
                         {"a stream's sector", 512, false},
                         {"the sector before the FAT sector", file.size() - 1024, false},
                         {"inside the FAT sector being read", file.size() - 64, true},
                     });
  ASSERT_EQ(test::StateAfter(*reader, file), TEndState::Ended);
  // The same offset was not covered before the FAT was read; now its entries show the sector in
  // use.
  EXPECT_TRUE(reader->Covers(512, {}));
  EXPECT_TRUE(reader->Covers(file.size() - 1, {}));
  EXPECT_FALSE(reader->Covers(file.size(), {}));
  // Cut before its FAT sector the file's end is not known.
  EXPECT_EQ(test::StateAfter(*reader, test::Prefix(file, file.size() - 1)), TEndState::More);
  // A FAT sector listed past the end of the medium keeps it open, never ends it early.
  TBytes moved = file;
  // The number now points ten sectors past the real one, beyond the last byte fed, so the reader
  // is left waiting for a sector that does not come.
  SetLe(moved, 76, fatSector + 10, 4);
  EXPECT_EQ(test::StateAfter(*reader, moved), TEndState::More);
  EXPECT_FALSE(reader->Covers(file.size(), {}));
  EXPECT_EQ(reader->LastPossibleEnd(), 0u) << "every byte may be part of it";
}

}  // namespace
}  // namespace salvora
