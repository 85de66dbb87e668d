// SPDX-License-Identifier: GPL-3.0-or-later
// The tags MP3 and FLAC files carry after their audio, read a byte at a time:
// an APE tag with its header, or its footer alone after the items (the
// footer's size counts the items and itself); a Lyrics3 tag ("LYRICSBEGIN",
// then text up to "LYRICSEND", or fields up to a 6-digit size and
// "LYRICS200"); and a 128-byte ID3v1 tag ("TAG"), always the very last. APE
// and Lyrics3 come at most once each, in either order.
//
// A tag is taken only whole and checked: an APE tag without a header is
// walked item by item (value length, flags, a printable key and its NUL) to
// a footer whose size and item count agree; a Lyrics3 v2 tag field by field
// to a size that agrees. Bytes that cannot go on to a tag end the file where
// that tag would have begun; but once an item's value or a field's data has
// been passed over (a start found in it was taken for the file's), bytes
// that break the tag break the file. The answer comes within a bounded
// number of bytes: 9 after zeros, 264 (an item's header and key) after other
// bytes that begin no tag, a tag's length (at most kMaxApeTag) after one.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "recovery/end/RecordReader.h"

namespace salvora::end {

class TAudioTags {
 public:
  static constexpr std::uint64_t kId3v1Size = 128;
  static constexpr std::uint64_t kMaxApeTag = std::uint64_t{16} << 20;

  enum class TNext {
    Byte,  // the next byte
    Skip,    // ToSkip() bytes to pass over, then the next byte
    End,     // the file ends at End()
    Broken,  // the bytes break a tag some of whose data was passed over as the file's
  };

  /// The audio ends at file offset `at`; `lyrics`: Lyrics3 tags may follow.
  void Begin(std::uint64_t at, bool lyrics) noexcept {
    m_At = at;
    m_Lyrics = lyrics;
    m_ApeSeen = false;
    m_LyricsSeen = false;
    m_InsideStart = 0;
    m_InsideEnd = 0;
    m_End = 0;
    Probe();
  }

  /// The byte at Position(); answers what comes next.
  TNext Take(std::uint8_t byte) noexcept {
    ++m_At;
    switch (m_Part) {
      case TPart::Probe:
        return OnProbeByte(byte);
      case TPart::ApeFrame:
        m_Buffer[m_Have++] = byte;
        if (m_Have < kApeFrame) return TNext::Byte;
        return m_Items > 0 ? OnApeFooter() : OnApeFrame();
      case TPart::ItemHeader:
        m_Buffer[m_Have++] = byte;
        return m_Have < 8 ? TNext::Byte : OnItemHeader();
      case TPart::ItemKey:
        return OnKeyByte(byte);
      case TPart::LyricsBegin:
        if (byte != kLyricsBegin[m_Have++]) return Refuse();
        if (m_Have < kLyricsBegin.size()) return TNext::Byte;
        m_Part = TPart::LyricsField;
        m_Have = 0;
        m_LyricsV2 = false;
        return TNext::Byte;
      case TPart::LyricsField:
        m_Buffer[m_Have++] = byte;
        return m_Have < 8 ? TNext::Byte : OnLyricsField();
      case TPart::LyricsSize:
        m_Buffer[m_Have++] = byte;
        return m_Have < 15 ? TNext::Byte : OnLyricsSize();
      case TPart::LyricsText:
        return OnLyricsText(byte);
    }
    return TNext::Byte;
  }

  /// After Skip: the bytes to pass over (Position() already lies after them).
  [[nodiscard]] std::uint64_t ToSkip() const noexcept { return m_Skip; }
  /// After End: the file's length.
  [[nodiscard]] std::uint64_t End() const noexcept { return m_End; }
  /// The offset of the byte Take() expects next.
  [[nodiscard]] std::uint64_t Position() const noexcept { return m_At; }

