// SPDX-License-Identifier: GPL-3.0-or-later
// Gzip: members, each a header (ID1 ID2, method 8, flags, time, extra flags,
// system, then the optional extra field, name, comment and header CRC the
// flags announce), a DEFLATE stream and an 8-byte trailer (the CRC-32 and
// the length of the data, modulo 2^32).
//
// The DEFLATE stream is walked block by block to its final block without
// producing any output: stored blocks by their LEN (checked against NLEN),
// Huffman blocks (the fixed code, or the code a dynamic block describes) by
// decoding every literal, length and distance with its extra bits. The
// length of the data so decoded must be that of the trailer, and no distance
// may reach back before the data's start.
//
// Members that follow one another belong to one file (gzip -d writes out
// their data one after the other), so the file ends after the last whole
// member, known when the bytes after it are no member, or in hindsight. A
// member found at a sector boundary, the only place another file can begin,
// is taken for the next file: two .gz files stored one after the other are
// far more common than a file of several members. Bytes after a whole member
// that cannot be one end the file with the whole one.
#include <array>
#include <cstddef>
#include <cstdint>

#include "recovery/end/Readers.h"

namespace salvora::end {
namespace {

constexpr std::uint8_t kFlagHeaderCrc = 0x02;
constexpr std::uint8_t kFlagExtra = 0x04;
constexpr std::uint8_t kFlagName = 0x08;
constexpr std::uint8_t kFlagComment = 0x10;
constexpr std::uint8_t kFlagsReserved = 0xE0;
constexpr std::size_t kFixedHeader = 10;
constexpr std::size_t kTrailer = 8;
constexpr std::uint64_t kMaxText = 65536;  // bytes of a name or comment, its NUL included

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kFastBits = 9;  // codes this long or shorter are found with one look-up
constexpr std::size_t kLiteralCodes = 288;
constexpr std::size_t kDistanceCodes = 32;
constexpr std::size_t kLengthCodes = 19;  // of the code that codes the code lengths

// Lengths 3 to 258 of symbols 257 to 285, and distances 1 to 32768 of symbols 0 to 29.
constexpr std::array<std::uint16_t, 29> kLengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase{1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                      33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code-length code.
constexpr std::array<std::uint8_t, kLengthCodes> kLengthOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

/// A canonical Huffman code: how many codes each length has, the symbols in
/// code order, and a table for the codes of up to kFastBits bits.
struct THuffman {
  std::array<std::uint16_t, kMaxCodeBits + 1> Count{};
  std::array<std::uint16_t, kLiteralCodes> Symbol{};
  std::array<std::uint16_t, std::size_t{1} << kFastBits> Fast{};  // length << 9 | symbol; 0: longer code
};

enum class TCodeKind { CodeLengths, Literals, Distances };

/// Builds the code of the symbols' `lengths` (0: the symbol has no code).
/// False when the lengths are over-subscribed, or leave codes unused (but a
/// literal or distance code of a single 1-bit code, or a distance code of
/// none, which a block of literals only may have).
bool Build(THuffman& code, const std::uint8_t* lengths, std::size_t count, TCodeKind kind) {
  code.Count.fill(0);
  for (std::size_t i = 0; i < count; ++i) ++code.Count[lengths[i]];
  code.Count[0] = 0;
  int left = 1;
  unsigned longest = 0;
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
    left = left * 2 - code.Count[bits];
    if (left < 0) return false;
    if (code.Count[bits] != 0) longest = bits;
  }
  if (longest == 0 && kind != TCodeKind::Distances) return false;
  if (left > 0 && longest > 1 && kind != TCodeKind::CodeLengths) return false;
  if (left > 0 && kind == TCodeKind::CodeLengths) return false;
  std::array<std::uint16_t, kMaxCodeBits + 2> offset{};
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
    offset[bits + 1] = static_cast<std::uint16_t>(offset[bits] + code.Count[bits]);
  }
  for (std::size_t symbol = 0; symbol < count; ++symbol) {
    if (lengths[symbol] != 0) code.Symbol[offset[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
  }
  // Codes are sent first bit first: the table is indexed by the bits reversed.
  code.Fast.fill(0);
  unsigned next = 0;
  std::size_t index = 0;
  for (unsigned bits = 1; bits <= kFastBits; ++bits) {
    for (unsigned i = 0; i < code.Count[bits]; ++i, ++next) {
      unsigned reversed = 0;
      for (unsigned bit = 0; bit < bits; ++bit) reversed |= (next >> bit & 1) << (bits - 1 - bit);
      const auto entry = static_cast<std::uint16_t>(bits << 9 | code.Symbol[index++]);
      for (unsigned at = reversed; at < code.Fast.size(); at += 1u << bits) code.Fast[at] = entry;
    }
    next <<= 1;
  }
  return true;
}

constexpr int kNeedMore = -1;
constexpr int kInvalid = -2;

class TGzipEndReader final : public TEndReader {
 public:
  void Reset() override {
    m_State = TEndState::More;
    m_End = 0;
    m_Bits = 0;
    m_BitCount = 0;
    m_Taken = 0;
    m_Members = 0;
    m_LastMemberEnd = 0;
    m_BrokenAt = 0;
    StartMember();
  }

  TEndState Feed(const std::uint8_t* data, std::size_t size) override {
    std::size_t i = 0;
    while (m_State == TEndState::More) {
      if (m_Skip > 0) {
        // Stored data or an extra field: whole bytes, passed over.
        while (m_Skip > 0 && m_BitCount >= 8) {
          Drop(8);
          --m_Skip;
        }
        const std::uint64_t passed = m_Skip < size - i ? m_Skip : size - i;
        i += static_cast<std::size_t>(passed);
        m_Taken += passed;
        m_Skip -= passed;
        if (m_Skip > 0) break;
        AfterSkip();
        continue;
      }
      while (m_BitCount <= 56 && i < size) {
        m_Bits |= std::uint64_t{data[i++]} << m_BitCount;
        m_BitCount += 8;
        ++m_Taken;
      }
      if (!Step()) break;  // more bits wanted than the bytes fed
    }
    return m_State;
  }

  [[nodiscard]] std::uint64_t End() const override { return m_End; }

  // Inside stored data or an extra field, whose length was given (NLEN
  // checks a stored block's): a start there is content (a .tar of .gz files,
  // stored because they do not compress). Huffman-coded data gives no length.
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    if (m_State == TEndState::Ended) return offset < m_End;
    return m_State == TEndState::More && m_Skip > 0 && offset < m_Taken + m_Skip;
  }
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Covers(offset, {}); }

