// SPDX-License-Identifier: GPL-3.0-or-later
// MPEG-1 and MPEG-2 program streams (MPG, VOB): pack headers (00 00 01 BA,
// 12 bytes in MPEG-1, 14 and stuffing in MPEG-2), system headers and PES
// packets, each with its 16-bit length, and the program end code 00 00 01 B9.
//
// The file ends after the end code. Many writers leave it out (ffmpeg does):
// such a stream ends where the bytes at which its next pack or packet must
// begin are no start code of a program stream, once it has carried a whole
// packet. A stream that just stops may go on in the bytes after: it keeps
// them all. A start found inside a pack or packet is part of the stream, and
// so is a pack header of the same MPEG where the next pack or packet is due
// (a VOB's packs sit on sector boundaries).
#include <span>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::uint8_t kEndCode = 0xB9;
constexpr std::uint8_t kPack = 0xBA;
constexpr std::uint8_t kSystemHeader = 0xBB;
constexpr std::uint8_t kPadding = 0xBE;

// What the 8 bytes after a pack start code are: the clock reference and,
// in MPEG-1, the multiplex rate, with their marker bits.
enum class TPackKind { None, Mpeg1, Mpeg2 };
TPackKind PackKind(const std::uint8_t* h) {
  if ((h[0] & 0xF1) == 0x21) {
    const std::uint32_t muxRate = static_cast<std::uint32_t>((h[5] & 0x7F) << 15 | h[6] << 7 | h[7] >> 1);
    const bool markers = (h[2] & 0x01) && (h[4] & 0x01) && (h[5] & 0x80) && (h[7] & 0x01);
    return markers && muxRate != 0 ? TPackKind::Mpeg1 : TPackKind::None;
  }
  if ((h[0] & 0xC4) == 0x44) {
    return (h[2] & 0x04) && (h[4] & 0x04) && (h[5] & 0x01) ? TPackKind::Mpeg2 : TPackKind::None;
  }
  return TPackKind::None;
}

// The system clock reference of a pack: the 33-bit base, of either MPEG.
std::uint64_t ClockReference(const std::uint8_t* h, bool mpeg2) {
  if (mpeg2) {
    return static_cast<std::uint64_t>(h[0] >> 3 & 0x07) << 30 | static_cast<std::uint64_t>(h[0] & 0x03) << 28 |
           static_cast<std::uint64_t>(h[1]) << 20 | static_cast<std::uint64_t>(h[2] >> 3) << 15 |
           static_cast<std::uint64_t>(h[2] & 0x03) << 13 | static_cast<std::uint64_t>(h[3]) << 5 |
           static_cast<std::uint64_t>(h[4] >> 3);
  }
  return static_cast<std::uint64_t>(h[0] >> 1 & 0x07) << 30 | static_cast<std::uint64_t>(h[1]) << 22 |
         static_cast<std::uint64_t>(h[2] >> 1) << 15 | static_cast<std::uint64_t>(h[3]) << 7 |
         static_cast<std::uint64_t>(h[4] >> 1);
}

