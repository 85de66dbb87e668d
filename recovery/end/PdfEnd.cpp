// SPDX-License-Identifier: GPL-3.0-or-later
// PDF: a file ends after its last "%%EOF" marker and that marker's end of
// line. A file saved with incremental updates has one marker per update, and
// a linearized file one more after its first-page section, so the end is
// known only in hindsight: once the bytes after a marker's line cannot begin
// an update (an object "N G obj", "xref", "trailer", "startxref" or a comment,
// after white space).
//
// The reader also follows the objects' streams: a stream whose dictionary
// gives its /Length directly is passed over whole (a "%%EOF" inside it is
// data), and a start found inside its data is part of the file (a JPEG of a
// DCTDecode image, say). A stream whose /Length is an indirect reference, or
// whose dictionary cannot be read, is scanned for "endstream".
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recovery/end/Readers.h"

namespace salvora::end {
namespace {

constexpr std::array<std::uint8_t, 5> kMarker{'%', '%', 'E', 'O', 'F'};
constexpr std::size_t kMaxDictionary = 2048;  // bytes kept from "obj" to "stream"
constexpr std::uint64_t kMaxStream = std::uint64_t{1} << 40;
constexpr int kMaxDepth = 32;

bool IsWhite(std::uint8_t byte) {
  return byte == 0 || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}
bool IsDelimiter(std::uint8_t byte) {
  return byte == '(' || byte == ')' || byte == '<' || byte == '>' || byte == '[' || byte == ']' || byte == '{' ||
         byte == '}' || byte == '/' || byte == '%';
}
bool IsRegular(std::uint8_t byte) { return !IsWhite(byte) && !IsDelimiter(byte); }
bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool IsHexDigit(std::uint8_t byte) {
  return IsDigit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}
// White space between the tokens of an update; a zero byte is none here.
bool IsLineWhite(std::uint8_t byte) { return byte != 0 && IsWhite(byte); }
// Bytes no text holds.
bool IsBinary(std::uint8_t byte) { return (byte < 0x20 && !IsLineWhite(byte)) || byte >= 0x7F; }

/// Reads a stream's dictionary, as it stands between "obj" and "stream", for
/// its /Length. The parser takes every kind of object a dictionary may hold;
/// anything else leaves the length unknown.
class TDictionaryParser {
 public:
  TDictionaryParser(const std::uint8_t* bytes, std::size_t size) : m_Bytes(bytes), m_Size(size) {}

  /// The direct /Length of the dictionary, or -1 when it is not known.
  [[nodiscard]] std::int64_t Length() {
    SkipWhite();
    if (!Dictionary(0)) return -1;
    SkipWhite();
    if (m_At != m_Size || !m_HasLength) return -1;
    return m_Length;
  }

 private:
  struct TValue {
    bool Integer = false;  // a plain non-negative integer, no reference
    std::int64_t Number = 0;
  };

  [[nodiscard]] bool At(char c, std::size_t ahead = 0) const {
    return m_At + ahead < m_Size && m_Bytes[m_At + ahead] == static_cast<std::uint8_t>(c);
  }

  void SkipWhite() {
    while (m_At < m_Size) {
      if (IsWhite(m_Bytes[m_At])) {
        ++m_At;
      } else if (m_Bytes[m_At] == '%') {
        while (m_At < m_Size && m_Bytes[m_At] != '\r' && m_Bytes[m_At] != '\n') ++m_At;
      } else {
        break;
      }
    }
  }

  // "<<" at the current byte, then keys and values to ">>".
  bool Dictionary(int depth) {
    if (depth > kMaxDepth || !At('<') || !At('<', 1)) return false;
    m_At += 2;
    for (;;) {
      SkipWhite();
      if (At('>') && At('>', 1)) {
        m_At += 2;
        return true;
      }
      if (!At('/')) return false;
      const std::size_t key = ++m_At;
      while (m_At < m_Size && IsRegular(m_Bytes[m_At])) ++m_At;
      const std::string_view name(reinterpret_cast<const char*>(m_Bytes + key), m_At - key);
      TValue value;
      if (!Object(depth + 1, value)) return false;
      if (depth == 0 && name == "Length") {
        m_HasLength = value.Integer;
        m_Length = value.Number;
        if (!value.Integer) return false;  // an indirect length, or no number
      }
    }
  }