  // The first member broke in its data: it ends where it broke.
  [[nodiscard]] std::uint64_t BrokenEnd() const override {
    return m_State == TEndState::NotThis ? m_BrokenAt : 0;
  }

  // Bytes after a whole member that cannot begin another end the file at
  // once (Feed() says Ended): while More every byte fed may be more of it,
  // the end of the last member only when nothing came after it.
  [[nodiscard]] std::uint64_t LastPossibleEnd() const override {
    return m_State == TEndState::More && m_Members > 0 && m_Taken == m_LastMemberEnd ? m_LastMemberEnd : 0;
  }

 private:
  enum class TPhase {
    Header,             // the 10 fixed bytes
    ExtraLength,        // XLEN
    Name,               // up to its NUL
    Comment,            // up to its NUL
    HeaderCrc,          // 2 bytes
    BlockHeader,        // BFINAL, BTYPE
    StoredLengths,      // LEN, NLEN
    DynamicCounts,      // HLIT, HDIST, HCLEN
    LengthCodeLengths,  // 3 bits each
    CodeLengths,        // of the literal and distance codes
    Literal,            // a literal, the end of the block, or a length
    Distance,           // the distance after a length
    Trailer,            // CRC-32, ISIZE
  };

  void StartMember() {
    m_InBlocks = false;
    m_Phase = TPhase::Header;
    m_Skip = 0;
    m_SkippingExtra = false;
    m_ByteIndex = 0;
    m_Flags = 0;
    m_Final = false;
    m_Out = 0;
    m_Length = 0;
    m_FixedTables = false;
  }

