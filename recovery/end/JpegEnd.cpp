// SPDX-License-Identifier: GPL-3.0-or-later
// Where a JPEG ends: its segments after SOI, the entropy-coded data of each
// scan, and the EOI marker that closes the image.
#include <algorithm>
#include <cstring>

#include "recovery/end/Readers.h"

namespace salvora::end {
namespace {

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kDri = 0xDD;
constexpr std::uint8_t kTem = 0x01;
constexpr std::uint8_t kJpegLsFrame = 0xF7;

bool IsRestart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC), and the JPEG-LS frame.
bool IsFrame(std::uint8_t code) {
  return (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) || code == kJpegLsFrame;
}

// Markers followed by a two-byte length: C0-CF, DA-DF (SOS, DQT, DNL, DRI,
// DHP, EXP), E0-EF (APPn), F0-FE (JPGn, JPEG-LS parameters, COM).
bool HasLength(std::uint8_t code) {
  return code >= 0xC0 && code != 0xFF && !IsRestart(code) && code != kSoi && code != kEoi;
}

// Walks the markers byte by byte (entropy-coded data makes up most of a JPEG,
// and is passed over with memchr). A segment's length is trusted to skip it,
// so an Exif thumbnail or a preview JPEG in an APPn segment never ends the file.
class TJpegEndReader final : public TEndReader {
 public:
  void Reset() override {
    m_Step = TStep::Soi0;
    m_Position = 0;
    m_End = 0;
    m_SegmentEnd = 0;
    m_Marker = 0;
    m_Length = 0;
    m_HeadSize = 0;
    m_HeadHave = 0;
    m_Remaining = 0;
    m_SeenFrame = false;
    m_JpegLs = false;
  }

  TEndState Feed(const std::uint8_t* data, std::size_t size) override {
    std::size_t i = 0;
    while (i < size && m_Step != TStep::Ended && m_Step != TStep::NotThis) {
      if (m_Step == TStep::Entropy) {
        const void* mark = std::memchr(data + i, 0xFF, size - i);
        if (mark == nullptr) {
          i = size;
          break;
        }
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - data) + 1;
        m_Step = TStep::EntropyMark;
        continue;
      }
      if (m_Step == TStep::SegmentSkip) {
        const std::size_t passed = static_cast<std::size_t>(std::min<std::uint64_t>(m_Remaining, size - i));
        m_Remaining -= passed;
        i += passed;
        if (m_Remaining == 0) m_Step = m_Marker == kSos ? TStep::Entropy : TStep::Marker;
        continue;
      }
      Step(data[i], m_Position + i);
      ++i;
    }
    m_Position += i;
    if (m_Step == TStep::Ended) return TEndState::Ended;
    if (m_Step == TStep::NotThis) return TEndState::NotThis;
    return TEndState::More;
  }

  [[nodiscard]] std::uint64_t End() const override { return m_End; }

  [[nodiscard]] bool Continues(std::uint64_t offset) const override {
    // Only a segment can hold another JPEG's start (an Exif thumbnail, a
    // preview in a maker note); in entropy-coded data FF D8 would be a marker.
    const bool inSegment = m_Step == TStep::SegmentHead || m_Step == TStep::SegmentSkip;
    return inSegment && offset < m_SegmentEnd;
  }

 private:
  enum class TStep {
    Soi0,         // FF of SOI
    Soi1,         // D8 of SOI
    Marker,       // FF opening the next marker
    MarkerCode,   // the marker's code, or more FF fill bytes
    Length0,      // the segment length's high byte
    Length1,      // its low byte
    SegmentHead,  // the first bytes of a frame or scan header, checked
    SegmentSkip,  // the rest of the segment
    Entropy,      // entropy-coded data of a scan
    EntropyMark,  // the byte after an FF in entropy-coded data
    Ended,
    NotThis,
  };