  bool Object(int depth, TValue& value) {
    SkipWhite();
    if (m_At >= m_Size || depth > kMaxDepth) return false;
    const std::uint8_t first = m_Bytes[m_At];
    if (first == '<') return At('<', 1) ? Dictionary(depth) : HexString();
    if (first == '(') return LiteralString();
    if (first == '/') {
      ++m_At;
      while (m_At < m_Size && IsRegular(m_Bytes[m_At])) ++m_At;
      return true;
    }
    if (first == '[') {
      ++m_At;
      for (;;) {
        SkipWhite();
        if (At(']')) {
          ++m_At;
          return true;
        }
        TValue item;
        if (!Object(depth + 1, item)) return false;
      }
    }
    if (IsDigit(first)) return Number(value);
    if (!IsRegular(first)) return false;
    // A signed or real number, or a keyword (true, false, null).
    while (m_At < m_Size && IsRegular(m_Bytes[m_At])) ++m_At;
    return true;
  }

  // Digits, and when two more tokens "G R" follow, a reference.
  bool Number(TValue& value) {
    std::int64_t number = 0;
    std::size_t digits = 0;
    while (m_At < m_Size && IsDigit(m_Bytes[m_At])) {
      if (++digits > 15) return false;
      number = number * 10 + (m_Bytes[m_At++] - '0');
    }
    if (m_At < m_Size && IsRegular(m_Bytes[m_At])) {  // 12.5, say: a real number
      while (m_At < m_Size && IsRegular(m_Bytes[m_At])) ++m_At;
      return true;
    }
    value.Integer = true;
    value.Number = number;
    const std::size_t after = m_At;
    SkipWhite();
    const std::size_t generation = m_At;
    while (m_At < m_Size && IsDigit(m_Bytes[m_At])) ++m_At;
    if (m_At > generation) {
      SkipWhite();
      if (At('R') && (m_At + 1 == m_Size || !IsRegular(m_Bytes[m_At + 1]))) {
        ++m_At;
        value.Integer = false;
        return true;
      }
    }
    m_At = after;
    return true;
  }

  bool LiteralString() {
    int open = 0;
    while (m_At < m_Size) {
      const std::uint8_t byte = m_Bytes[m_At++];
      if (byte == '\\') {
        ++m_At;
      } else if (byte == '(') {
        ++open;
      } else if (byte == ')' && --open == 0) {
        return true;
      }
    }
    return false;
  }

  bool HexString() {
    while (m_At < m_Size && m_Bytes[m_At] != '>') ++m_At;
    if (m_At == m_Size) return false;
    ++m_At;
    return true;
  }

  const std::uint8_t* m_Bytes;
  std::size_t m_Size;
  std::size_t m_At = 0;
  bool m_HasLength = false;
  std::int64_t m_Length = 0;
};

class TPdfEndReader final : public TEndReader {
 public:
  void Reset() override {
    m_Position = 0;
    m_Matched = 0;
    m_LineEnd = TLineEnd::None;
    m_LastEnd = 0;
    m_After = TAfter::None;
    m_Final = false;
    m_Step = 0;
    m_Word.fill(0);
    m_Recent = 0;
    m_BeforeRecent = 0;
    m_Mode = TMode::Objects;
    m_DictionarySize = 0;
    m_DictionaryOpen = false;
    m_PendingLength = -1;
    m_StreamAt = 0;
    m_StreamEnd = 0;
    m_StreamLeft = 0;
    ForgetSyntax();
    m_Broken = false;
    m_BrokenAt = 0;
    m_LineStart = 0;
  }

  TEndState Feed(const std::uint8_t* data, std::size_t size) override {
    if (m_Final) return TEndState::Ended;
    if (m_Broken) return TEndState::NotThis;
    std::size_t i = 0;
    while (i < size) {
      if (m_StreamLeft > 0) {
        const std::size_t passed = static_cast<std::size_t>(std::min<std::uint64_t>(m_StreamLeft, size - i));
        m_StreamLeft -= passed;
        i += passed;
        continue;
      }
      if (m_After == TAfter::Cannot && m_Mode == TMode::Objects && !m_DictionaryOpen && m_Matched == 0 &&
          m_LineEnd == TLineEnd::None) {
        // Text after the last marker that no update begins with: only a later
        // marker, or a binary byte, can change what is known. Pass over the
        // rest at the speed of memory.
        i = TextRun(data, i, size);
        if (i == size) break;
      }
      OnByte(data[i], m_Position + i);
      ++i;
      if (m_Final) {
        m_Position += i;
        return TEndState::Ended;  // after binary bytes no marker is this file's: it ends at its last
      }
      if (m_Broken) {
        m_Position += i;
        return TEndState::NotThis;
      }
    }
    m_Position += size;
    return TEndState::More;
  }