  [[nodiscard]] std::uint64_t BytePosition() const noexcept { return m_Taken - m_BitCount / 8; }

  void Drop(unsigned bits) noexcept {
    m_Bits >>= bits;
    m_BitCount -= bits;
  }

  [[nodiscard]] std::uint64_t Peek(unsigned bits) const noexcept { return m_Bits & ((std::uint64_t{1} << bits) - 1); }

  /// The bytes do not go on as a member: the file ends after the last whole
  /// one, or is none at all.
  void Fail() {
    if (m_Members > 0) {
      EndAt(m_LastMemberEnd);
    } else {
      if (m_InBlocks) m_BrokenAt = BytePosition();
      m_State = TEndState::NotThis;
    }
  }

  void EndAt(std::uint64_t end) {
    m_End = end;
    m_State = TEndState::Ended;
  }

  /// Passes over `bytes` whole bytes of the extra field or of a stored block.
  void SkipBytes(std::uint64_t bytes, bool extraField) {
    m_SkippingExtra = extraField;
    m_Skip = bytes;
    if (bytes == 0) AfterSkip();
  }

  void AfterSkip() {
    if (m_SkippingExtra) {
      AfterExtra();
    } else {
      AfterBlock();
    }
  }

  /// One step of the walk with the bits buffered; false when it needs more.
  bool Step() {
    switch (m_Phase) {
      case TPhase::Header:
      case TPhase::ExtraLength:
      case TPhase::Name:
      case TPhase::Comment:
      case TPhase::HeaderCrc:
      case TPhase::Trailer:
        if (m_BitCount < 8) return false;
        {
          const auto byte = static_cast<std::uint8_t>(Peek(8));
          Drop(8);
          OnByte(byte);
        }
        return true;
      case TPhase::BlockHeader:
        return OnBlockHeader();
      case TPhase::StoredLengths:
        return OnStoredLengths();
      case TPhase::DynamicCounts:
        return OnDynamicCounts();
      case TPhase::LengthCodeLengths:
        return OnLengthCodeLength();
      case TPhase::CodeLengths:
        return OnCodeLength();
      case TPhase::Literal:
        return OnLiteral();
      case TPhase::Distance:
        return OnDistance();
    }
    return false;
  }

  // The header and the trailer, a byte at a time.
  void OnByte(std::uint8_t byte) {
    switch (m_Phase) {
      case TPhase::Header:
        OnHeaderByte(byte);
        return;
      case TPhase::ExtraLength:
        m_Count |= std::uint64_t{byte} << (8 * m_ByteIndex);
        if (++m_ByteIndex == 2) SkipBytes(m_Count, true);
        return;
      case TPhase::Name:
      case TPhase::Comment:
        if (byte == 0) {
          if (m_Phase == TPhase::Name) {
            AfterName();
          } else {
            AfterComment();
          }
        } else if (++m_Count >= kMaxText) {
          Fail();
        }
        return;
      case TPhase::HeaderCrc:
        if (++m_ByteIndex == 2) StartBlocks();
        return;
      case TPhase::Trailer:
        OnTrailerByte(byte);
        return;
      default:
        return;
    }
  }

  void OnHeaderByte(std::uint8_t byte) {
    const bool ok = m_ByteIndex == 0   ? byte == 0x1F
                    : m_ByteIndex == 1 ? byte == 0x8B
                    : m_ByteIndex == 2 ? byte == 8  // deflate
                    : m_ByteIndex == 3 ? (byte & kFlagsReserved) == 0
                                       : true;  // time, extra flags, system
    if (!ok) {
      Fail();
      return;
    }
    if (m_ByteIndex == 3) m_Flags = byte;
    if (++m_ByteIndex < kFixedHeader) return;
    if ((m_Flags & kFlagExtra) != 0) {
      m_Phase = TPhase::ExtraLength;
      m_ByteIndex = 0;
      m_Count = 0;
      return;
    }
    AfterExtra();
  }