  /// Whether `offset` lies strictly inside the APE tag, APE item or Lyrics3
  /// field being passed over: one whose header was checked and gives its size.
  [[nodiscard]] bool Inside(std::uint64_t offset) const noexcept {
    return offset > m_InsideStart && offset < m_InsideEnd;
  }

 private:
  enum class TPart {
    Probe,        // the first bytes of a tag, or of none
    ApeFrame,     // the rest of an APE header or footer
    ItemHeader,   // an APE item's value length and flags, or the footer's "APETAGEX"
    ItemKey,      // an APE item's key up to its NUL
    LyricsBegin,  // the rest of "LYRICSBEGIN"
    LyricsField,  // a Lyrics3 v2 field's name and size, or the first bytes after "LYRICSBEGIN"
    LyricsSize,   // "nnnnnnLYRICS200" after the last v2 field
    LyricsText,   // Lyrics3 v1 text up to "LYRICSEND"
  };

  static constexpr std::size_t kApeFrame = 32;  // an APE header or footer
  static constexpr std::array<std::uint8_t, 3> kTag = {'T', 'A', 'G'};
  static constexpr std::array<std::uint8_t, 8> kApeId = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
  static constexpr std::array<std::uint8_t, 11> kLyricsBegin = {'L', 'Y', 'R', 'I', 'C', 'S',
                                                                'B', 'E', 'G', 'I', 'N'};
  static constexpr std::array<std::uint8_t, 9> kLyricsEnd = {'L', 'Y', 'R', 'I', 'C', 'S', 'E', 'N', 'D'};
  static constexpr std::array<std::uint8_t, 9> kLyrics200 = {'L', 'Y', 'R', 'I', 'C', 'S', '2', '0', '0'};
  static constexpr std::uint64_t kMaxLyrics1 = 5100;  // bytes of v1 text

  // What the bytes probed may still begin.
  static constexpr unsigned kId3v1 = 1;
  static constexpr unsigned kApe = 2;       // an APE header, or a footer of no items
  static constexpr unsigned kItem = 4;      // the first item of an APE tag without a header
  static constexpr unsigned kLyrics3 = 8;

  static bool IsDigit(std::uint8_t c) noexcept { return c >= '0' && c <= '9'; }
  static bool IsUpper(std::uint8_t c) noexcept { return c >= 'A' && c <= 'Z'; }

  // A tag may begin at Position().
  void Probe() noexcept {
    m_Part = TPart::Probe;
    m_TagStart = m_At;
    m_Have = 0;
    m_Items = 0;
    m_Passed = false;
    m_Candidates = kId3v1 | (m_ApeSeen ? 0 : kApe | kItem) | (m_Lyrics && !m_LyricsSeen ? kLyrics3 : 0);
  }

  TNext Stop(std::uint64_t end) noexcept {
    m_End = end;
    return TNext::End;
  }

  // The bytes from m_TagStart on are no tag.
  TNext Refuse() noexcept { return m_Passed ? TNext::Broken : Stop(m_TagStart); }

  TNext SkipTo(std::uint64_t end) noexcept {
    m_Skip = end - m_At;
    m_At = end;
    return m_Skip == 0 ? TNext::Byte : TNext::Skip;
  }

  TNext OnProbeByte(std::uint8_t byte) noexcept {
    const std::size_t i = m_Have;
    m_Buffer[m_Have++] = byte;
    if (i >= kTag.size() || byte != kTag[i]) m_Candidates &= ~kId3v1;
    if (byte != kApeId[i]) m_Candidates &= ~kApe;
    if (byte != kLyricsBegin[i]) m_Candidates &= ~kLyrics3;
    if (i == 3 && byte != 0) m_Candidates &= ~kItem;  // a value length below kMaxApeTag
    if (m_Candidates == 0) return Stop(m_TagStart);
    if ((m_Candidates & kId3v1) && m_Have == kTag.size()) return Stop(m_TagStart + kId3v1Size);
    if (m_Candidates == kApe && m_Have == kApeId.size()) {
      m_Part = TPart::ApeFrame;
      return TNext::Byte;
    }
    if (m_Candidates == kLyrics3 && m_Have == 4) {
      m_Part = TPart::LyricsBegin;
      return TNext::Byte;
    }
    if (m_Candidates == kItem) {
      m_Part = TPart::ItemHeader;
      return m_Have < 8 ? TNext::Byte : OnItemHeader();
    }
    return TNext::Byte;
  }