  [[nodiscard]] std::uint64_t End() const override { return m_Final ? m_LastEnd : 0; }

  // Bytes no PDF holds outside its streams (a run of binary bytes, of zeros,
  // of words no object is made of) broke it: it ends where they began.
  [[nodiscard]] std::uint64_t BrokenEnd() const override { return m_Broken ? m_BrokenAt : 0; }
  [[nodiscard]] bool Continues(std::uint64_t /*offset*/) const override { return false; }

  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    return m_StreamAt <= offset && offset < m_StreamEnd;
  }
  // The data of a stream whose dictionary was read begins here: an image's, say.
  [[nodiscard]] bool Knows(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    return !m_Final && !m_Broken && m_StreamEnd > m_StreamAt && offset == m_StreamAt;
  }

  [[nodiscard]] std::uint64_t LastPossibleEnd() const override {
    // Inside a stream of known length every byte fed is the file's.
    return !m_Final && m_After == TAfter::Cannot && m_StreamLeft == 0 ? m_LastEnd : 0;
  }

 private:
  enum class TLineEnd { None, AfterMarker, AfterCr };
  // What the bytes after the last marker's line have been so far.
  enum class TAfter {
    None,     // no marker yet, or an update has begun
    Blank,    // white space: the update may still come
    Comment,  // a comment line
    Keyword,  // the letters of "xref", "trailer" or "startxref"
    Object,   // "N G obj", m_Step telling how far
    Cannot,   // bytes no update begins with
  };
  enum class TMode {
    Objects,    // between and inside objects
    StreamEol,  // "stream" CR: the LF that may follow
    RawStream,  // a stream of unknown length: up to "endstream"
  };

  void OnByte(std::uint8_t byte, std::uint64_t offset) {
    After(byte);
    Marker(byte, offset);
    m_BeforeRecent = static_cast<std::uint8_t>(m_Recent >> 56);
    m_Recent = m_Recent << 8 | byte;
    switch (m_Mode) {
      case TMode::Objects:
        if (m_After == TAfter::None) {
          Syntax(byte, offset);
        } else {
          ForgetSyntax();
        }
        Objects(byte, offset);
        break;
      case TMode::StreamEol:
        if (byte == '\n') {
          BeginStream(offset + 1);
        } else {
          m_Mode = TMode::RawStream;  // CR alone ends no keyword line: where the data begins is not sure
        }
        break;
      case TMode::RawStream:
        if (EndsWith("endstream")) m_Mode = TMode::Objects;
        break;
    }
  }

  void Marker(std::uint8_t byte, std::uint64_t offset) {
    // The end of line after a marker: CR, LF or CR LF.
    if (m_LineEnd == TLineEnd::AfterMarker && (byte == '\r' || byte == '\n')) {
      ++m_LastEnd;
      m_LineEnd = byte == '\r' ? TLineEnd::AfterCr : TLineEnd::None;
    } else if (m_LineEnd == TLineEnd::AfterCr && byte == '\n') {
      ++m_LastEnd;
      m_LineEnd = TLineEnd::None;
    } else {
      m_LineEnd = TLineEnd::None;
    }
    if (byte == kMarker[m_Matched]) {
      ++m_Matched;
    } else {
      // "%%E" and "%%EO" have no border; after "%%" another '%' keeps "%%".
      m_Matched = byte != '%' ? 0 : m_Matched == 2 ? 2 : 1;
    }
    if (m_Matched == kMarker.size()) {
      m_Matched = 0;
      if (m_Final) return;  // after binary bytes no marker is this file's
      m_LastEnd = offset + 1;
      m_LineEnd = TLineEnd::AfterMarker;
      m_After = TAfter::Blank;
    }
  }

