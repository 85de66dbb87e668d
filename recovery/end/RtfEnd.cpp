// SPDX-License-Identifier: GPL-3.0-or-later
// RTF: a document is one group, "{\rtf" up to the brace that closes it. The
// braces of the groups inside are counted; escaped braces and backslashes
// (\{ \} \\) are text, and "\binN" is followed by N bytes of binary data,
// passed over whatever they hold. The file ends after the closing brace and
// one line end (CR, LF or CR LF) right after it when there is one: when the
// bytes after the brace are no line end, or after LF, the end is known; with
// nothing after the brace, or after a CR, it is known in hindsight.
//
// RTF is text: a control character other than a blank or a line end, outside
// binary data, means the bytes are no document (or not this one any more).
#include <array>
#include <cstddef>
#include <cstdint>

#include "recovery/end/Readers.h"

namespace salvora::end {
namespace {

constexpr std::array<std::uint8_t, 5> kOpening{'{', '\\', 'r', 't', 'f'};
constexpr std::size_t kMaxWord = 32;              // letters of a control word
constexpr std::size_t kMaxDigits = 10;            // of its parameter
constexpr std::uint64_t kMaxBinary = 0x7FFFFFFF;  // bytes a \bin word may announce: a 32-bit parameter

bool IsLetter(std::uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }
bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
// Bytes no RTF text holds: control characters but tab, line ends, vertical tab and form feed.
bool IsForeign(std::uint8_t byte) { return byte < 0x20 && (byte < '\t' || byte > '\r'); }

class TRtfEndReader final : public TEndReader {
 public:
  void Reset() override {
    m_Phase = TPhase::Text;
    m_Position = 0;
    m_Depth = 0;
    m_WordLength = 0;
    m_Bin = false;
    m_Negative = false;
    m_Digits = 0;
    m_Parameter = 0;
    m_BinEnd = 0;
    m_Closed = 0;
    m_End = 0;
    m_State = TEndState::More;
  }

  TEndState Feed(const std::uint8_t* data, std::size_t size) override {
    std::size_t i = 0;
    while (i < size && m_State == TEndState::More) {
      if (m_Phase == TPhase::BinData) {
        const std::uint64_t left = m_BinEnd - m_Position;
        const std::size_t passed = left < size - i ? static_cast<std::size_t>(left) : size - i;
        m_Position += passed;
        i += passed;
        if (m_Position == m_BinEnd) m_Phase = TPhase::Text;
        continue;
      }
      const std::uint8_t byte = data[i];
      if (m_Position < kOpening.size() && byte != kOpening[m_Position]) {
        m_State = TEndState::NotThis;
        break;
      }
      OnByte(byte);
      ++m_Position;
      ++i;
    }
    return m_State;
  }

  [[nodiscard]] std::uint64_t End() const override { return m_End; }

  // Inside binary data: another file's start in it is a picture or an object.
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    if (m_State == TEndState::Ended) return offset < m_End;
    return m_State == TEndState::More && m_Phase == TPhase::BinData && offset < m_BinEnd;
  }
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Covers(offset, {}); }

  // After the document's closing brace (and a CR), where nothing else was fed:
  // the end is known but for a line end that may still come.
  [[nodiscard]] std::uint64_t LastPossibleEnd() const override {
    if (m_State != TEndState::More) return 0;
    if (m_Phase == TPhase::Closed) return m_Closed;
    if (m_Phase == TPhase::ClosedCr) return m_Closed + 1;
    return 0;
  }

 private:
  enum class TPhase {
    Text,       // text, braces, a backslash
    Backslash,  // after a backslash: a control word's first letter or a control symbol
    Word,       // the letters of a control word
    Sign,       // a minus sign after them
    Parameter,  // the digits after them
    BinData,    // the bytes a \bin word announced
    Closed,     // after the document's last brace
    ClosedCr,   // after a CR that followed it
  };

