// SPDX-License-Identifier: GPL-3.0-or-later
// The RIFF end reader: RIFF and RIFX sizes, RF64's ds64 chunk, and the
// OpenDML extensions ('RIFF' 'AVIX') that follow a large AVI.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"
#include "tests/recovery/end/TrimRunTesting.h"
#include "tests/recovery/end/WholeSamples.h"
#include "tests/TestPaths.h"

namespace salvora {
namespace {

using test::Cut;
using test::ExpectEndsOnlyOnBytesThatAreNoMore;
using test::ExpectEndsWhereTheFileEnds;
using test::FeedFirst;
using test::FeedInPieces;
using test::Filler;
using test::Find;
using test::From;
using test::GetLe;
using test::Joined;
using test::Patched;
using test::PieceSizes;
using test::ReadWholeFile;
using test::SetLe;
using test::TBytes;
using test::TEndOutcome;
using test::WholeSample;

const std::string kWhole = std::string(SALVORA_TEST_DATA_DIR) + "/samples/whole/";

void Append(TBytes& bytes, const char* text) { bytes.insert(bytes.end(), text, text + std::strlen(text)); }

void AppendNumber(TBytes& bytes, std::uint64_t value, std::size_t width, bool bigEndian = false) {
  for (std::size_t i = 0; i < width; ++i) {
    const std::size_t shift = 8 * (bigEndian ? width - 1 - i : i);
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// "RIFF" or "RIFX", its size, the form, then one chunk of `data` bytes of the size it says.
TBytes Riff(const char* id, const char* form, const char* chunk, std::uint32_t data, bool bigEndian = false) {
  TBytes bytes;
  Append(bytes, id);
  AppendNumber(bytes, 4 + 8 + data + (data & 1), 4, bigEndian);
  Append(bytes, form);
  Append(bytes, chunk);
  AppendNumber(bytes, data, 4, bigEndian);
  bytes.resize(bytes.size() + data + (data & 1), 0x52);
  return bytes;
}

// A chunk: its id, its size, its data, and a pad byte after an odd size.
TBytes Chunk(const char* id, const TBytes& data) {
  TBytes bytes;
  Append(bytes, id);
  AppendNumber(bytes, data.size(), 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

// A 'RIFF' or 'LIST' chunk of the form or list type `type`.
TBytes Container(const char* id, const char* type, const TBytes& content) {
  TBytes data;
  Append(data, type);
  data.insert(data.end(), content.begin(), content.end());
  return Chunk(id, data);
}

// The pictures of an AVI: the data of the '00dc' chunks of its movi list.
std::vector<TBytes> Frames(const TBytes& avi) {
  const std::size_t list = Find(avi, "movi") - 8;
  const std::size_t end = list + 8 + static_cast<std::size_t>(GetLe(avi, list + 4, 4));
  std::vector<TBytes> frames;
  for (std::size_t at = list + 12; at + 8 <= end;) {
    const auto size = static_cast<std::size_t>(GetLe(avi, at + 4, 4));
    if (std::memcmp(avi.data() + at, "00dc", 4) == 0) {
      frames.emplace_back(avi.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          avi.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
    }
    at += 8 + size + size % 2;
  }
  return frames;
}

// An OpenDML extension to lie at file offset `at`, as a writer lays it out:
// 'RIFF' 'AVIX' holding one 'LIST' 'movi' with the frames in '00dc' chunks
// (after a 'JUNK' chunk of `junk` bytes, when not 0, as writers align them),
// then their standard index 'ix00': two longs an entry, an index of chunks,
// of '00dc', based at the movi list's type; each entry a frame's data offset
// from there and its size (top bit clear: a key frame).
TBytes Avix(std::uint64_t at, const std::vector<TBytes>& frames, std::uint32_t junk = 0) {
  const std::uint64_t base = at + 20;
  TBytes movi;  // the list's chunks after its type
  if (junk != 0) {
    const TBytes chunk = Chunk("JUNK", TBytes(junk, 0));
    movi.insert(movi.end(), chunk.begin(), chunk.end());
  }
  TBytes index;
  AppendNumber(index, 2, 2);
  index.push_back(0);
  index.push_back(1);
  AppendNumber(index, frames.size(), 4);
  Append(index, "00dc");
  AppendNumber(index, base, 8);
  AppendNumber(index, 0, 4);
  for (const TBytes& frame : frames) {
    AppendNumber(index, 4 + movi.size() + 8, 4);
    AppendNumber(index, frame.size(), 4);
    const TBytes chunk = Chunk("00dc", frame);
    movi.insert(movi.end(), chunk.begin(), chunk.end());
  }
  const TBytes chunk = Chunk("ix00", index);
  movi.insert(movi.end(), chunk.begin(), chunk.end());
  return Container("RIFF", "AVIX", Container("LIST", "movi", movi));
}

// The AVI with a 'JUNK' chunk after its last one, so that it ends where a sector ends.
TBytes EndingAtASector(TBytes avi) {
  std::size_t pad = 512 - avi.size() % 512;
  if (pad < 8) pad += 512;
  const TBytes junk = Chunk("JUNK", TBytes(pad - 8, 0));
  avi.insert(avi.end(), junk.begin(), junk.end());
  SetLe(avi, 4, GetLe(avi, 4, 4) + pad, 4);
  return avi;
}

// An MJPEG AVI of ten frames made long by two extensions: the AVI ends where
// a sector ends, the first extension's first frame begins a sector, the
// second extension begins inside one.
struct TLongAvi {
  TBytes Avi = EndingAtASector(WholeSample("riff-mjpeg.avi"));
  std::vector<TBytes> Pictures = Frames(WholeSample("riff-mjpeg.avi"));
  TBytes First = Avix(Avi.size(), {Pictures[0], Pictures[1], Pictures[2]}, 512 - 40);
  TBytes Second = Avix(Avi.size() + First.size(), {Pictures[3], Pictures[4]});
  TBytes File = Joined(Joined(Avi, First), Second);
};

TEST(RiffEndTest, EndsAtTheOuterSizeOfRealFiles) {
  for (const char* name : {"wav.wav", "webp-photo.webp", "webp-lossless.webp", "wav-rf64.wav"}) {
    SCOPED_TRACE(name);
    const auto file = ReadWholeFile(kWhole + name);
    ASSERT_GT(file.size(), 4000u);
    const auto reader = MakeEndReader("riff");
    ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  }
}

TEST(RiffEndTest, AnAviEndsOnlyWhereTheBytesAfterItAreNoExtension) {
  const TLongAvi avi;
  ASSERT_EQ(avi.Pictures.size(), 10u);
  ASSERT_EQ(avi.Avi.size() % 512, 0u);
  ASSERT_EQ(std::memcmp(avi.File.data() + avi.Avi.size() + 512, "\xFF\xD8\xFF\xE0", 4), 0) << "a frame begins a sector";
  const auto reader = MakeEndReader("riff");
  for (const TBytes& file : {WholeSample("avi.avi"), WholeSample("riff-mjpeg.avi"), avi.File,
                             Joined(WholeSample("riff-mjpeg.avi"), Avix(WholeSample("riff-mjpeg.avi").size(),
                                                                        avi.Pictures))}) {
    SCOPED_TRACE(file.size());
    ExpectEndsOnlyOnBytesThatAreNoMore(*reader, file, file.size());
  }
}

TEST(RiffEndTest, AnAviGoesOnInTheExtensionsRightAfterItAndIsKnownWithinTheirHeader) {
  const TLongAvi avi;
  const TBytes wav = Riff("RIFF", "WAVE", "fmt ", 16);
  const TBytes avix = Avix(avi.Avi.size(), {avi.Pictures[0]});
  TBytes unclosed = avix;
  SetLe(unclosed, 4, 0xFFFFFFFF, 4);
  struct TCase {
    const char* What;
    TBytes After;          // the bytes after the AVI
    TEndState State;
    std::uint64_t End;     // after the AVI
    std::uint64_t Decided;  // bytes after the AVI read when the answer changed; 0: not changed
  };
  const std::uint64_t both = avi.First.size() + avi.Second.size();
  const std::vector<TCase> cases{
      {"two extensions, then other bytes", Joined(Joined(avi.First, avi.Second), Filler()), TEndState::Ended, both,
       both + 1},
      {"two extensions, then zeros", Joined(Joined(avi.First, avi.Second), TBytes(64, 0)), TEndState::Ended, both,
       both + 1},
      {"zeros", TBytes(64, 0), TEndState::Ended, 0, 1},
      {"another AVI", WholeSample("riff-mjpeg.avi"), TEndState::Ended, 0, 12},
      {"a WAVE", wav, TEndState::Ended, 0, 9},
      {"RIFX", Patched(avix, 3, {'X'}), TEndState::Ended, 0, 4},
      {"an extension with a first chunk larger than itself", Patched(avix, 16, {0xFF, 0xFF, 0xFF, 0x7F}),
       TEndState::Ended, 0, 20},
      {"an extension of no more than its form", Joined(Patched(Cut(avix, 20), 4, {4, 0, 0, 0}), Filler()),
       TEndState::Ended, 0, 8},
      {"an extension whose first chunk id is no code", Patched(avix, 13, {0x01}), TEndState::Ended, 0, 16},
      {"an extension its writer never closed", Joined(unclosed, Filler()), TEndState::More, 0, 0},
      {"an extension's header less its last byte", Cut(avix, 19), TEndState::More, 0, 0},
  };
  const auto reader = MakeEndReader("riff");
  for (const TCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{512}, SIZE_MAX}) {
      const TEndOutcome outcome = FeedInPieces(*reader, Joined(avi.Avi, c.After), piece);
      EXPECT_EQ(outcome.State, c.State) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.LastPossibleEnd, 0u) << c.What << ", piece " << piece;
      if (c.State == TEndState::Ended) {
        EXPECT_EQ(outcome.End, avi.Avi.size() + c.End) << c.What << ", piece " << piece;
      }
      if (c.Decided != 0 && piece == 1) {
        EXPECT_EQ(outcome.FedWhenKnown, avi.Avi.size() + c.Decided) << c.What;
      }
    }
  }
  // A WAVE has no extensions: it ends at its size at once.
  const TEndOutcome outcome = FeedInPieces(*reader, Joined(wav, avix), 1);
  EXPECT_EQ(outcome.State, TEndState::Ended);
  EXPECT_EQ(outcome.End, wav.size());
  EXPECT_EQ(outcome.FedWhenKnown, 12u + 8u);
}

TEST(RiffEndTest, AStartInsideAVerifiedRiffOrAnExtensionRightAfterItIsPartOfTheAvi) {
  const TLongAvi avi;
  const std::uint64_t first = avi.Avi.size();
  const std::uint64_t second = first + avi.First.size();
  const std::uint64_t end = avi.File.size();
  const TBytes picture = Joined(avi.Pictures[5], Filler(512));
  const TBytes newAvi = WholeSample("riff-mjpeg.avi");
  struct TCase {
    const char* What;
    std::uint64_t Fed;
    TBytes Next;  // the sector found there
    bool Covers;
  };
  const std::vector<TCase> cases{
      {"inside the header list", 512, picture, true},
      {"inside the movi list", 8192, picture, true},
      {"the AVI's last byte", first - 1, picture, true},
      {"the first extension where the AVI ends", first, avi.First, true},
      {"a new AVI where the AVI ends", first, newAvi, false},
      {"a picture where the AVI ends", first, picture, false},
      {"zeros where the AVI ends", first, TBytes(512, 0), false},
      {"the rest of the extension's header", first + 5, From(avi.First, 5), true},
      {"the rest of a new AVI's header", first + 5, From(newAvi, 5), false},
      {"the rest of an extension's first chunk", first + 17, From(avi.First, 17), true},
      {"a first chunk too large for the extension", first + 17, TBytes{0xFF, 0xFF, 0xFF, 0x7F}, false},
      {"half the rest of the extension's header", first + 5, Cut(From(avi.First, 5), 10), false},
      {"a picture inside the first extension", first + 512, picture, true},
      {"the second extension where the first ends", second, avi.Second, true},
      {"other bytes where the first ends", second, Filler(512), false},
      {"inside the second extension's header", second + 19, From(avi.Second, 19), true},
      {"inside the second extension", second + 512, picture, true},
      {"after the last extension", end, Filler(512), false},
      {"another extension after the last one", end, Avix(end, {avi.Pictures[6]}), true},
  };
  const auto reader = MakeEndReader("riff");
  for (const TCase& c : cases) {
    const TBytes bytes = Joined(avi.File, Filler());
    EXPECT_EQ(FeedFirst(*reader, bytes, c.Fed), TEndState::More) << c.What;
    EXPECT_EQ(reader->Covers(c.Fed, c.Next), c.Covers) << c.What;
    EXPECT_EQ(reader->LastPossibleEnd(), 0u) << c.What;
    const bool inside = c.Fed != first && c.Fed != second && c.Fed != end && c.Fed != first + 5 &&
                        c.Fed != first + 17 && c.Fed != second + 19;
    EXPECT_EQ(reader->Continues(c.Fed), inside) << c.What << ": a start of an AVI inside it, no header after it";
  }
  // Once ended, nothing after the end is part of it.
  EXPECT_EQ(FeedFirst(*reader, Joined(avi.File, Filler()), end + 1), TEndState::Ended);
  EXPECT_FALSE(reader->Covers(end + 1, avi.Second));
  EXPECT_FALSE(reader->Continues(end + 1));
  // An extension its writer never closed has no extent to vouch for.
  TBytes unclosed = Avix(first, {avi.Pictures[0], avi.Pictures[1]});
  SetLe(unclosed, 4, 0xFFFFFFFF, 4);
  EXPECT_EQ(FeedFirst(*reader, Joined(avi.Avi, unclosed), first + 512), TEndState::More);
  EXPECT_FALSE(reader->Covers(first + 512, picture));
}

TEST(RiffEndTest, KnowsTheEndAfterTheFirstChunkHeader) {
  struct TCase {
    const char* What;
    TBytes File;
  };
  TBytes rf64;
  Append(rf64, "RF64");
  AppendNumber(rf64, 0xFFFFFFFF, 4);
  Append(rf64, "WAVEds64");
  AppendNumber(rf64, 28, 4);
  AppendNumber(rf64, 0x123456789, 8);  // more than 4 GiB
  rf64.resize(rf64.size() + 20, 0);
  TBytes empty;
  Append(empty, "RIFF");
  AppendNumber(empty, 4, 4);
  Append(empty, "PAL ");
  const std::vector<TCase> cases{
      {"RIFF WAVE", Riff("RIFF", "WAVE", "fmt ", 16)},
      {"RIFX WAVE, big-endian sizes", Riff("RIFX", "WAVE", "fmt ", 16, true)},
      {"WebP with an odd chunk padded", Riff("RIFF", "WEBP", "VP8 ", 101)},
      {"an empty form", empty},
      {"RF64 larger than 4 GiB", rf64},
  };
  const std::vector<std::uint64_t> ends{12 + 8 + 16, 12 + 8 + 16, 12 + 8 + 102, 12, 0x123456789 + 8};
  const auto reader = MakeEndReader("riff");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const std::size_t piece : PieceSizes()) {
      const TEndOutcome outcome = FeedInPieces(*reader, cases[i].File, piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << cases[i].What << ", piece " << piece;
      EXPECT_EQ(outcome.End, ends[i]) << cases[i].What << ", piece " << piece;
    }
    const TBytes next(512, 0);
    EXPECT_TRUE(reader->Covers(ends[i] - 1, next)) << cases[i].What;
    EXPECT_TRUE(reader->Continues(ends[i] - 1)) << cases[i].What;
    EXPECT_FALSE(reader->Covers(ends[i], Riff("RIFF", "WAVE", "fmt ", 16))) << cases[i].What;
    EXPECT_FALSE(reader->Continues(ends[i])) << cases[i].What;
  }
}

TEST(RiffEndTest, ABrokenHeaderIsNotRiff) {
  struct TCase {
    const char* What;
    TBytes File;
  };
  auto small = Riff("RIFF", "WAVE", "fmt ", 16);
  small[4] = 3;  // a size of 3
  auto noChunkRoom = Riff("RIFF", "WAVE", "fmt ", 16);
  noChunkRoom[4] = 8;  // a form and half a chunk header
  auto bigChunk = Riff("RIFF", "WAVE", "data", 16);
  bigChunk[16] = 17;  // one byte more than the outer size leaves
  auto zero = Riff("RIFF", "WAVE", "fmt ", 16);
  std::fill(zero.begin() + 4, zero.begin() + 8, 0);
  auto rf64Patched = Riff("RF64", "WAVE", "ds64", 28);  // RF64 with a 32-bit size
  auto rf64NoDs64 = Riff("RF64", "WAVE", "fmt ", 28);
  std::fill(rf64NoDs64.begin() + 4, rf64NoDs64.begin() + 8, 0xFF);
  auto rf64Short = Riff("RF64", "WAVE", "ds64", 20);
  std::fill(rf64Short.begin() + 4, rf64Short.begin() + 8, 0xFF);
  const std::vector<TCase> cases{
      {"RIFE", Riff("RIFE", "WAVE", "fmt ", 16)},
      {"a form with a control character", Riff("RIFF", "WA\nE", "fmt ", 16)},
      {"a chunk id with a control character", Riff("RIFF", "WAVE", "fm\x01 ", 16)},
      {"a first chunk larger than the file", bigChunk},
      {"a size of 3", small},
      {"a size with no room for a chunk header", noChunkRoom},
      {"a size of 0", zero},
      {"RF64 whose size is not FFFFFFFF", rf64Patched},
      {"RF64 without ds64 first", rf64NoDs64},
      {"RF64 with a short ds64", rf64Short},
  };
  const auto reader = MakeEndReader("riff");
  for (const TCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, SIZE_MAX}) {
      EXPECT_EQ(FeedInPieces(*reader, c.File, piece).State, TEndState::NotThis) << c.What << ", piece " << piece;
      EXPECT_FALSE(reader->Continues(4)) << c.What;
      EXPECT_FALSE(reader->Covers(4, c.File)) << c.What;
    }
  }
}

TEST(RiffEndTest, AStreamedSizeLeavesTheEndUnknown) {
  auto streamed = Riff("RIFF", "WAVE", "fmt ", 16);
  std::fill(streamed.begin() + 4, streamed.begin() + 8, 0xFF);
  streamed.resize(20000, 0x80);
  const auto reader = MakeEndReader("riff");
  const TEndOutcome outcome = FeedInPieces(*reader, streamed, 4096);
  EXPECT_EQ(outcome.State, TEndState::More);
  EXPECT_EQ(outcome.LastPossibleEnd, 0u);
  EXPECT_FALSE(reader->Continues(20000));
  EXPECT_FALSE(reader->Covers(4096, TBytes(512, 0)));
}

// Through the run: an AVI and its extensions make one file, cut where the
// last extension ends; the frame that begins a sector inside the first
// extension begins no file. The sector where that extension begins is no
// start with the shipped catalogue (its AVI signature needs 'AVI '), and a
// start of another format with one that takes any RIFF.
TEST(RiffEndRunTest, AnAviAndItsExtensionsAreOneFileInTrimMode) {
  const TLongAvi avi;
  for (const bool anyRiff : {false, true}) {
    SCOPED_TRACE(anyRiff ? "a format for any RIFF" : "the shipped catalogue");
    TDataStorage catalogue = test::ShippedCatalogue();
    if (anyRiff) {
      TFormat format;
      format.Title = "RIFF chunk";
      format.Order = 990;
      format.FilePrefix = "riff";
      format.FileExtension = "bin";
      format.ScanBytes = "0=#82,1=#73,2=#70,3=#70";
      format.Search = true;
      catalogue.Formats.Add(std::move(format));
    }
    test::TMedium medium;
    medium.Put(0, avi.File);
    medium.Extend(avi.File.size() / 512 + 3);
    const std::vector<test::TRecovered> files = test::RecoverFrom(medium, true, catalogue);
    ASSERT_EQ(files.size(), 1u) << "one file, nothing after it";
    EXPECT_EQ(files[0].Title, "AVI Video");
    EXPECT_TRUE(files[0].EndFound);
    EXPECT_EQ(files[0].Bytes, avi.File);
  }
}

}  // namespace
}  // namespace salvora
