// SPDX-License-Identifier: GPL-3.0-or-later
// The "flac" end reader: a FLAC file ends after the frame that completes
// STREAMINFO's sample count, or after the ID3v1 or APE tag that follows it.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/end/AudioSamples.h"
#include "tests/recovery/end/EndSamples.h"

namespace salvora {
namespace {

using test::Cut;
using test::ExpectEndsOnlyOnBytesThatAreNoMore;
using test::FeedFirst;
using test::FeedInPieces;
using test::Filler;
using test::Flipped;
using test::From;
using test::Inserted;
using test::JpegLike;
using test::Joined;
using test::Patched;
using test::WholeSample;

std::unique_ptr<TEndReader> Reader() {
  auto reader = MakeEndReader("flac");
  EXPECT_NE(reader, nullptr);
  return reader;
}

std::uint16_t Crc16Step(std::uint16_t crc, std::uint8_t byte) {
  crc = static_cast<std::uint16_t>(crc ^ byte << 8);
  for (int i = 0; i < 8; ++i) crc = static_cast<std::uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x8005 : crc << 1);
  return crc;
}

std::uint8_t Crc8(const std::vector<std::uint8_t>& bytes) {
  unsigned crc = 0;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1) & 0xFF;
  }
  return static_cast<std::uint8_t>(crc);
}

std::uint64_t BigEndianAt(const std::vector<std::uint8_t>& bytes, std::uint64_t at, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | bytes.at(at + static_cast<std::uint64_t>(i));
  return value;
}

// Where the metadata blocks end.
std::uint64_t FirstFrame(const std::vector<std::uint8_t>& file) {
  std::uint64_t at = 4;
  while (true) {
    const bool last = (file.at(at) & 0x80) != 0;
    at += 4 + BigEndianAt(file, at + 1, 3);
    if (last) return at;
  }
}

// Where each frame begins: at the next sync code carrying the next frame
// number (below 128, one byte) where the frame before, its CRC-16 included,
// leaves a remainder of 0. The last frame runs to the end of the file.
std::vector<std::uint64_t> FrameStarts(const std::vector<std::uint8_t>& file) {
  std::vector<std::uint64_t> starts{FirstFrame(file)};
  std::uint16_t crc = 0;
  for (std::uint64_t at = starts[0]; at < file.size(); ++at) {
    const bool sync = at + 4 < file.size() && file[at] == 0xFF && (file[at + 1] & 0xFE) == 0xF8;
    if (at > starts.back() + 8 && crc == 0 && sync && file[at + 4] == starts.size() % 128) {
      starts.push_back(at);
      crc = 0;
    }
    crc = Crc16Step(crc, file[at]);
  }
  EXPECT_EQ(crc, 0) << "the last frame runs to the end";
  EXPECT_LT(starts.size(), 128u);
  return starts;
}

std::uint32_t BlockSize(const std::vector<std::uint8_t>& file) {
  return static_cast<std::uint32_t>(BigEndianAt(file, 10, 2));  // STREAMINFO's largest
}

// A copy whose STREAMINFO gives another number of samples.
std::vector<std::uint8_t> WithTotalSamples(std::vector<std::uint8_t> file, std::uint64_t total) {
  file[21] = static_cast<std::uint8_t>((file[21] & 0xF0) | (total >> 32 & 0x0F));
  for (int i = 0; i < 4; ++i) file[22 + i] = static_cast<std::uint8_t>(total >> (24 - 8 * i));
  return file;
}

// A frame or sample number as frame headers code it: like UTF-8, up to 7 bytes.
std::vector<std::uint8_t> CodedNumber(std::uint64_t value) {
  if (value < 0x80) return {static_cast<std::uint8_t>(value)};
  std::size_t count = 2;  // n bytes hold 7 - n bits in the first and 6 in each other
  while (count < 7 && value >> (6 * (count - 1) + 7 - count) != 0) ++count;
  std::vector<std::uint8_t> coded(count);
  for (std::size_t i = count - 1; i > 0; --i) {
    coded[i] = static_cast<std::uint8_t>(0x80 | (value & 0x3F));
    value >>= 6;
  }
  coded[0] = static_cast<std::uint8_t>(((0xFF00u >> count) & 0xFF) | value);
  return coded;
}

