// SPDX-License-Identifier: GPL-3.0-or-later
// The "gzip" end reader: gzip members walked through their DEFLATE blocks to
// their trailers; the file ends after the last whole member.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/end/CoverCases.h"
#include "tests/recovery/end/EndSamples.h"

namespace salvora {
namespace {

using test::Cut;
using test::ExpectEndsInHindsight;
using test::FeedFirst;
using test::FeedInPieces;
using test::Filler;
using test::Flipped;
using test::Joined;
using test::Patched;
using test::PieceSizes;
using test::WholeSample;

using TBytes = std::vector<std::uint8_t>;

std::unique_ptr<TEndReader> Reader() {
  auto reader = MakeEndReader("gzip");
  EXPECT_NE(reader, nullptr);
  return reader;
}

std::uint32_t Crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : data) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

void PutLe32(TBytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

/// A gzip member of `deflate`, which stands for `data`: no optional header
/// part, the system Unix.
TBytes Member(const TBytes& deflate, const std::string& data) {
  TBytes member{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  member.insert(member.end(), deflate.begin(), deflate.end());
  PutLe32(member, Crc32(data));
  PutLe32(member, static_cast<std::uint32_t>(data.size()));
  return member;
}

// DEFLATE streams written bit by bit: numbers first bit lowest, Huffman codes
// first bit highest.
class TBitWriter {
 public:
  TBitWriter& Number(std::uint32_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) Bit(value >> i & 1);
    return *this;
  }
  TBitWriter& Code(std::uint32_t code, unsigned bits) {
    for (unsigned i = bits; i > 0; --i) Bit(code >> (i - 1) & 1);
    return *this;
  }
  TBitWriter& Align() {
    while (m_Used != 0) Bit(0);
    return *this;
  }
  TBitWriter& Byte(std::uint8_t byte) { return Number(byte, 8); }
  [[nodiscard]] TBytes Bytes() const { return m_Bytes; }

  // A block of the fixed code: its header, then symbols.
  TBitWriter& FixedBlock(bool final) { return Number(final ? 1 : 0, 1).Number(1, 2); }
  TBitWriter& FixedSymbol(unsigned symbol) {
    if (symbol < 144) return Code(0x30 + symbol, 8);
    if (symbol < 256) return Code(0x190 + symbol - 144, 9);
    if (symbol < 280) return Code(symbol - 256, 7);
    return Code(0xC0 + symbol - 280, 8);
  }
  TBitWriter& FixedDistance(unsigned symbol) { return Code(symbol, 5); }
  TBitWriter& StoredBlock(bool final, const std::string& data, std::uint16_t complement) {
    Number(final ? 1 : 0, 1).Number(0, 2).Align().Number(static_cast<std::uint32_t>(data.size()), 16);
    Number(complement, 16);
    for (const char c : data) Byte(static_cast<std::uint8_t>(c));
    return *this;
  }

 private:
  void Bit(std::uint32_t bit) {
    if (m_Used == 0) m_Bytes.push_back(0);
    m_Bytes.back() = static_cast<std::uint8_t>(m_Bytes.back() | bit << m_Used);
    m_Used = (m_Used + 1) % 8;
  }

  TBytes m_Bytes;
  unsigned m_Used = 0;
};

/// The canonical codes of symbols of these code lengths.
std::vector<std::uint32_t> CanonicalCodes(const std::vector<unsigned>& lengths) {
  std::vector<std::uint32_t> count(16, 0);
  for (const unsigned length : lengths) {
    if (length != 0) ++count[length];
  }
  std::vector<std::uint32_t> next(16, 0);
  std::uint32_t code = 0;
  for (unsigned bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
  }
  return codes;
}

// A dynamic block: the header fields, the code-length code, the code lengths
// as code-length symbols (16: repeat, 17 and 18: zeros) with their extra
// values, then the data as literal/length and distance symbols.
struct TDynamicBlock {
  unsigned LiteralField = 0;   // HLIT: 257 + this many literal/length codes
  unsigned DistanceField = 0;  // HDIST: 1 + this many distance codes
  // The lengths of the code-length code, by code-length symbol.
  std::vector<unsigned> LengthCodeLengths = std::vector<unsigned>(19, 0);
  std::vector<std::pair<unsigned, unsigned>> Lengths;  // code-length symbol, extra value
  std::vector<std::pair<bool, unsigned>> Data;         // distance?, symbol (no extra bits)
};

void WriteDynamic(TBitWriter& out, const TDynamicBlock& block) {
  static const unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  out.Number(1, 1).Number(2, 2).Number(block.LiteralField, 5).Number(block.DistanceField, 5);
  unsigned sent = 4;
  for (unsigned i = 0; i < 19; ++i) {
    if (block.LengthCodeLengths[kOrder[i]] != 0) sent = std::max(sent, i + 1);
  }
  out.Number(sent - 4, 4);
  for (unsigned i = 0; i < sent; ++i) out.Number(block.LengthCodeLengths[kOrder[i]], 3);
  const std::vector<std::uint32_t> lengthCodes = CanonicalCodes(block.LengthCodeLengths);
  std::vector<unsigned> lengths;
  for (const auto& [symbol, extra] : block.Lengths) {
    out.Code(lengthCodes.at(symbol), block.LengthCodeLengths.at(symbol));
    if (symbol < 16) {
      lengths.push_back(symbol);
    } else if (symbol == 16) {
      out.Number(extra, 2);
      for (unsigned i = 0; i < 3 + extra; ++i) lengths.push_back(lengths.empty() ? 0 : lengths.back());
    } else {
      out.Number(extra, symbol == 17 ? 3 : 7);
      lengths.insert(lengths.end(), (symbol == 17 ? 3 : 11) + extra, 0);
    }
  }
  const std::size_t literals = 257 + block.LiteralField;
  lengths.resize(std::max(lengths.size(), literals), 0);
  const std::vector<unsigned> literalLengths(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(literals));
  const std::vector<unsigned> distanceLengths(lengths.begin() + static_cast<std::ptrdiff_t>(literals), lengths.end());
  const std::vector<std::uint32_t> literalCodes = CanonicalCodes(literalLengths);
  const std::vector<std::uint32_t> distanceCodes = CanonicalCodes(distanceLengths);
  for (const auto& [distance, symbol] : block.Data) {
    if (distance) {
      out.Code(distanceCodes.at(symbol), distanceLengths.at(symbol));
    } else {
      out.Code(literalCodes.at(symbol), literalLengths.at(symbol));
    }
  }
}

// Literal/length codes: 'A' 1 bit, the end of block 2 bits, length 3 (257)
// 2 bits; one distance code (1), 1 bit long, which leaves half the codes
// unused, as a code of one distance may. The code-length code: 18 (runs of
// zeros) 1 bit, lengths 1 and 2 two bits each.
TDynamicBlock OneDistanceBlock() {
  TDynamicBlock block;
  block.LiteralField = 1;
  block.DistanceField = 0;
  block.LengthCodeLengths[18] = 1;
  block.LengthCodeLengths[1] = 2;
  block.LengthCodeLengths[2] = 2;
  block.Lengths = {{18, 65 - 11}, {1, 0}, {18, 138 - 11}, {18, 52 - 11}, {2, 0}, {2, 0}, {1, 0}};
  block.Data = {{false, 'A'}, {false, 257}, {true, 0}, {false, 256}};  // "A", then 3 bytes 1 back: "AAAA"
  return block;
}

// Literals only: 'A' and the end of block, 1 bit each; no distance code at
// all. The code-length code: 0, 1, 17 and 18, 2 bits each.
TDynamicBlock LiteralsOnlyBlock() {
  TDynamicBlock block;
  block.LengthCodeLengths[0] = 2;
  block.LengthCodeLengths[1] = 2;
  block.LengthCodeLengths[17] = 2;
  block.LengthCodeLengths[18] = 2;
  block.Lengths = {{18, 65 - 11}, {1, 0}, {18, 138 - 11}, {18, 52 - 11}, {1, 0}, {0, 0}};
  block.Data = {{false, 'A'}, {false, 'A'}, {false, 256}};
  return block;
}

struct TStreamCase {
  const char* What;
  TBytes Deflate;
  std::string Data;
  bool Valid;
};

std::vector<TStreamCase> StreamCases() {
  std::vector<TStreamCase> cases;
  auto add = [&](const char* what, TBitWriter& out, const std::string& data, bool valid) {
    cases.push_back({what, out.Align().Bytes(), data, valid});
  };
  {
    TBitWriter out;
    out.FixedBlock(true).FixedSymbol('A').FixedSymbol(257).FixedDistance(0).FixedSymbol(256);
    add("fixed code: a literal and a match of 3 bytes 1 back", out, "AAAA", true);
  }
  {
    TBitWriter out;
    out.FixedBlock(true).FixedSymbol('x').FixedSymbol(285).FixedDistance(0).FixedSymbol(256);
    add("fixed code: the longest match, 258 bytes", out, "x" + std::string(258, 'x'), true);
  }
  {
    TBitWriter out;
    out.FixedBlock(true).FixedSymbol(0xFF).FixedSymbol(265).Number(1, 1).FixedDistance(4).Number(1, 1);
    out.FixedSymbol(256);
    // Too far back for the one byte before it.
    add("fixed code: a match reaching before the data", out, std::string(13, '\xFF'), false);
  }
  {
    TBitWriter out;
    out.FixedBlock(true).FixedSymbol(257).FixedDistance(0).FixedSymbol(256);
    add("fixed code: a match first", out, "", false);
  }
  {
    TBitWriter out;
    out.FixedBlock(true).FixedSymbol('A').FixedSymbol(286).FixedDistance(0).FixedSymbol(256);
    add("fixed code: length symbol 286", out, "AAAA", false);
  }
  {
    TBitWriter out;
    out.FixedBlock(true).FixedSymbol('A').FixedSymbol(257).FixedDistance(30).FixedSymbol(256);
    add("fixed code: distance symbol 30", out, "AAAA", false);
  }
  {
    TBitWriter out;
    out.StoredBlock(true, "", 0xFFFF);
    add("an empty stored block", out, "", true);
  }
  {
    TBitWriter out;
    out.StoredBlock(false, "abc", 0xFFFC).FixedBlock(true).FixedSymbol(256);
    add("a stored block, then an empty fixed block", out, "abc", true);
  }
  {
    TBitWriter out;
    out.FixedBlock(false).FixedSymbol('a').FixedSymbol(256).StoredBlock(false, "", 0xFFFF);
    out.StoredBlock(true, "bc", 0xFFFD);
    add("a fixed block, a full flush's empty stored block, a stored block", out, "abc", true);
  }
  {
    TBitWriter out;
    out.StoredBlock(true, "abc", 0xFFFD);
    add("a stored block whose NLEN is not LEN's complement", out, "abc", false);
  }
  {
    TBitWriter out;
    out.Number(1, 1).Number(3, 2).Number(0, 16);
    add("block type 3", out, "", false);
  }
  {
    TBitWriter out;
    WriteDynamic(out, OneDistanceBlock());
    add("dynamic code of one distance", out, "AAAA", true);
  }
  {
    TBitWriter out;
    WriteDynamic(out, LiteralsOnlyBlock());
    add("dynamic code without distances", out, "AA", true);
  }
  {
    TDynamicBlock block = LiteralsOnlyBlock();
    block.LiteralField = 30;  // 287 literal/length codes
    block.Lengths.push_back({18, 29 - 11});
    TBitWriter out;
    WriteDynamic(out, block);
    add("dynamic: 287 literal/length codes", out, "AA", false);
  }
  {
    TDynamicBlock block = LiteralsOnlyBlock();
    block.DistanceField = 30;  // 31 distance codes
    block.Lengths.push_back({18, 30 - 11});
    TBitWriter out;
    WriteDynamic(out, block);
    add("dynamic: 31 distance codes", out, "AA", false);
  }
  {
    TDynamicBlock block = OneDistanceBlock();
    block.LengthCodeLengths[2] = 3;  // half a code unused
    TBitWriter out;
    WriteDynamic(out, block);
    add("dynamic: a code-length code with codes unused", out, "AAAA", false);
  }
  {
    TDynamicBlock block = LiteralsOnlyBlock();
    block.LengthCodeLengths[16] = 2;  // five codes of 2 bits
    TBitWriter out;
    WriteDynamic(out, block);
    add("dynamic: an over-subscribed code-length code", out, "AA", false);
  }
  {
    TDynamicBlock block = LiteralsOnlyBlock();
    block.LengthCodeLengths = std::vector<unsigned>(19, 0);
    block.LengthCodeLengths[16] = 1;
    block.LengthCodeLengths[18] = 2;
    block.LengthCodeLengths[1] = 2;
    block.Lengths.insert(block.Lengths.begin(), {16, 0});
    TBitWriter out;
    WriteDynamic(out, block);
    add("dynamic: a repeat before any length", out, "AA", false);
  }
  {
    TDynamicBlock block = LiteralsOnlyBlock();
    block.Lengths.back() = {18, 0};  // 11 zeros where one distance length is left
    TBitWriter out;
    WriteDynamic(out, block);
    add("dynamic: zeros past the last code", out, "AA", false);
  }
  {
    TDynamicBlock block = LiteralsOnlyBlock();
    block.Lengths = {{18, 65 - 11}, {1, 0}, {18, 138 - 11}, {18, 53 - 11}, {0, 0}};
    block.Data = {{false, 'A'}};
    TBitWriter out;
    WriteDynamic(out, block);
    add("dynamic: no code for the end of the block", out, "A", false);
  }
  {
    TDynamicBlock block = OneDistanceBlock();
    block.Lengths[5] = {1, 0};  // length 3 one bit long, as 'A' is: 'A' 1, end 2, 257 1
    TBitWriter out;
    WriteDynamic(out, block);
    add("dynamic: an over-subscribed literal code", out, "AAAA", false);
  }
  return cases;
}

TEST(GzipEndTest, FollowsEveryKindOfBlock) {
  auto reader = Reader();
  for (const TStreamCase& c : StreamCases()) {
    const TBytes member = Member(c.Deflate, c.Data);
    for (const std::size_t piece : PieceSizes()) {
      const auto alone = FeedInPieces(*reader, member, piece);
      const auto followed = FeedInPieces(*reader, Joined(member, Filler()), piece);
      if (c.Valid) {
        EXPECT_EQ(alone.State, TEndState::More) << c.What << ", piece " << piece;
        EXPECT_EQ(alone.LastPossibleEnd, member.size()) << c.What << ", piece " << piece;
        EXPECT_EQ(followed.State, TEndState::Ended) << c.What << ", piece " << piece;
        EXPECT_EQ(followed.End, member.size()) << c.What << ", piece " << piece;
      } else {
        EXPECT_EQ(followed.State, TEndState::NotThis) << c.What << ", piece " << piece;
      }
    }
  }
}

TEST(GzipEndTest, TheTrailerMustGiveTheLengthOfTheDataDecoded) {
  auto reader = Reader();
  for (const TStreamCase& c : StreamCases()) {
    if (!c.Valid) continue;
    for (const std::string& wrong : {c.Data + "x", std::string()}) {
      if (wrong == c.Data) continue;
      const TBytes member = Member(c.Deflate, wrong);
      EXPECT_EQ(FeedInPieces(*reader, Joined(member, Filler()), 7).State, TEndState::NotThis) << c.What;
    }
  }
}

TEST(GzipEndTest, EndsAfterTheLastMemberOfRealFiles) {
  // gzip -9 of a named file: FNAME, one dynamic block; gzip of random bytes:
  // a stored block; gzip of one line: a fixed block; a header with every
  // optional part and a full flush (an empty stored block between two
  // dynamic ones); a tar archive through gzip -9n: two dynamic blocks.
  auto reader = Reader();
  for (const char* name : {"gzip-named.gz", "gzip-stored.gz", "gzip-fixed.gz", "gzip-header.gz", "gzip-archive.tgz"}) {
    SCOPED_TRACE(name);
    const TBytes file = WholeSample(name);
    ASSERT_FALSE(file.empty());
    ExpectEndsInHindsight(*reader, file, file.size());
    // On a disk the rest of the last sector follows: zeros, say.
    const auto padded = FeedInPieces(*reader, Joined(file, TBytes(512, 0)), 512);
    EXPECT_EQ(padded.State, TEndState::Ended);
    EXPECT_EQ(padded.End, file.size());
    EXPECT_TRUE(reader->Continues(file.size() - 1));
    EXPECT_FALSE(reader->Continues(file.size()));
  }
}

TEST(GzipEndTest, MembersThatFollowOneAnotherMakeOneFile) {
  const TBytes fixed = WholeSample("gzip-fixed.gz");
  const TBytes stored = WholeSample("gzip-stored.gz");
  const TBytes header = WholeSample("gzip-header.gz");
  const TBytes file = Joined(Joined(fixed, stored), header);
  auto reader = Reader();
  ExpectEndsInHindsight(*reader, file, file.size());
  struct TCase {
    std::uint64_t Fed;
    std::uint64_t LastPossibleEnd;
  };
  // Interrupted inside a member, the file keeps every byte: the member may be
  // whole on the medium. The end of the last member is where nothing followed it.
  for (const TCase& c : std::vector<TCase>{{fixed.size() - 1, 0},
                                           {fixed.size(), fixed.size()},
                                           {fixed.size() + 1, 0},
                                           {fixed.size() + 600, 0},
                                           {fixed.size() + stored.size(), fixed.size() + stored.size()},
                                           {file.size() - 1, 0}}) {
    EXPECT_EQ(FeedFirst(*reader, file, c.Fed), TEndState::More) << c.Fed;
    EXPECT_EQ(reader->LastPossibleEnd(), c.LastPossibleEnd) << "after " << c.Fed << " bytes";
  }
  // A start at a member's end is at a sector boundary only by chance: the
  // reader takes it for another file.
  EXPECT_EQ(FeedFirst(*reader, file, fixed.size() + stored.size()), TEndState::More);
  EXPECT_FALSE(reader->Continues(fixed.size() + stored.size()));
  // A member that breaks off ends the file with the whole ones before it.
  struct TBroken {
    const char* What;
    TBytes After;
  };
  const std::vector<TBroken> broken{
      {"a member whose trailer is wrong", Patched(header, header.size() - 1, {0x7F})},
      {"a member of another method", Patched(header, 2, {7})},
      {"a member whose data breaks", Patched(stored, 12, {0x00})},
      {"zeros", TBytes(600, 0)},
      {"half a magic number", {0x1F, 0x00}},
  };
  for (const TBroken& c : broken) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{512}, SIZE_MAX}) {
      const auto outcome = FeedInPieces(*reader, Joined(Joined(Joined(fixed, stored), c.After), Filler()), piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, fixed.size() + stored.size()) << c.What << ", piece " << piece;
    }
  }
}