  void Step(std::uint8_t byte, std::uint64_t offset) {
    switch (m_Step) {
      case TStep::Soi0:
        m_Step = byte == 0xFF ? TStep::Soi1 : TStep::NotThis;
        return;
      case TStep::Soi1:
        m_Step = byte == kSoi ? TStep::Marker : TStep::NotThis;
        return;
      case TStep::Marker:
        m_Step = byte == 0xFF ? TStep::MarkerCode : TStep::NotThis;
        return;
      case TStep::MarkerCode:
        OnMarker(byte, offset);
        return;
      case TStep::Length0:
        m_Length = static_cast<std::uint16_t>(byte << 8);
        m_Step = TStep::Length1;
        return;
      case TStep::Length1:
        m_Length = static_cast<std::uint16_t>(m_Length | byte);
        OnLength(offset);
        return;
      case TStep::SegmentHead:
        m_Head[m_HeadHave++] = byte;
        if (m_HeadHave == m_HeadSize) OnSegmentHead();
        return;
      case TStep::EntropyMark:
        if (byte == 0x00 || IsRestart(byte) || (m_JpegLs && byte < 0x80)) {
          m_Step = TStep::Entropy;  // stuffing, a restart marker, or JPEG-LS stuffed bits
        } else if (byte != 0xFF) {
          OnMarker(byte, offset);  // the scan is over
        }
        return;
      case TStep::Entropy:
      case TStep::SegmentSkip:
      case TStep::Ended:
      case TStep::NotThis:
        return;
    }
  }

  // `code` is the byte after FF, at file offset `offset`.
  void OnMarker(std::uint8_t code, std::uint64_t offset) {
    if (code == 0xFF) {
      m_Step = TStep::MarkerCode;  // fill byte
    } else if (code == kEoi) {
      m_End = offset + 1;
      m_Step = TStep::Ended;
    } else if (code == kTem) {
      m_Step = TStep::Marker;
    } else if (HasLength(code)) {
      m_Marker = code;
      m_Step = TStep::Length0;
    } else {
      // 00, a second SOI, a restart marker outside a scan, or a reserved code.
      m_Step = TStep::NotThis;
    }
  }

  // The length field's last byte is at `offset`.
  void OnLength(std::uint64_t offset) {
    if (m_Length < 2) {
      m_Step = TStep::NotThis;
      return;
    }
    m_SegmentEnd = offset - 1 + m_Length;
    m_Remaining = m_Length - 2u;
    m_HeadHave = 0;
    m_HeadSize = 0;
    if (IsFrame(m_Marker)) {
      m_HeadSize = 6;  // precision, height, width, component count
    } else if (m_Marker == kSos) {
      m_HeadSize = 1;  // component count
    } else if (m_Marker == kDri) {
      if (m_Length != 4) {
        m_Step = TStep::NotThis;
        return;
      }
    }
    if (m_HeadSize > m_Remaining) {
      m_Step = TStep::NotThis;
      return;
    }
    m_Remaining -= m_HeadSize;
    if (m_HeadSize > 0) {
      m_Step = TStep::SegmentHead;
    } else {
      EnterSkip();
    }
  }

  void OnSegmentHead() {
    if (IsFrame(m_Marker)) {
      const unsigned precision = m_Head[0];
      const unsigned width = static_cast<unsigned>(m_Head[3] << 8 | m_Head[4]);
      const unsigned components = m_Head[5];
      if (precision < 2 || precision > 16 || width == 0 || components == 0 || m_Length != 8 + 3 * components) {
        m_Step = TStep::NotThis;
        return;
      }
      m_SeenFrame = true;
      m_JpegLs = m_Marker == kJpegLsFrame;
    } else if (m_Marker == kSos) {
      const unsigned components = m_Head[0];
      if (!m_SeenFrame || components == 0 || components > 4 || m_Length != 6 + 2 * components) {
        m_Step = TStep::NotThis;
        return;
      }
    }
    EnterSkip();
  }

  void EnterSkip() {
    m_Step = m_Remaining > 0 ? TStep::SegmentSkip : (m_Marker == kSos ? TStep::Entropy : TStep::Marker);
  }

  TStep m_Step = TStep::Soi0;
  std::uint64_t m_Position = 0;    // bytes fed before the current piece
  std::uint64_t m_End = 0;
  std::uint64_t m_SegmentEnd = 0;  // where the segment being read ends
  std::uint8_t m_Marker = 0;       // the code of the segment being read
  std::uint16_t m_Length = 0;      // its length field
  std::uint8_t m_Head[6] = {};
  std::size_t m_HeadSize = 0;
  std::size_t m_HeadHave = 0;
  std::uint64_t m_Remaining = 0;   // segment bytes left to pass over
  bool m_SeenFrame = false;
  bool m_JpegLs = false;
};

}  // namespace

std::unique_ptr<TEndReader> MakeJpegEndReader() {
  auto reader = std::make_unique<TJpegEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