struct TVariable {
  std::vector<std::uint8_t> File;
  std::vector<std::uint64_t> Starts;
};

// The same frames rewritten as a variable block size stream would carry
// them: sync code FF F9 and each frame's first sample number instead of its
// frame number, with the header's CRC-8 and the frame's CRC-16 made anew.
// STREAMINFO's frame sizes, which change, become unknown.
TVariable WithVariableBlockSizes(const std::vector<std::uint8_t>& file) {
  const std::vector<std::uint64_t> starts = FrameStarts(file);
  TVariable variable;
  variable.File.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(starts[0]));
  for (int i = 12; i < 18; ++i) variable.File[static_cast<std::size_t>(i)] = 0;
  std::uint64_t sample = 0;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::uint64_t at = starts[k];
    const std::uint64_t end = k + 1 < starts.size() ? starts[k + 1] : file.size();
    const unsigned sizeCode = file[at + 2] >> 4;
    const unsigned rateCode = file[at + 2] & 0x0F;
    const std::size_t sizeBytes = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
    const std::size_t rateBytes = rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
    std::uint32_t blockSize = BlockSize(file);
    if (sizeBytes != 0) {
      blockSize = static_cast<std::uint32_t>(BigEndianAt(file, at + 5, static_cast<int>(sizeBytes))) + 1;
    }
    std::vector<std::uint8_t> header{0xFF, 0xF9, file[at + 2], file[at + 3]};
    const std::vector<std::uint8_t> number = CodedNumber(sample);
    header.insert(header.end(), number.begin(), number.end());
    header.insert(header.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 5),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 5 + sizeBytes + rateBytes));
    header.push_back(Crc8(header));
    std::vector<std::uint8_t> frame = header;
    frame.insert(frame.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 5 + sizeBytes + rateBytes + 1),
                 file.begin() + static_cast<std::ptrdiff_t>(end - 2));
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : frame) crc = Crc16Step(crc, byte);
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc));
    variable.Starts.push_back(variable.File.size());
    variable.File.insert(variable.File.end(), frame.begin(), frame.end());
    sample += blockSize;
  }
  return variable;
}

TEST(FlacEndTest, FrameNumbersAreCodedLikeUtf8) {
  EXPECT_EQ(CodedNumber(0x41), (std::vector<std::uint8_t>{0x41}));
  EXPECT_EQ(CodedNumber(0x480), (std::vector<std::uint8_t>{0xD2, 0x80}));
  EXPECT_EQ(CodedNumber(0x1200), (std::vector<std::uint8_t>{0xE1, 0x88, 0x80}));
  EXPECT_EQ(CodedNumber(0x12345), (std::vector<std::uint8_t>{0xF0, 0x92, 0x8D, 0x85}));
}

// Mono noise in 24 bits; 16-bit stereo, mid/side then left/side with
// silence; 24-bit stereo; fixed predictors, right/side, wasted bits.
const char* const kKnownLength[] = {"flac.flac", "flac-stereo.flac", "flac-24bit.flac", "flac-fixed.flac"};

class FlacEndSample : public testing::TestWithParam<const char*> {};

TEST_P(FlacEndSample, EndsAfterTheFrameThatCompletesTheSampleCount) {
  // Known once the bytes after it are seen: a tag may follow.
  const std::vector<std::uint8_t> file = WholeSample(GetParam());
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, file, file.size());
}

TEST_P(FlacEndSample, EveryFrameCanBeTheLastOne) {
  // STREAMINFO counting fewer samples makes an earlier frame the last: the
  // reader walks that frame's subframes to its end (constant, verbatim,
  // fixed and LPC subframes, the channel assignments of these files).
  const std::vector<std::uint8_t> file = WholeSample(GetParam());
  const std::vector<std::uint64_t> starts = FrameStarts(file);
  const TVariable variable = WithVariableBlockSizes(file);
  auto reader = Reader();
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const std::uint64_t total = std::uint64_t{BlockSize(file)} * (k + 1);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
      const auto outcome = FeedInPieces(*reader, WithTotalSamples(file, total), piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << "frame " << k << ", piece " << piece;
      EXPECT_EQ(outcome.End, starts[k + 1]) << "frame " << k << ", piece " << piece;
      const auto varied = FeedInPieces(*reader, WithTotalSamples(variable.File, total), piece);
      EXPECT_EQ(varied.State, TEndState::Ended) << "variable, frame " << k << ", piece " << piece;
      EXPECT_EQ(varied.End, variable.Starts[k + 1]) << "variable, frame " << k << ", piece " << piece;
    }
  }
}