TEST(GzipEndTest, WhatIsNoGzipMemberIsNotThisFormat) {
  const TBytes named = WholeSample("gzip-named.gz");
  const TBytes stored = WholeSample("gzip-stored.gz");
  const TBytes header = WholeSample("gzip-header.gz");
  TBytes endlessName{0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3};
  endlessName.resize(endlessName.size() + 70000, 'n');
  struct TCase {
    const char* What;
    TBytes Bytes;
  };
  const std::vector<TCase> cases{
      {"not the magic number", Patched(named, 1, {0x8C})},
      {"another method", Patched(named, 2, {9})},
      {"a reserved flag", Patched(named, 3, {0x28})},
      {"a name that never ends", endlessName},
      {"an extra field running into the data", Patched(header, 10, {0x00, 0x01})},
      {"a stored block's NLEN changed", Patched(stored, 13, {0x00})},
      {"a stored block that is not the last", Patched(stored, 10, {0x00})},
      {"the length in the trailer", Patched(named, named.size() - 4, {0x00})},
      {"a byte of the dynamic code changed", Flipped(named, 40)},
      {"a byte of the data changed", Flipped(named, 6000)},
      {"a byte of the archive's data changed", Flipped(WholeSample("gzip-archive.tgz"), 10000)},
      {"filler", Filler()},
  };
  auto reader = Reader();
  for (const TCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{512}, SIZE_MAX}) {
      const auto outcome = FeedInPieces(*reader, Joined(c.Bytes, Filler()), piece);
      EXPECT_EQ(outcome.State, TEndState::NotThis) << c.What << ", piece " << piece;
      EXPECT_FALSE(reader->Continues(outcome.FedWhenKnown)) << c.What;
      EXPECT_EQ(reader->LastPossibleEnd(), 0u) << c.What;
    }
  }
}