  // Whether the bytes after the last marker's line may still begin an update.
  void After(std::uint8_t byte) {
    switch (m_After) {
      case TAfter::None:
        return;
      case TAfter::Cannot:
        if (IsBinary(byte)) m_Final = true;
        return;
      case TAfter::Comment:
        if (byte == '\r' || byte == '\n') m_After = TAfter::Blank;
        return;
      case TAfter::Blank:
        if (IsLineWhite(byte)) return;
        m_Step = 0;
        if (byte == '%') {
          m_After = TAfter::Comment;
        } else if (IsDigit(byte)) {
          m_After = TAfter::Object;
        } else {
          m_After = TAfter::Keyword;
          Keyword(byte);
        }
        break;
      case TAfter::Keyword:
        Keyword(byte);
        break;
      case TAfter::Object:
        ObjectHead(byte);
        break;
    }
    if (m_After == TAfter::Cannot && IsBinary(byte)) m_Final = true;
  }

  // The letters of a keyword an update opens with, one at a time; m_Step letters matched.
  void Keyword(std::uint8_t byte) {
    static constexpr std::array<std::string_view, 3> kKeywords{"xref", "trailer", "startxref"};
    const std::string_view word(m_Word.data(), m_Step);
    bool prefix = false;
    for (const std::string_view keyword : kKeywords) {
      if (word == keyword && !IsRegular(byte)) {
        m_After = TAfter::None;  // the update has begun
        return;
      }
      prefix = prefix || (m_Step < keyword.size() && keyword.substr(0, m_Step) == word &&
                          keyword[m_Step] == static_cast<char>(byte));
    }
    if (!prefix) {
      m_After = TAfter::Cannot;
      return;
    }
    m_Word[m_Step++] = static_cast<char>(byte);
  }

  // "N G obj" after its first digit: m_Step 0 in the object number, 1 white
  // space, 2 the generation, 3 white space, 4 after "o", 5 after "ob".
  void ObjectHead(std::uint8_t byte) {
    const bool white = IsLineWhite(byte);
    const bool digit = IsDigit(byte);
    switch (m_Step) {
      case 0:
      case 2:
        if (digit) return;
        if (white) {
          ++m_Step;
          return;
        }
        break;
      case 1:
        if (white) return;
        if (digit) {
          m_Step = 2;
          return;
        }
        break;
      case 3:
        if (white) return;
        if (byte == 'o') {
          m_Step = 4;
          return;
        }
        break;
      case 4:
        if (byte == 'b') {
          m_Step = 5;
          return;
        }
        break;
      case 5:
        if (byte == 'j') {
          m_After = TAfter::None;  // the update has begun
          return;
        }
        break;
      default:
        break;
    }
    m_After = TAfter::Cannot;
  }

  // From `i` on, the first byte that matters: '%' (a marker may begin), a
  // binary byte, a line end (after "stream"), the 'j' of "obj" and the byte
  // after it; `size` when none. The bytes passed over are text of no
  // consequence: what OnByte() keeps of them (the last eight, the byte
  // before) is kept as it would.
  [[nodiscard]] std::size_t TextRun(const std::uint8_t* data, std::size_t i, std::size_t size) {
    if ((m_Recent & 0xFF) == 'j') return i;
    const std::size_t from = i;
    while (i < size) {
      const std::uint8_t byte = data[i];
      if (byte == '%' || IsBinary(byte) || byte == '\n' || byte == '\r' || byte == 'j') break;
      ++i;
    }
    // Keep the recent bytes as OnByte() would have.
    for (std::size_t k = i - std::min<std::size_t>(i - from, 9); k < i; ++k) {
      m_BeforeRecent = static_cast<std::uint8_t>(m_Recent >> 56);
      m_Recent = m_Recent << 8 | data[k];
    }
    return i;
  }