TEST_P(FlacEndSample, FollowsFramesOfVariableBlockSize) {
  const TVariable variable = WithVariableBlockSizes(WholeSample(GetParam()));
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, variable.File, variable.File.size());
}

std::string SampleName(const testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Samples, FlacEndSample, testing::ValuesIn(kKnownLength), SampleName);

// Frames written bit by bit, each subframe of a known layout.
class TBitWriter {
 public:
  // The low `bits` bits of `value`, zeros above its 64.
  void Put(std::uint64_t value, unsigned bits) {
    for (unsigned i = bits; i > 0; --i) Bit(i > 64 ? 0 : static_cast<unsigned>(value >> (i - 1) & 1));
  }
  void Unary(unsigned zeros) {
    for (unsigned i = 0; i < zeros; ++i) Bit(0);
    Bit(1);
  }
  void Align() {
    while (m_Used != 0) Bit(0);
  }
  std::vector<std::uint8_t> Bytes;

 private:
  void Bit(unsigned bit) {
    if (m_Used == 0) Bytes.push_back(0);
    Bytes.back() = static_cast<std::uint8_t>(Bytes.back() | bit << (7 - m_Used));
    m_Used = (m_Used + 1) % 8;
  }
  unsigned m_Used = 0;
};

constexpr unsigned kBlock = 16;

// Subframe headers: a zero bit, the type, the wasted-bits flag (and the
// count less one in unary).
void SubframeHeader(TBitWriter& bits, unsigned type, unsigned wasted = 0) {
  bits.Put(0, 1);
  bits.Put(type, 6);
  bits.Put(wasted != 0 ? 1 : 0, 1);
  if (wasted != 0) bits.Unary(wasted - 1);
}

// Residual samples of Rice parameter `parameter`, quotients 0, 1, 2...
void RiceSamples(TBitWriter& bits, unsigned count, unsigned parameter) {
  for (unsigned i = 0; i < count; ++i) {
    bits.Unary(i % 3);
    bits.Put(i, parameter);
  }
}

// One frame of 16 samples, 8 bits, 8000 Hz, two channels in `assignment`.
std::vector<std::uint8_t> SyntheticFrame(unsigned number, unsigned assignment,
                                         const std::function<void(TBitWriter&)>& subframes) {
  std::vector<std::uint8_t> frame{0xFF, 0xF8, 0x64, static_cast<std::uint8_t>(assignment << 4 | 1 << 1),
                                  static_cast<std::uint8_t>(number), kBlock - 1};
  frame.push_back(Crc8(frame));
  TBitWriter bits;
  subframes(bits);
  bits.Align();
  frame.insert(frame.end(), bits.Bytes.begin(), bits.Bytes.end());
  std::uint16_t crc = 0;
  for (const std::uint8_t byte : frame) crc = Crc16Step(crc, byte);
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  frame.push_back(static_cast<std::uint8_t>(crc));
  return frame;
}

struct TSynthetic {
  std::vector<std::uint8_t> File;
  std::vector<std::uint64_t> Ends;  // of each frame
};