  // The optional parts of the header, in their order.
  void AfterExtra() {
    if ((m_Flags & kFlagName) != 0) {
      m_Phase = TPhase::Name;
      m_Count = 0;
      return;
    }
    AfterName();
  }
  void AfterName() {
    if ((m_Flags & kFlagComment) != 0) {
      m_Phase = TPhase::Comment;
      m_Count = 0;
      return;
    }
    AfterComment();
  }
  void AfterComment() {
    if ((m_Flags & kFlagHeaderCrc) != 0) {
      m_Phase = TPhase::HeaderCrc;
      m_ByteIndex = 0;
      return;
    }
    StartBlocks();
  }
  void StartBlocks() {
    m_InBlocks = true;
    m_Phase = TPhase::BlockHeader;
    m_ByteIndex = 0;
    m_Count = 0;
  }

  void OnTrailerByte(std::uint8_t byte) {
    if (m_ByteIndex >= 4) m_Count |= std::uint64_t{byte} << (8 * (m_ByteIndex - 4));
    if (++m_ByteIndex < kTrailer) return;
    if (m_Count != (m_Out & 0xFFFFFFFF)) {
      Fail();  // not the length of the data decoded
      return;
    }
    ++m_Members;
    m_LastMemberEnd = BytePosition();
    StartMember();
  }

  /// After a block: the next one, or the trailer after the final one.
  void AfterBlock() {
    if (!m_Final) {
      m_Phase = TPhase::BlockHeader;
      return;
    }
    Drop(m_BitCount % 8);  // the final block's last byte is padded
    m_Phase = TPhase::Trailer;
    m_ByteIndex = 0;
    m_Count = 0;
  }

  bool OnBlockHeader() {
    if (m_BitCount < 3) return false;
    m_Final = Peek(1) != 0;
    const auto type = static_cast<unsigned>(m_Bits >> 1 & 3);
    Drop(3);
    switch (type) {
      case 0:
        Drop(m_BitCount % 8);
        m_Phase = TPhase::StoredLengths;
        return true;
      case 1:
        if (!m_FixedTables) BuildFixedTables();
        m_Phase = TPhase::Literal;
        m_BlockSymbols = 0;
        m_RunSymbol = -1;
        return true;
      case 2:
        m_FixedTables = false;
        m_Phase = TPhase::DynamicCounts;
        return true;
      default:
        Fail();  // type 3 is reserved
        return true;
    }
  }

  bool OnStoredLengths() {
    if (m_BitCount < 32) return false;
    const auto length = static_cast<std::uint16_t>(Peek(16));
    const auto complement = static_cast<std::uint16_t>(m_Bits >> 16 & 0xFFFF);
    Drop(32);
    if (static_cast<std::uint16_t>(~complement) != length) {
      Fail();
      return true;
    }
    m_Out += length;
    SkipBytes(length, false);
    return true;
  }