TEST(GzipEndTest, DamageThatKeepsTheCodesShapeStillEndsWhereTheFileEnds) {
  // Byte 20000 of the archive lies among the literals of its random part:
  // changed, it gives other literals of the same code lengths, the data keeps
  // its length and only the CRC-32 (which the reader does not compute) tells.
  const TBytes file = Flipped(WholeSample("gzip-archive.tgz"), 20000);
  auto reader = Reader();
  ExpectEndsInHindsight(*reader, file, file.size());
}

TEST(GzipEndTest, AStartFoundInsideStoredDataOrTheExtraFieldIsPartOfTheFile) {
  const TBytes stored = WholeSample("gzip-stored.gz");  // one stored block: its data from 15 to 12015
  const TBytes header = WholeSample("gzip-header.gz");  // a 16-byte extra field from 12 to 28
  const TBytes named = WholeSample("gzip-named.gz");
  auto reader = Reader();
  test::ExpectCovers(*reader, stored,
                     {
                         {"before the stored block's lengths are in", 10, false},
                         {"at the stored data", 15, true},
                         {"inside the stored data", 512, true},
                         {"at its last byte", 12014, true},
                         {"after it", 12015, false},
                         {"in the trailer", 12020, false},
                     });
  test::ExpectCovers(*reader, header,
                     {
                         {"at the extra field", 12, true},
                         {"at its last byte", 27, true},
                         {"after it", 28, false},
                     });
  // Huffman-coded data gives no length.
  test::ExpectCovers(*reader, named, {{"inside coded data", 512, false}, {"further inside", 4096, false}});
}

}  // namespace
}  // namespace salvora
