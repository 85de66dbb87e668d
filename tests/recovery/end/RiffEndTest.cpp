// SPDX-License-Identifier: GPL-3.0-or-later
// The RIFF end reader: RIFF and RIFX sizes, RF64's ds64 chunk, and the AVIX
// extensions that follow a large AVI.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"

namespace salvora {
namespace {

using test::ExpectEndsWhereTheFileEnds;
using test::FeedInPieces;
using test::PieceSizes;
using test::ReadWholeFile;
using test::TEndOutcome;

const std::string kWhole = SALVORA_TEST_DATA_DIR "/samples/whole/";

using TBytes = std::vector<std::uint8_t>;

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

TEST(RiffEndTest, EndsAtTheOuterSizeOfRealFiles) {
  for (const char* name : {"wav.wav", "avi.avi", "webp-photo.webp", "webp-lossless.webp", "wav-rf64.wav"}) {
    SCOPED_TRACE(name);
    const auto file = ReadWholeFile(kWhole + name);
    ASSERT_GT(file.size(), 4000u);
    const auto reader = MakeEndReader("riff");
    ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  }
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
    EXPECT_TRUE(reader->Continues(ends[i] - 1)) << cases[i].What;
    EXPECT_FALSE(reader->Continues(ends[i])) << cases[i].What << ": no AVI";
  }
}

TEST(RiffEndTest, AnAvixExtensionRightAfterAnAviContinuesIt) {
  for (const char* form : {"AVI ", "AVIX"}) {
    const TBytes part = Riff("RIFF", form, "LIST", 1000);
    const auto reader = MakeEndReader("riff");
    const TEndOutcome outcome = FeedInPieces(*reader, part, 512);
    ASSERT_EQ(outcome.State, TEndState::Ended) << form;
    EXPECT_EQ(outcome.End, part.size());
    EXPECT_TRUE(reader->Continues(part.size())) << form << ": the next AVIX begins where this part ends";
    EXPECT_TRUE(reader->Continues(512)) << form;
    EXPECT_FALSE(reader->Continues(part.size() + 512)) << form << ": an AVIX must follow at once";
  }
  const auto wave = MakeEndReader("riff");
  const TBytes wav = Riff("RIFF", "WAVE", "fmt ", 16);
  ASSERT_EQ(FeedInPieces(*wave, wav, 512).State, TEndState::Ended);
  EXPECT_FALSE(wave->Continues(wav.size())) << "a WAVE has no extensions";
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
  EXPECT_FALSE(reader->Continues(20000));
}

}  // namespace
}  // namespace salvora