TSynthetic SyntheticStream(unsigned constant = 0x5A) {
  std::vector<std::vector<std::uint8_t>> frames;
  // Independent channels: verbatim samples, then a constant.
  frames.push_back(SyntheticFrame(0, 1, [constant](TBitWriter& bits) {
    SubframeHeader(bits, 1);
    for (unsigned i = 0; i < kBlock; ++i) bits.Put(i * 13, 8);
    SubframeHeader(bits, 0);
    bits.Put(constant, 8);
  }));
  // Right/side: the side channel (9 bits) with a fixed order-2 predictor and
  // an escaped partition of 7-bit samples; the right channel with 3 wasted
  // bits and an order-3 LPC predictor, 5-bit Rice parameters in 4
  // partitions (one escaped with 0-bit samples).
  frames.push_back(SyntheticFrame(1, 9, [](TBitWriter& bits) {
    SubframeHeader(bits, 8 + 2);
    bits.Put(0x1FF, 9);
    bits.Put(0x001, 9);
    bits.Put(0, 2);       // Rice parameters of 4 bits
    bits.Put(0, 4);       // one partition
    bits.Put(0xF, 4);     // escaped
    bits.Put(7, 5);
    bits.Put(0, 7 * (kBlock - 2));
    SubframeHeader(bits, 31 + 3, 3);
    bits.Put(0x15, 5 * 3);  // warm-up samples of 8 - 3 bits
    bits.Put(5, 4);         // coefficients of 6 bits
    bits.Put(2, 5);         // shift
    bits.Put(0x2AAA, 6 * 3);
    bits.Put(1, 2);         // Rice parameters of 5 bits
    bits.Put(2, 4);         // 4 partitions of 4 samples, the first less the 3 warm-up ones
    bits.Put(3, 5);
    RiceSamples(bits, 1, 3);
    bits.Put(0x1F, 5);      // escaped, samples of 0 bits
    bits.Put(0, 5);
    bits.Put(0, 5);
    RiceSamples(bits, 4, 0);
    bits.Put(5, 5);
    RiceSamples(bits, 4, 5);
  }));
  // Mid/side: the mid channel with a fixed order-0 predictor in 2
  // partitions, the side channel (9 bits) a constant.
  frames.push_back(SyntheticFrame(2, 10, [](TBitWriter& bits) {
    SubframeHeader(bits, 8);
    bits.Put(0, 2);
    bits.Put(1, 4);
    bits.Put(2, 4);
    RiceSamples(bits, kBlock / 2, 2);
    bits.Put(0, 4);
    RiceSamples(bits, kBlock / 2, 0);
    SubframeHeader(bits, 0);
    bits.Put(0x1AB, 9);
  }));
  // Left/side: the left channel verbatim with 1 wasted bit, the side
  // channel (9 bits) with a fixed order-4 predictor.
  frames.push_back(SyntheticFrame(3, 8, [](TBitWriter& bits) {
    SubframeHeader(bits, 1, 1);
    bits.Put(0x3FFF, 7 * 2);
    bits.Put(0, 7 * (kBlock - 2));
    SubframeHeader(bits, 8 + 4);
    bits.Put(0, 9 * 4);
    bits.Put(0, 2);
    bits.Put(0, 4);
    bits.Put(4, 4);
    RiceSamples(bits, kBlock - 4, 4);
  }));
  TSynthetic stream;
  stream.File = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0, kBlock, 0, kBlock};
  stream.File.resize(stream.File.size() + 6, 0);  // frame sizes unknown
  const std::uint64_t packed = std::uint64_t{8000} << 44 | std::uint64_t{1} << 41 | std::uint64_t{7} << 36 |
                               kBlock * frames.size();
  for (int i = 7; i >= 0; --i) stream.File.push_back(static_cast<std::uint8_t>(packed >> (8 * i)));
  stream.File.resize(stream.File.size() + 16, 0);  // MD5
  for (const std::vector<std::uint8_t>& frame : frames) {
    stream.File.insert(stream.File.end(), frame.begin(), frame.end());
    stream.Ends.push_back(stream.File.size());
  }
  return stream;
}