  // "APETAGEX", version, size (items and footer), item count, flags (bit 29:
  // this is the header), 8 reserved bytes.
  struct TApeFrame {
    std::uint64_t Version, Size, Items, Flags;
  };
  [[nodiscard]] TApeFrame ApeFields() const noexcept {
    return {LittleEndian(m_Buffer.data() + 8, 4), LittleEndian(m_Buffer.data() + 12, 4),
            LittleEndian(m_Buffer.data() + 16, 4), LittleEndian(m_Buffer.data() + 20, 4)};
  }

  // An APE header where a tag begins, or a footer there: a tag of no items.
  TNext OnApeFrame() noexcept {
    const TApeFrame ape = ApeFields();
    if (ape.Version != 1000 && ape.Version != 2000) return Stop(m_TagStart);
    const bool isHeader = (ape.Flags >> 29 & 1) != 0;
    if (isHeader && ape.Size >= kApeFrame && ape.Size <= kMaxApeTag && ape.Items * 11 <= ape.Size - kApeFrame) {
      m_ApeSeen = true;
      m_InsideStart = m_TagStart;
      m_InsideEnd = m_TagStart + kApeFrame + ape.Size;
      const TNext next = SkipTo(m_InsideEnd);
      Probe();
      return next;
    }
    if (!isHeader && ape.Size == kApeFrame && ape.Items == 0) {
      m_ApeSeen = true;
      Probe();
      return TNext::Byte;
    }
    return Stop(m_TagStart);
  }

  // The footer after the items of a tag without a header.
  TNext OnApeFooter() noexcept {
    const TApeFrame ape = ApeFields();
    const bool agrees = (ape.Version == 1000 || ape.Version == 2000) && (ape.Flags >> 29 & 5) == 0 &&
                        ape.Size == m_At - m_TagStart && ape.Items == m_Items;
    if (!agrees) return Refuse();
    m_ApeSeen = true;
    Probe();
    return TNext::Byte;
  }

  // An item's value length and flags (read-only, and a type other than 3),
  // or after an item the footer's "APETAGEX".
  TNext OnItemHeader() noexcept {
    if (m_Items > 0 && std::equal(kApeId.begin(), kApeId.end(), m_Buffer.begin())) {
      m_Part = TPart::ApeFrame;
      return TNext::Byte;
    }
    const std::uint64_t length = LittleEndian(m_Buffer.data(), 4);
    const std::uint64_t flags = LittleEndian(m_Buffer.data() + 4, 4);
    m_ItemStart = m_At - 8;
    // The item with a key of 2 letters and the footer must fit in the largest tag.
    if (flags > 7 || flags >> 1 == 3 || m_ItemStart + 11 + length + kApeFrame - m_TagStart > kMaxApeTag) {
      return Refuse();
    }
    m_ItemLength = length;
    m_KeyLength = 0;
    m_Part = TPart::ItemKey;
    return TNext::Byte;
  }

  TNext OnKeyByte(std::uint8_t byte) noexcept {
    if (byte != 0) {
      if (byte < 0x20 || byte > 0x7E || ++m_KeyLength > 255) return Refuse();
      return TNext::Byte;
    }
    if (m_KeyLength < 2) return Refuse();
    ++m_Items;
    m_Passed = m_Passed || m_ItemLength > 0;
    m_InsideStart = m_ItemStart;
    m_InsideEnd = m_At + m_ItemLength;
    m_Part = TPart::ItemHeader;
    m_Have = 0;
    return SkipTo(m_InsideEnd);
  }