  // The syntax between and inside objects, outside streams: tokens, strings,
  // comments. Every byte PDF allows there is text, but for strings and
  // comments, and every bare word is a keyword, a number or a name.
  void Syntax(std::uint8_t byte, std::uint64_t offset) {
    if (m_StringDepth > 0) {
      if (m_Escape) {
        m_Escape = false;
      } else if (byte == '\\') {
        m_Escape = true;
      } else if (byte == '(') {
        ++m_StringDepth;
      } else if (byte == ')') {
        --m_StringDepth;
      }
      return;
    }
    if (m_InComment) {
      if (byte == '\r' || byte == '\n') m_InComment = false;
      return;
    }
    if (m_LessPending) {
      m_LessPending = false;
      if (byte == '<') return;  // a dictionary opens
      m_InHex = true;
    }
    if (m_InHex) {
      if (byte == '>') {
        m_InHex = false;
      } else if (!IsHexDigit(byte) && !IsWhite(byte)) {
        m_InHex = false;
        BadToken(offset);
      }
      return;
    }
    if (m_TokenLength > 0 && !IsRegular(byte)) EndToken();
    if (byte == 0) {
      if (m_ZeroRun++ == 0) m_ZeroFrom = offset;
      if (m_ZeroRun > kMaxZeroRun) Break(m_ZeroFrom);
      return;
    }
    m_ZeroRun = 0;
    if (byte == '\r' || byte == '\n') {
      m_LineStart = offset + 1;
      m_LineBinary = 0;
      return;
    }
    if (IsBinary(byte)) {
      if (++m_LineBinary > kMaxLineBinary) Break(m_LineStart);
      return;
    }
    if (byte == '(') {
      m_StringDepth = 1;
    } else if (byte == '%') {
      m_InComment = true;
    } else if (byte == '<') {
      m_LessPending = true;
    } else if (IsRegular(byte)) {
      if (m_TokenLength == 0) {
        m_TokenStart = offset;
        m_TokenIsName = static_cast<std::uint8_t>(m_Recent >> 8) == '/';
      }
      if (m_TokenLength < m_Token.size()) m_Token[m_TokenLength] = static_cast<char>(byte);
      ++m_TokenLength;
    }
  }