  void BuildFixedTables() {
    std::array<std::uint8_t, kLiteralCodes> lengths{};
    for (std::size_t i = 0; i < kLiteralCodes; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    Build(m_Literals, lengths.data(), kLiteralCodes, TCodeKind::Literals);
    lengths.fill(5);
    Build(m_Distances, lengths.data(), kDistanceCodes, TCodeKind::Distances);
    m_FixedTables = true;
  }

  // HLIT, HDIST, HCLEN: the counts of literal, distance and code-length codes.
  bool OnDynamicCounts() {
    if (m_BitCount < 14) return false;
    m_LiteralCount = 257 + static_cast<std::size_t>(Peek(5));
    m_DistanceCount = 1 + static_cast<std::size_t>(m_Bits >> 5 & 0x1F);
    m_LengthCodeCount = 4 + static_cast<std::size_t>(m_Bits >> 10 & 0xF);
    Drop(14);
    if (m_LiteralCount > 286 || m_DistanceCount > 30) {
      Fail();
      return true;
    }
    m_Lengths.fill(0);
    m_Count = 0;
    m_Phase = TPhase::LengthCodeLengths;
    return true;
  }

  bool OnLengthCodeLength() {
    if (m_BitCount < 3) return false;
    m_Lengths[kLengthOrder[m_Count]] = static_cast<std::uint8_t>(Peek(3));
    Drop(3);
    if (++m_Count < m_LengthCodeCount) return true;
    if (!Build(m_CodeLengths, m_Lengths.data(), kLengthCodes, TCodeKind::CodeLengths)) {
      Fail();
      return true;
    }
    m_Lengths.fill(0);
    m_Count = 0;
    m_Phase = TPhase::CodeLengths;
    return true;
  }

  // A code length, or a run of them: 16 repeats the last 3 to 6 times, 17
  // and 18 give 3 to 10 and 11 to 138 zeros.
  bool OnCodeLength() {
    unsigned used = 0;
    const int symbol = Decode(m_CodeLengths, used);
    if (symbol == kNeedMore) return false;
    if (symbol == kInvalid) {
      Fail();
      return true;
    }
    const std::size_t total = m_LiteralCount + m_DistanceCount;
    if (symbol < 16) {
      Drop(used);
      m_Lengths[m_Count++] = static_cast<std::uint8_t>(symbol);
    } else {
      const unsigned extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
      if (m_BitCount < used + extra) return false;
      const auto value = static_cast<std::size_t>(m_Bits >> used & ((1u << extra) - 1));
      Drop(used + extra);
      const std::size_t repeat = symbol == 16 ? 3 + value : symbol == 17 ? 3 + value : 11 + value;
      if ((symbol == 16 && m_Count == 0) || repeat > total - m_Count) {
        Fail();
        return true;
      }
      const std::uint8_t length = symbol == 16 ? m_Lengths[m_Count - 1] : 0;
      for (std::size_t i = 0; i < repeat; ++i) m_Lengths[m_Count++] = length;
    }
    if (m_Count < total) return true;
    // The end of block must have a code.
    if (m_Lengths[256] == 0 || !Build(m_Literals, m_Lengths.data(), m_LiteralCount, TCodeKind::Literals) ||
        !Build(m_Distances, m_Lengths.data() + m_LiteralCount, m_DistanceCount, TCodeKind::Distances)) {
      Fail();
      return true;
    }
    m_Phase = TPhase::Literal;
    m_BlockSymbols = 0;
    m_RunSymbol = -1;
    return true;
  }

  bool OnLiteral() {
    unsigned used = 0;
    const int symbol = Decode(m_Literals, used);
    if (symbol == kNeedMore) return false;
    if (symbol == kInvalid || symbol > 285) {
      Fail();
      return true;
    }
    if (symbol != 256 && ++m_BlockSymbols > kMaxBlockSymbols) {
      Fail();  // no encoder writes a block this long: these bytes are no DEFLATE data
      return true;
    }
    // One symbol again and again: zlib's blocks hold 32 Ki symbols at most,
    // and the encoders of longer blocks code a run as matches of the longest
    // length, hundreds of which fill a block. Zeros decode so forever.
    if (symbol != 256) {
      if (symbol == m_RunSymbol) {
        if (++m_RunLength > kMaxSymbolRun) {
          Fail();
          return true;
        }
      } else {
        m_RunSymbol = symbol;
        m_RunLength = 1;
      }
    }
    if (symbol < 256) {
      Drop(used);
      ++m_Out;
      return true;
    }
    if (symbol == 256) {
      Drop(used);
      AfterBlock();
      return true;
    }
    const unsigned extra = kLengthExtra[static_cast<std::size_t>(symbol - 257)];
    if (m_BitCount < used + extra) return false;
    m_Length = kLengthBase[static_cast<std::size_t>(symbol - 257)] + (m_Bits >> used & ((1u << extra) - 1));
    Drop(used + extra);
    m_Phase = TPhase::Distance;
    return true;
  }

  bool OnDistance() {
    unsigned used = 0;
    const int symbol = Decode(m_Distances, used);
    if (symbol == kNeedMore) return false;
    if (symbol == kInvalid || symbol >= 30) {
      Fail();
      return true;
    }
    const unsigned extra = kDistanceExtra[static_cast<std::size_t>(symbol)];
    if (m_BitCount < used + extra) return false;
    const std::uint64_t distance =
        kDistanceBase[static_cast<std::size_t>(symbol)] + (m_Bits >> used & ((std::uint64_t{1} << extra) - 1));
    Drop(used + extra);
    if (distance > m_Out) {
      Fail();  // before the first byte of the data
      return true;
    }
    m_Out += m_Length;
    m_Phase = TPhase::Literal;
    return true;
  }

  /// The symbol whose code the buffered bits begin with, and the code's
  /// length in `used`; kNeedMore when the bits end first, kInvalid when no
  /// code of the longest length matches.
  [[nodiscard]] int Decode(const THuffman& code, unsigned& used) const {
    const std::uint16_t fast = code.Fast[static_cast<std::size_t>(Peek(kFastBits))];
    if (fast != 0 && (fast >> 9) <= m_BitCount) {
      used = fast >> 9;
      return fast & 0x1FF;
    }
    std::uint64_t bits = m_Bits;
    int value = 0;
    int first = 0;
    int index = 0;
    for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
      if (length > m_BitCount) return kNeedMore;
      value |= static_cast<int>(bits & 1);
      bits >>= 1;
      const int count = code.Count[length];
      if (value - count < first) {
        used = length;
        return code.Symbol[static_cast<std::size_t>(index + value - first)];
      }
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    return kInvalid;
  }

  TEndState m_State = TEndState::More;
  std::uint64_t m_End = 0;
  // Bits taken from the bytes fed, first bit lowest.
  std::uint64_t m_Bits = 0;
  unsigned m_BitCount = 0;
  std::uint64_t m_Taken = 0;     // bytes of the file buffered or passed over
  std::uint64_t m_Skip = 0;      // whole bytes still to pass over
  bool m_SkippingExtra = false;  // of the extra field, else of a stored block
  // The member being read.
  TPhase m_Phase = TPhase::Header;
  std::size_t m_ByteIndex = 0;  // in the fixed header, XLEN, the header CRC or the trailer
  std::uint64_t m_Count = 0;    // XLEN, a name's length, code lengths read, ISIZE
  std::uint8_t m_Flags = 0;
  bool m_Final = false;        // the block being read is the last
  std::uint64_t m_Out = 0;     // bytes of data the blocks so far stand for
  std::uint64_t m_Length = 0;  // of the match whose distance comes next
  bool m_FixedTables = false;  // m_Literals and m_Distances hold the fixed codes
  std::size_t m_LiteralCount = 0;
  std::size_t m_DistanceCount = 0;
  std::size_t m_LengthCodeCount = 0;
  std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> m_Lengths{};
  THuffman m_CodeLengths;
  THuffman m_Literals;
  THuffman m_Distances;
  // The members read.
  std::uint64_t m_Members = 0;
  std::uint64_t m_LastMemberEnd = 0;
  // The first member's data broke: where (its header and the data before are the file's).
  bool m_InBlocks = false;
  std::uint64_t m_BrokenAt = 0;
  // Literals and lengths of the Huffman-coded block being decoded. zlib
  // writes at most 32 Ki a block, zopfli splits its input in blocks of 1 MB:
  // a block of more is no encoder's (zeros decode as one literal forever).
  std::uint64_t m_BlockSymbols = 0;
  // The literal or length the block repeats last, and how many times in a row.
  int m_RunSymbol = -1;
  std::uint64_t m_RunLength = 0;
  static constexpr std::uint64_t kMaxSymbolRun = std::uint64_t{64} << 10;
  static constexpr std::uint64_t kMaxBlockSymbols = std::uint64_t{2} << 20;
};

}  // namespace

std::unique_ptr<TEndReader> MakeGzipEndReader() {
  auto reader = std::make_unique<TGzipEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