TEST(FlacEndTest, WalksEveryKindOfSubframeToTheEndOfTheLastFrame) {
  const TSynthetic stream = SyntheticStream();
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, stream.File, stream.File.size());
  for (std::size_t k = 0; k < stream.Ends.size(); ++k) {
    const auto outcome = FeedInPieces(*reader, Joined(WithTotalSamples(stream.File, kBlock * (k + 1)), Filler()), 1);
    EXPECT_EQ(outcome.State, TEndState::Ended) << "frame " << k;
    EXPECT_EQ(outcome.End, stream.Ends[k]) << "frame " << k;
  }
  // Bits that no subframe may have.
  struct TCase {
    const char* What;
    std::function<void(TBitWriter&)> Subframes;
  };
  const TCase broken[] = {
      {"a reserved subframe type", [](TBitWriter& bits) { SubframeHeader(bits, 2); }},
      {"a first bit set", [](TBitWriter& bits) { bits.Put(0x80, 8); }},
      {"a reserved residual coding", [](TBitWriter& bits) {
         SubframeHeader(bits, 8);
         bits.Put(2, 2);
       }},
      {"a partition order the block does not divide into", [](TBitWriter& bits) {
         SubframeHeader(bits, 8 + 1);
         bits.Put(0, 8);
         bits.Put(0, 2);
         bits.Put(5, 4);  // 32 partitions of 16 samples
       }},
      {"fewer samples in a partition than warm-up samples", [](TBitWriter& bits) {
         SubframeHeader(bits, 8 + 2);
         bits.Put(0, 16);
         bits.Put(0, 2);
         bits.Put(4, 4);  // 16 partitions of 1 sample
       }},
      {"wasted bits as many as the sample's", [](TBitWriter& bits) { SubframeHeader(bits, 0, 8); }},
  };
  for (const TCase& c : broken) {
    std::vector<std::uint8_t> file = Cut(stream.File, stream.Ends[0]);
    file = WithTotalSamples(file, 2 * kBlock);
    const std::vector<std::uint8_t> frame = SyntheticFrame(1, 1, c.Subframes);
    file.insert(file.end(), frame.begin(), frame.end());
    const auto outcome = FeedInPieces(*reader, Joined(file, Filler()), 1);
    EXPECT_EQ(outcome.State, TEndState::NotThis) << c.What;
    EXPECT_LE(outcome.FedWhenKnown, file.size()) << c.What << ": known inside the frame";
  }
}

TEST(FlacEndTest, FindsTheNextFrameRightAfterAByteThatLooksLikeTheStartOfItsSyncCode) {
  // A first frame whose CRC-16 ends in FF: the next frame's sync code
  // follows a byte that begins one too.
  unsigned constant = 0;
  while (constant < 256 && SyntheticStream(constant).File[SyntheticStream(constant).Ends[0] - 1] != 0xFF) ++constant;
  ASSERT_LT(constant, 256u);
  const TSynthetic stream = SyntheticStream(constant);
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, stream.File, stream.File.size());
}

TEST(FlacEndTest, AStreamOfUnknownLengthEndsWhereTheBytesAfterAFrameBeginNoFrame) {
  const std::vector<std::uint8_t> file = WholeSample("flac-pipe.flac");
  ASSERT_EQ(BigEndianAt(file, 21, 5) & 0xFFFFFFFFFu, 0u) << "no sample count";
  const std::vector<std::uint64_t> starts = FrameStarts(file);
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, file, file.size());
  for (std::size_t k = 1; k < starts.size(); ++k) {
    // Interrupted inside a frame or its header: every byte may be the file's.
    EXPECT_EQ(FeedInPieces(*reader, Cut(file, starts[k] + 3), 7).LastPossibleEnd, 0u) << "frame " << k;
    EXPECT_EQ(FeedInPieces(*reader, Cut(file, starts[k] - 1), 7).LastPossibleEnd, 0u) << "frame " << k;
    // Other bytes where a frame is due: the stream ended before them.
    const auto outcome = FeedInPieces(*reader, Joined(Cut(file, starts[k]), Filler()), 512);
    EXPECT_EQ(outcome.State, TEndState::Ended) << "frame " << k;
    EXPECT_EQ(outcome.End, starts[k]) << "frame " << k;
  }
  // A frame that breaks on its walk: the bytes from the broken one on cannot
  // be more of the stream, which ends after the frame before.
  const auto broken = FeedInPieces(*reader, Flipped(file, starts[3] + 40), 512);
  EXPECT_EQ(broken.State, TEndState::Ended);
  EXPECT_EQ(broken.End, starts[3]);
}