  void EndToken() {
    static constexpr std::array<std::string_view, 13> kWords{
        "true", "false", "null", "R", "obj", "endobj", "stream", "endstream", "xref", "trailer", "startxref", "n", "f"};
    // A name or a keyword is structure; a number is neither here nor there
    // (text has them too); any other word is none of a PDF's.
    const char first = m_Token[0];
    const bool number = (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.';
    bool structure = m_TokenIsName;
    if (!structure && !number && m_TokenLength <= m_Token.size()) {
      const std::string_view word(m_Token.data(), m_TokenLength);
      structure = std::find(kWords.begin(), kWords.end(), word) != kWords.end();
    }
    if (structure) {
      m_BadTokens = 0;
    } else if (!number) {
      BadToken(m_TokenStart);
    }
    m_TokenLength = 0;
  }

  void BadToken(std::uint64_t offset) {
    if (m_BadTokens++ == 0) m_BadFrom = offset;
    if (m_BadTokens > kMaxBadTokens) Break(m_BadFrom);
  }

  void Break(std::uint64_t at) {
    m_Broken = true;
    m_BrokenAt = at;
  }

  // While the bytes after a marker are judged, or after them, the syntax is not followed.
  void ForgetSyntax() {
    m_StringDepth = 0;
    m_Escape = false;
    m_InComment = false;
    m_InHex = false;
    m_LessPending = false;
    m_TokenLength = 0;
    m_BadTokens = 0;
    m_ZeroRun = 0;
    m_LineBinary = 0;
  }

  [[nodiscard]] bool EndsWith(std::string_view word) const {
    // m_Recent holds the last eight bytes; longer words compare their last eight.
    const std::size_t size = std::min<std::size_t>(word.size(), 8);
    for (std::size_t i = 0; i < size; ++i) {
      if (static_cast<std::uint8_t>(m_Recent >> (8 * i)) != static_cast<std::uint8_t>(word[word.size() - 1 - i])) {
        return false;
      }
    }
    return word.size() <= 8 || m_BeforeRecent == static_cast<std::uint8_t>(word[word.size() - 9]);
  }

  // Between and inside objects: "obj" opens a dictionary to keep, "stream"
  // and its end of line begin a stream's data.
  void Objects(std::uint8_t byte, std::uint64_t offset) {
    // `byte` is the last of m_Recent; the keyword ends before it.
    const std::uint64_t before = m_Recent >> 8;
    const auto keywordBefore = [&](std::string_view word) {
      for (std::size_t i = 0; i < word.size(); ++i) {
        if (static_cast<std::uint8_t>(before >> (8 * i)) != static_cast<std::uint8_t>(word[word.size() - 1 - i])) {
          return false;
        }
      }
      return !IsRegular(static_cast<std::uint8_t>(before >> (8 * word.size())));
    };
    if (!IsRegular(byte) && keywordBefore("obj")) {
      m_DictionaryOpen = true;
      m_DictionarySize = 0;
    }
    if ((byte == '\n' || byte == '\r') && keywordBefore("stream")) {
      m_PendingLength = -1;
      if (m_DictionaryOpen && m_DictionarySize >= 6 && m_DictionarySize <= kMaxDictionary) {
        m_PendingLength = TDictionaryParser(m_Dictionary.data(), m_DictionarySize - 6).Length();
      }
      m_DictionaryOpen = false;
      if (byte == '\n') {
        BeginStream(offset + 1);
      } else {
        m_Mode = TMode::StreamEol;
      }
      return;
    }
    if (m_DictionaryOpen) {
      if (m_DictionarySize < kMaxDictionary) m_Dictionary[m_DictionarySize] = byte;
      if (m_DictionarySize <= kMaxDictionary) ++m_DictionarySize;  // one past the buffer: too long to read
    }
  }

  // The stream's data begins at `offset`.
  void BeginStream(std::uint64_t offset) {
    if (m_PendingLength < 0 || static_cast<std::uint64_t>(m_PendingLength) > kMaxStream) {
      m_Mode = TMode::RawStream;
      return;
    }
    m_Mode = TMode::Objects;
    m_StreamAt = offset;
    m_StreamLeft = static_cast<std::uint64_t>(m_PendingLength);
    m_StreamEnd = offset + m_StreamLeft;
    m_Matched = 0;
    m_LineEnd = TLineEnd::None;
  }

  std::uint64_t m_Position = 0;
  // The markers.
  std::size_t m_Matched = 0;
  TLineEnd m_LineEnd = TLineEnd::None;
  std::uint64_t m_LastEnd = 0;  // after the last marker and its end of line
  TAfter m_After = TAfter::None;
  bool m_Final = false;  // binary bytes after the last marker: it ends the file
  std::size_t m_Step = 0;
  std::array<char, 9> m_Word{};
  // The objects.
  std::uint64_t m_Recent = 0;       // the last eight bytes, the latest lowest
  std::uint8_t m_BeforeRecent = 0;  // the byte before them
  TMode m_Mode = TMode::Objects;
  std::array<std::uint8_t, kMaxDictionary> m_Dictionary{};
  std::size_t m_DictionarySize = 0;  // kMaxDictionary + 1: more than it holds
  bool m_DictionaryOpen = false;     // between "obj" and "stream"
  std::int64_t m_PendingLength = -1;
  // The last stream of known length: where its data begins and ends, and what is left of it.
  std::uint64_t m_StreamAt = 0;
  std::uint64_t m_StreamEnd = 0;
  std::uint64_t m_StreamLeft = 0;
  // The syntax outside streams.
  static constexpr std::uint64_t kMaxZeroRun = 4096;   // zeros are white space, but not pages of them
  static constexpr std::uint64_t kMaxLineBinary = 64;  // raw bytes of a name written unescaped, at most
  static constexpr std::uint64_t kMaxBadTokens = 64;   // words of a writer's own, at most
  int m_StringDepth = 0;
  bool m_Escape = false;
  bool m_InComment = false;
  bool m_InHex = false;
  bool m_LessPending = false;
  std::array<char, 10> m_Token{};
  std::size_t m_TokenLength = 0;
  bool m_TokenIsName = false;
  std::uint64_t m_TokenStart = 0;
  std::uint64_t m_BadTokens = 0;
  std::uint64_t m_BadFrom = 0;
  std::uint64_t m_ZeroRun = 0;
  std::uint64_t m_ZeroFrom = 0;
  std::uint64_t m_LineStart = 0;
  std::uint64_t m_LineBinary = 0;
  bool m_Broken = false;
  std::uint64_t m_BrokenAt = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakePdfEndReader() {
  auto reader = std::make_unique<TPdfEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