  // Eight bytes after "LYRICSBEGIN" or after a v2 field.
  TNext OnLyricsField() noexcept {
    const std::uint8_t* b = m_Buffer.data();
    bool size5 = true;
    for (std::size_t i = 3; i < 8; ++i) size5 = size5 && IsDigit(b[i]);
    if (IsUpper(b[0]) && IsUpper(b[1]) && IsUpper(b[2]) && size5) {
      // A v2 field: a name of 3 letters, the data's size in 5 digits, the data.
      std::uint64_t size = 0;
      for (std::size_t i = 3; i < 8; ++i) size = size * 10 + (b[i] - '0');
      m_LyricsV2 = true;
      m_Passed = m_Passed || size > 0;
      m_InsideStart = m_At - 8;
      m_InsideEnd = m_At + size;
      m_Have = 0;
      return SkipTo(m_InsideEnd);
    }
    if (m_LyricsV2) {
      // After the last field: the tag's size in 6 digits, then "LYRICS200".
      for (std::size_t i = 0; i < 6; ++i) {
        if (!IsDigit(b[i])) return Refuse();
      }
      if (b[6] != 'L' || b[7] != 'Y') return Refuse();
      m_Part = TPart::LyricsSize;
      return TNext::Byte;
    }
    // No field first: v1 text, of which these are the first bytes.
    m_Part = TPart::LyricsText;
    m_Text = 0;
    m_Matched = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      const TNext next = OnLyricsText(b[i]);
      if (next != TNext::Byte || m_Part != TPart::LyricsText) return Refuse();
    }
    return TNext::Byte;
  }

  // The size counts the tag from "LYRICSBEGIN" up to its own 6 digits.
  TNext OnLyricsSize() noexcept {
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < 6; ++i) {
      if (!IsDigit(m_Buffer[i])) return Refuse();
      size = size * 10 + (m_Buffer[i] - '0');
    }
    if (!std::equal(kLyrics200.begin(), kLyrics200.end(), m_Buffer.begin() + 6) || size != m_At - 15 - m_TagStart) {
      return Refuse();
    }
    m_LyricsSeen = true;
    Probe();
    return TNext::Byte;
  }

  // A byte of v1 text: anything but 0, up to "LYRICSEND".
  TNext OnLyricsText(std::uint8_t byte) noexcept {
    if (byte == 0 || ++m_Text > kMaxLyrics1 + kLyricsEnd.size()) return Refuse();
    if (byte == kLyricsEnd[m_Matched]) {
      ++m_Matched;
    } else {
      m_Matched = byte == kLyricsEnd[0] ? 1 : 0;  // no later letter of it is an 'L'
    }
    if (m_Matched < kLyricsEnd.size()) return TNext::Byte;
    m_LyricsSeen = true;
    Probe();
    return TNext::Byte;
  }

  TPart m_Part = TPart::Probe;
  std::array<std::uint8_t, kApeFrame> m_Buffer{};
  std::size_t m_Have = 0;
  unsigned m_Candidates = 0;
  bool m_Lyrics = false;
  bool m_ApeSeen = false;
  bool m_LyricsSeen = false;
  bool m_LyricsV2 = false;
  bool m_Passed = false;  // data of the tag read now was passed over
  std::uint64_t m_At = 0;        // the offset of the next byte
  std::uint64_t m_TagStart = 0;  // where the tag being read begins
  std::uint64_t m_Skip = 0;
  std::uint64_t m_End = 0;
  std::uint64_t m_InsideStart = 0;  // the tag, item or field passed over
  std::uint64_t m_InsideEnd = 0;
  std::uint64_t m_Items = 0;        // of an APE tag without a header, walked so far
  std::uint64_t m_ItemStart = 0;
  std::uint64_t m_ItemLength = 0;
  std::size_t m_KeyLength = 0;
  std::uint64_t m_Text = 0;         // bytes of v1 text
  std::size_t m_Matched = 0;        // of "LYRICSEND"
};

}  // namespace salvora::end