TEST(FlacEndTest, BrokenStreamsAreNotThisFormat) {
  const std::vector<std::uint8_t> file = WholeSample("flac-stereo.flac");
  const std::vector<std::uint64_t> starts = FrameStarts(file);
  ASSERT_GE(starts.size(), 6u);
  const std::uint64_t total = BigEndianAt(file, 21, 5) & 0xFFFFFFFFFu;
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
  };
  const std::vector<TCase> cases = {
      {"no fLaC", Patched(file, 3, {'D'})},
      {"a first block that is no STREAMINFO", Patched(file, 4, {0x04})},
      {"a STREAMINFO of 33 bytes", Patched(file, 7, {33})},
      {"a smallest block of 8 samples", Patched(file, 8, {0, 8})},
      {"another sample rate", Patched(file, 18, {0x0A})},
      {"another channel count", Patched(file, 20, {static_cast<std::uint8_t>(file[20] ^ 0x02)})},
      {"a byte before the first frame", Inserted(file, starts[0], {0})},
      {"a byte changed in a frame", Flipped(file, starts[2] + 50)},
      {"a frame missing", Joined(Cut(file, starts[2]), From(file, starts[3]))},
      {"a byte changed in the last frame", Flipped(file, starts.back() + (file.size() - starts.back()) / 2)},
      {"more samples than the frames hold", WithTotalSamples(file, total + 1000)},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    const auto outcome = FeedInPieces(*reader, Joined(c.Bytes, Filler(16384)), 512);
    EXPECT_EQ(outcome.State, TEndState::NotThis) << c.What;
    EXPECT_FALSE(reader->Continues(outcome.FedWhenKnown)) << c.What;
    const auto alone = FeedInPieces(*reader, c.Bytes, 512);
    EXPECT_NE(alone.State, TEndState::Ended) << c.What << ", alone";
  }
}

TEST(FlacEndTest, AStartFoundInsideAMetadataBlockIsPartOfTheFile) {
  // flac.flac: STREAMINFO, a comment block at 42, padding of 8192 bytes at 60, frames from 8256.
  const std::vector<std::uint8_t> file = WholeSample("flac.flac");
  const std::vector<std::uint8_t> jpeg = JpegLike(600);
  auto reader = Reader();
  struct TCase {
    std::uint64_t Fed;
    bool Inside;
  };
  for (const TCase& c : std::vector<TCase>{{50, true},  // the comment block
                                           {60, false},
                                           {62, false},  // the padding's header
                                           {64, true},
                                           {4096, true},
                                           {8255, true},
                                           {8256, false},  // the first frame
                                           {12288, false}}) {
    EXPECT_EQ(FeedFirst(*reader, file, c.Fed), TEndState::More) << c.Fed;
    EXPECT_EQ(reader->Covers(c.Fed, jpeg), c.Inside) << "after " << c.Fed << " bytes";
    EXPECT_EQ(reader->Continues(c.Fed), c.Inside) << "after " << c.Fed << " bytes";
    EXPECT_EQ(reader->LastPossibleEnd(), 0u) << "after " << c.Fed << " bytes";
  }
  const std::vector<std::uint8_t> followed = Joined(file, Filler());
  EXPECT_EQ(FeedFirst(*reader, followed, followed.size()), TEndState::Ended);
  EXPECT_TRUE(reader->Covers(file.size() - 1, jpeg));
  EXPECT_FALSE(reader->Covers(file.size(), jpeg));
  EXPECT_FALSE(reader->Continues(file.size()));
}

// A PICTURE block (type 6) holding `picture`, which begins `pictureAt` bytes
// into the block (42 or more), inserted after STREAMINFO.
std::vector<std::uint8_t> WithPictureBlock(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& picture,
                                           std::size_t pictureAt) {
  auto be32 = [](std::uint64_t value) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                     static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  };
  EXPECT_EQ(file.at(4) & 0x80, 0) << "STREAMINFO is not the last block";
  const std::string mime = "image/jpeg";
  const std::size_t description = pictureAt - 4 - 32 - mime.size();
  std::vector<std::uint8_t> block = Joined(be32(3), be32(mime.size()));  // the front cover
  block.insert(block.end(), mime.begin(), mime.end());
  block = Joined(block, be32(description));
  block.resize(block.size() + description, 'd');
  for (const std::uint64_t value : {64, 48, 24, 0}) block = Joined(block, be32(value));  // width, height, depth, colours
  block = Joined(Joined(block, be32(picture.size())), picture);
  const std::uint64_t length = block.size();
  const std::vector<std::uint8_t> header{6, static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
                                         static_cast<std::uint8_t>(length)};
  return Inserted(file, 42, Joined(header, block));
}