  void OnByte(std::uint8_t byte) {
    switch (m_Phase) {
      case TPhase::Text:
        OnText(byte);
        return;
      case TPhase::Backslash:
        if (IsLetter(byte)) {
          m_Phase = TPhase::Word;
          m_WordLength = 1;
          m_Bin = byte == 'b';
          return;
        }
        // A control symbol: \{ \} \\ and the like stand for themselves.
        if (IsForeign(byte)) {
          m_State = TEndState::NotThis;
          return;
        }
        m_Phase = TPhase::Text;
        return;
      case TPhase::Word:
        OnWord(byte);
        return;
      case TPhase::Sign:
        if (IsDigit(byte)) {
          m_Phase = TPhase::Parameter;
          m_Digits = 1;
          m_Parameter = byte - '0';
          return;
        }
        EndWord(byte);
        return;
      case TPhase::Parameter:
        if (IsDigit(byte)) {
          if (++m_Digits > kMaxDigits) {
            m_State = TEndState::NotThis;
            return;
          }
          m_Parameter = m_Parameter * 10 + (byte - '0');
          return;
        }
        EndWord(byte);
        return;
      case TPhase::BinData:
        return;  // passed over in Feed()
      case TPhase::Closed:
        if (byte == '\r') {
          m_Phase = TPhase::ClosedCr;
          return;
        }
        EndAt(byte == '\n' ? m_Closed + 1 : m_Closed);
        return;
      case TPhase::ClosedCr:
        EndAt(byte == '\n' ? m_Closed + 2 : m_Closed + 1);
        return;
    }
  }

  void OnText(std::uint8_t byte) {
    if (byte == '{') {
      ++m_Depth;
    } else if (byte == '}') {
      if (--m_Depth == 0) {
        m_Closed = m_Position + 1;
        m_Phase = TPhase::Closed;
      }
    } else if (byte == '\\') {
      m_Phase = TPhase::Backslash;
    } else if (IsForeign(byte)) {
      m_State = TEndState::NotThis;
    }
  }

  void OnWord(std::uint8_t byte) {
    if (IsLetter(byte)) {
      // Only "bin" matters: its letters are checked as they come.
      static constexpr char kBin[] = "bin";
      m_Bin = m_Bin && m_WordLength < 3 && byte == static_cast<std::uint8_t>(kBin[m_WordLength]);
      if (++m_WordLength > kMaxWord) m_State = TEndState::NotThis;
      return;
    }
    m_Bin = m_Bin && m_WordLength == 3;
    m_Negative = byte == '-';
    m_Digits = 0;
    m_Parameter = 0;
    if (m_Negative) {
      m_Phase = TPhase::Sign;
      return;
    }
    if (IsDigit(byte)) {
      m_Phase = TPhase::Parameter;
      m_Digits = 1;
      m_Parameter = byte - '0';
      return;
    }
    EndWord(byte);
  }

  /// The control word ends before `byte`; a space after it is part of it.
  void EndWord(std::uint8_t byte) {
    if (m_Bin && m_Digits > 0) {
      if (m_Negative || m_Parameter > kMaxBinary) {
        m_State = TEndState::NotThis;
        return;
      }
      // The binary data begins after the space, or with this very byte.
      const std::uint64_t start = byte == ' ' ? m_Position + 1 : m_Position;
      m_BinEnd = start + m_Parameter;
      if (m_Parameter > 0) {
        m_Phase = TPhase::BinData;
        return;
      }
    }
    m_Phase = TPhase::Text;
    if (byte != ' ') OnText(byte);
  }

  void EndAt(std::uint64_t end) {
    m_End = end;
    m_State = TEndState::Ended;
  }

  TPhase m_Phase = TPhase::Text;
  std::uint64_t m_Position = 0;  // bytes read
  std::uint64_t m_Depth = 0;     // groups open
  // The control word being read.
  std::size_t m_WordLength = 0;
  bool m_Bin = false;  // its letters so far are those of "bin"
  bool m_Negative = false;
  std::size_t m_Digits = 0;
  std::uint64_t m_Parameter = 0;
  std::uint64_t m_BinEnd = 0;  // where the binary data being passed over ends
  std::uint64_t m_Closed = 0;  // after the document's last brace
  std::uint64_t m_End = 0;
  TEndState m_State = TEndState::More;
};

}  // namespace

std::unique_ptr<TEndReader> MakeRtfEndReader() {
  auto reader = std::make_unique<TRtfEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