class TMpegPsReader final : public TRecordReader {
 public:
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Inside(offset); }

  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> next) const override {
    return Inside(offset) || Knows(offset, next);
  }
  // A pack header of the same MPEG where the next pack or packet is due,
  // its clock going on from the last pack's (one that goes back begins
  // another stream: files of the same MPEG one after the other).
  [[nodiscard]] bool Knows(std::uint64_t offset, std::span<const std::uint8_t> next) const override {
    if (State() != TEndState::More || m_Phase != TPhase::StartCode || offset != Position() ||
        offset != NextHeaderAt() || next.size() < 12 || next[0] != 0 || next[1] != 0 || next[2] != 1 ||
        next[3] != kPack) {
      return false;
    }
    return PackKind(next.data() + 4) == (m_Mpeg2 ? TPackKind::Mpeg2 : TPackKind::Mpeg1) &&
           ClockReference(next.data() + 4, m_Mpeg2) >= m_LastClock;
  }

 protected:
  void Start() override {
    m_Phase = TPhase::StartCode;
    m_RecordStart = 0;
    m_Code = 0;
    m_Packs = 0;
    m_Packets = 0;
    m_LastClock = 0;
    m_Mpeg2 = false;
    Need(4);
  }

  void OnHeader(const std::uint8_t* header, std::size_t /*size*/, std::uint64_t offset) override {
    switch (m_Phase) {
      case TPhase::StartCode:
        OnStartCode(header, offset);
        return;
      case TPhase::Pack:
        OnPack(header);
        return;
      case TPhase::PackRest:
        OnPackRest(header);
        return;
      case TPhase::Length:
        OnLength(BigEndian(header, 2));
        return;
    }
  }

 private:
  enum class TPhase {
    StartCode,  // 00 00 01 and the code of the next pack or packet
    Pack,       // bytes 4 to 11 of a pack header
    PackRest,   // bytes 12 and 13 of an MPEG-2 pack header
    Length,     // the length of a system header or packet
  };

  // Inside the pack or packet being passed over, its header read; or before
  // the end found.
  [[nodiscard]] bool Inside(std::uint64_t offset) const {
    if (State() == TEndState::Ended) return offset < End();
    return State() == TEndState::More && m_Phase == TPhase::StartCode && offset > m_RecordStart &&
           offset < NextHeaderAt();
  }

  void OnStartCode(const std::uint8_t* code, std::uint64_t offset) {
    m_RecordStart = offset;
    if (code[0] != 0 || code[1] != 0 || code[2] != 1 || code[3] < kEndCode) {
      // No pack or packet where one must begin: the stream ended before.
      if (m_Packets > 0) {
        EndAt(offset);
      } else {
        Fail();
      }
      return;
    }
    m_Code = code[3];
    if (m_Code == kEndCode) {
      if (m_Packs == 0) {
        Fail();
      } else {
        EndAt(offset + 4);
      }
      return;
    }
    if (m_Code == kPack) {
      m_Phase = TPhase::Pack;
      Need(8);
      return;
    }
    if (m_Packs == 0) {
      Fail();  // a program stream opens with a pack header
      return;
    }
    m_Phase = TPhase::Length;
    Need(2);
  }

  // Bytes 4 to 11 of a pack header.
  void OnPack(const std::uint8_t* h) {
    const bool mpeg2 = (h[0] & 0xC4) == 0x44;
    if ((h[0] & 0xF1) != 0x21 && !mpeg2) {
      Fail();
      return;
    }
    if (m_Packs > 0 && mpeg2 != m_Mpeg2) {
      // A pack of the other MPEG where the next is due: another stream begins.
      if (m_Packets > 0) {
        EndAt(m_RecordStart);
      } else {
        Fail();
      }
      return;
    }
    if (PackKind(h) == TPackKind::None) {
      Fail();
      return;
    }
    const std::uint64_t clock = ClockReference(h, mpeg2);
    if (m_Packs > 0 && clock < m_LastClock) {
      // The clock goes back where the next pack is due: another stream begins.
      if (m_Packets > 0) {
        EndAt(m_RecordStart);
      } else {
        Fail();
      }
      return;
    }
    m_LastClock = clock;
    m_Mpeg2 = mpeg2;
    if (mpeg2) {
      m_Rate[0] = h[6];
      m_Rate[1] = h[7];
      m_Phase = TPhase::PackRest;
      Need(2);
      return;
    }
    ++m_Packs;
    NextStartCode(0);
  }

  // Bytes 12 and 13 of an MPEG-2 pack header: the end of the multiplex rate
  // with two marker bits, and the count of stuffing bytes.
  void OnPackRest(const std::uint8_t* h) {
    const std::uint32_t muxRate = static_cast<std::uint32_t>(m_Rate[0] << 14 | m_Rate[1] << 6 | h[0] >> 2);
    if ((h[0] & 0x03) != 0x03 || muxRate == 0) {
      Fail();
      return;
    }
    ++m_Packs;
    NextStartCode(h[1] & 0x07);
  }

  void OnLength(std::uint64_t length) {
    // A system header has 6 bytes at least; in a program stream every
    // packet gives its length, and only padding may be empty.
    if ((m_Code == kSystemHeader && length < 6) || (m_Code != kSystemHeader && m_Code != kPadding && length == 0)) {
      Fail();
      return;
    }
    if (m_Code != kSystemHeader) ++m_Packets;
    NextStartCode(length);
  }

  void NextStartCode(std::uint64_t skip) {
    m_Phase = TPhase::StartCode;
    Skip(skip);
    Need(4);
  }

  TPhase m_Phase = TPhase::StartCode;
  std::uint64_t m_RecordStart = 0;  // where the pack or packet being read begins
  std::uint8_t m_Code = 0;
  std::uint8_t m_Rate[2] = {0, 0};  // bytes 10 and 11 of an MPEG-2 pack header
  std::uint64_t m_Packs = 0;
  std::uint64_t m_Packets = 0;
  std::uint64_t m_LastClock = 0;  // of the last pack read
  bool m_Mpeg2 = false;
};

}  // namespace

std::unique_ptr<TEndReader> MakeMpegPsEndReader() {
  auto reader = std::make_unique<TMpegPsReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