TEST(FlacEndTest, APictureBlockIsPartOfTheFile) {
  // A PICTURE block at 42 whose JPEG begins at 512 and runs over a second
  // sector boundary, then flac-stereo.flac's blocks and frames.
  const std::vector<std::uint8_t> jpeg = JpegLike(900);
  const std::vector<std::uint8_t> file = WithPictureBlock(WholeSample("flac-stereo.flac"), jpeg, 512 - 42);
  ASSERT_EQ(From(Cut(file, 512 + jpeg.size()), 512), jpeg);
  auto reader = Reader();
  ExpectEndsOnlyOnBytesThatAreNoMore(*reader, file, file.size());
  const std::uint64_t blockEnd = 512 + jpeg.size();
  for (const std::uint64_t at : {std::uint64_t{512}, std::uint64_t{1024}, blockEnd - 1, blockEnd}) {
    EXPECT_EQ(FeedFirst(*reader, file, at), TEndState::More) << at;
    EXPECT_EQ(reader->Covers(at, From(file, at)), at < blockEnd) << at;
  }
}

TEST(FlacEndTest, AnId3v1OrApeTagAfterTheLastFrameBelongsToTheFile) {
  const std::string text = "TAGSalvora";
  std::vector<std::uint8_t> id3v1(text.begin(), text.end());
  id3v1.resize(128, 0);
  // An APE tag with its header, holding one item ("Title": "Salvora").
  const std::vector<std::uint8_t> ape{
      'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0, 53, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0,
      0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 'T', 'i', 't', 'l', 'e', 0, 'S', 'a',
      'l', 'v', 'o', 'r', 'a', 'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0, 53, 0, 0,
      0, 1, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(ape.size(), 32u + 53u);
  // Its item and footer, the footer's flags saying so.
  const std::vector<std::uint8_t> withoutHeader = Patched(From(ape, 32), 21 + 23, {0});
  const std::vector<std::uint8_t> lyrics = {'L', 'Y', 'R', 'I', 'C', 'S', 'B', 'E', 'G', 'I', 'N', 'x',
                                            'L', 'Y', 'R', 'I', 'C', 'S', 'E', 'N', 'D'};
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> After;
    std::uint64_t Tags;  // bytes of After that belong to the file
    bool Known;          // known without more bytes
    bool Covers40;       // 40 bytes after the frames: inside a tag whose size is read
  };
  const std::vector<TCase> cases = {
      {"an ID3v1 tag", id3v1, 128, true, true},
      {"an APE tag", ape, ape.size(), false, true},
      {"an APE tag and an ID3v1 tag", Joined(ape, id3v1), ape.size() + 128, true, true},
      {"an APE tag without its header (its footer at 40) and an ID3v1 tag", Joined(withoutHeader, id3v1),
       withoutHeader.size() + 128, true, false},
      {"Lyrics3, which no FLAC file carries", Joined(lyrics, id3v1), 0, true, false},
      {"zeros", std::vector<std::uint8_t>(64, 0), 0, true, false},
  };
  auto reader = Reader();
  for (const char* name : {"flac-stereo.flac", "flac-pipe.flac"}) {
    const std::vector<std::uint8_t> stream = WholeSample(name);
    for (const TCase& c : cases) {
      const std::vector<std::uint8_t> file = Joined(stream, c.After);
      const std::uint64_t end = stream.size() + c.Tags;
      const auto alone = FeedInPieces(*reader, file, 7);
      EXPECT_EQ(alone.State, c.Known ? TEndState::Ended : TEndState::More) << name << ", " << c.What;
      EXPECT_EQ(c.Known ? alone.End : alone.LastPossibleEnd, c.Known ? end : 0) << name << ", " << c.What;
      const auto followed = FeedInPieces(*reader, Joined(file, Filler()), 512);
      EXPECT_EQ(followed.State, TEndState::Ended) << name << ", " << c.What << ", followed";
      EXPECT_EQ(followed.End, end) << name << ", " << c.What << ", followed";
      static_cast<void>(FeedFirst(*reader, file, stream.size() + 40));
      EXPECT_EQ(reader->Covers(stream.size() + 40, {}), c.Covers40) << name << ", " << c.What;
    }
    // An item passed over, then a footer that disagrees: a start found in
    // the item was taken for the file's, which cannot end before it.
    const std::vector<std::uint8_t> disagrees = Patched(withoutHeader, 21 + 16, {2});
    EXPECT_EQ(FeedInPieces(*reader, Joined(Joined(stream, disagrees), Filler()), 512).State, TEndState::NotThis)
        << name;
  }
}

}  // namespace
}  // namespace salvora
