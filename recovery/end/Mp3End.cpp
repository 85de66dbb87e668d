// SPDX-License-Identifier: GPL-3.0-or-later
// MP3 and the other MPEG audio layers: an optional ID3v2 tag, then frames
// whose length follows from their 4-byte header (version, layer, bit rate,
// sample rate, padding), then optional tags at the end: an APE tag (with its
// header) and a 128-byte ID3v1 tag, which is always the very last.
//
// Nothing says which frame is the last: the file ends after the last frame
// or tag followed by neither a frame like the first nor a tag. Until those
// bytes are seen, LastPossibleEnd() is the end of the last whole frame. A
// file must have two frames in a row to be taken for one. Free-format bit
// rates (a frame length no header gives) are not followed.
#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::uint64_t kId3v1Size = 128;
constexpr std::uint64_t kApeHeaderSize = 32;
constexpr std::uint64_t kMaxApeTag = std::uint64_t{16} << 20;
// Zero bytes some taggers leave between an ID3v2 tag and the first frame.
constexpr std::uint64_t kMaxPadding = 65536;

// Bit rates in kbit/s: [MPEG-1 or not][layer I, II, III][index].
constexpr std::uint16_t kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
constexpr std::uint32_t kSampleRates[3] = {44100, 48000, 32000};  // MPEG-1; halved for 2, quartered for 2.5

struct TFrame {
  std::uint64_t Length = 0;  // 0: not a frame (or one of free bit rate)
  unsigned Version = 0;      // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  unsigned Layer = 0;        // 3 layer I, 2 layer II, 1 layer III
  unsigned RateIndex = 0;
  bool Mono = false;
};

TFrame ReadFrameHeader(const std::uint8_t* h) {
  TFrame frame;
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return frame;
  frame.Version = h[1] >> 3 & 3;
  frame.Layer = h[1] >> 1 & 3;
  const unsigned rateIndex = h[2] >> 4;
  frame.RateIndex = h[2] >> 2 & 3;
  const unsigned padding = h[2] >> 1 & 1;
  frame.Mono = (h[3] >> 6) == 3;
  if (frame.Version == 1 || frame.Layer == 0 || rateIndex == 15 || frame.RateIndex == 3 || (h[3] & 3) == 2) {
    return frame;
  }
  if (rateIndex == 0) return frame;  // free format
  const bool mpeg1 = frame.Version == 3;
  const std::uint64_t bitRate = std::uint64_t{kBitRates[mpeg1 ? 0 : 1][3 - frame.Layer][rateIndex]} * 1000;
  const std::uint64_t sampleRate = kSampleRates[frame.RateIndex] >> (mpeg1 ? 0 : frame.Version == 2 ? 1 : 2);
  if (frame.Layer == 3) {
    frame.Length = (12 * bitRate / sampleRate + padding) * 4;
  } else if (frame.Layer == 2 || mpeg1) {
    frame.Length = 144 * bitRate / sampleRate + padding;
  } else {
    frame.Length = 72 * bitRate / sampleRate + padding;
  }
  return frame;
}

class TMp3Reader final : public TRecordReader {
 public:
  [[nodiscard]] bool Continues(std::uint64_t offset) const override {
    if (State() == TEndState::Ended) return offset < End();
    if (State() != TEndState::More || !Skipping()) return false;
    // Inside the tag or frame being passed over. Between frames, the start
    // found is an ID3v2 tag: the next file.
    return offset > m_RecordStart && offset < NextHeaderAt();
  }

  [[nodiscard]] std::uint64_t LastPossibleEnd() const override {
    if (State() != TEndState::More) return 0;
    if (Skipping() && m_Frames >= 2 && Position() >= NextHeaderAt()) return NextHeaderAt();
    return m_PossibleEnd;
  }

 protected:
  void Start() override {
    m_Phase = TPhase::Begin;
    m_RecordStart = 0;
    m_Frames = 0;
    m_First = TFrame{};
    m_PossibleEnd = 0;
    m_Padding = 0;
    m_ApeEnd = 0;
    Need(4);
  }

  void OnHeader(const std::uint8_t* header, std::size_t size, std::uint64_t offset) override {
    switch (m_Phase) {
      case TPhase::Begin:
      case TPhase::AfterTag:
        if (header[0] == 'I' && header[1] == 'D' && header[2] == '3') {
          m_RecordStart = offset;
          m_Kept = header[3];
          m_Phase = TPhase::TagRest;
          Need(6);
          return;
        }
        if (m_Phase == TPhase::AfterTag && BigEndian(header, 4) == 0) {
          m_Padding = 4;
          m_Phase = TPhase::Padding;
          Need(1);
          return;
        }
        OnFrameHeader(header, offset);
        return;
      case TPhase::TagRest:
        OnTag(header);
        return;
      case TPhase::Padding:
        if (header[0] == 0) {
          if (++m_Padding > kMaxPadding) Fail();
          Need(1);
          return;
        }
        m_Kept = header[0];
        m_Phase = TPhase::PaddingEnd;
        Need(3);
        return;
      case TPhase::PaddingEnd: {
        const std::uint8_t frame[4] = {m_Kept, header[0], header[1], header[2]};
        OnFrameHeader(frame, offset - 1);
        return;
      }
      case TPhase::Frame:
        OnFrameHeader(header, offset);
        return;
      case TPhase::ApeRest:
        OnApeHeader(header, size, offset - 4);
        return;
      case TPhase::AfterApe:
        EndAt(header[0] == 'T' && header[1] == 'A' && header[2] == 'G' ? offset + kId3v1Size : offset);
        return;
    }
  }

 private:
  enum class TPhase {
    Begin,       // an ID3v2 tag or the first frame
    TagRest,     // the rest of an ID3v2 tag header
    AfterTag,    // the first frame after a tag (or zeros, or another tag)
    Padding,     // zeros after a tag
    PaddingEnd,  // the rest of the first frame's header after zeros
    Frame,       // the next frame or a tag at the end
    ApeRest,     // the rest of an APE tag header
    AfterApe,    // an ID3v1 tag after an APE tag, or the end
  };

  // Passing over a tag or frame, or waiting at the end of one.
  [[nodiscard]] bool Skipping() const noexcept {
    return m_Phase == TPhase::Frame || m_Phase == TPhase::AfterTag || m_Phase == TPhase::AfterApe;
  }

  // An ID3v2 header's last 6 bytes: version, revision, flags, syncsafe size.
  void OnTag(const std::uint8_t* rest) {
    const std::uint8_t major = m_Kept;
    if (major < 2 || major > 4 || rest[0] == 0xFF || (rest[2] | rest[3] | rest[4] | rest[5]) & 0x80) {
      Fail();
      return;
    }
    std::uint64_t size = 0;
    for (int i = 2; i < 6; ++i) size = size << 7 | rest[i];
    if (major == 4 && (rest[1] & 0x10)) size += 10;  // a footer repeats the header
    m_Phase = TPhase::AfterTag;
    Skip(size);
    Need(4);
  }

  void OnFrameHeader(const std::uint8_t* header, std::uint64_t offset) {
    const TFrame frame = ReadFrameHeader(header);
    if (m_Frames == 0) {
      if (frame.Length == 0) {
        Fail();  // no frame where the first must be, or one of free bit rate
        return;
      }
      m_First = frame;
    } else if (frame.Length == 0 || frame.Version != m_First.Version || frame.Layer != m_First.Layer ||
               frame.RateIndex != m_First.RateIndex || frame.Mono != m_First.Mono) {
      NoFrameAt(header, offset);
      return;
    }
    if (m_Frames >= 2) m_PossibleEnd = offset;
    ++m_Frames;
    m_RecordStart = offset;
    m_Phase = TPhase::Frame;
    Skip(frame.Length - 4);
    Need(4);
  }

  // The bytes after the last frame: a tag at the end, or the end.
  void NoFrameAt(const std::uint8_t* header, std::uint64_t offset) {
    if (m_Frames < 2) {
      Fail();
      return;
    }
    m_PossibleEnd = offset;
    if (header[0] == 'T' && header[1] == 'A' && header[2] == 'G') {
      EndAt(offset + kId3v1Size);
    } else if (header[0] == 'A' && header[1] == 'P' && header[2] == 'E' && header[3] == 'T') {
      m_RecordStart = offset;
      m_Phase = TPhase::ApeRest;
      Need(kApeHeaderSize - 4);
    } else {
      EndAt(offset);
    }
  }

  // "APETAGEX", version, tag size (items and footer), item count, flags.
  void OnApeHeader(const std::uint8_t* rest, std::size_t /*size*/, std::uint64_t offset) {
    const std::uint64_t tagSize = LittleEndian(rest + 8, 4);
    const std::uint64_t flags = LittleEndian(rest + 16, 4);
    const bool isHeader = (flags >> 29 & 1) != 0;
    const bool tag = rest[0] == 'A' && rest[1] == 'G' && rest[2] == 'E' && rest[3] == 'X';
    if (tag && isHeader && tagSize >= kApeHeaderSize && tagSize <= kMaxApeTag) {
      m_ApeEnd = offset + kApeHeaderSize + tagSize;
    } else if (tag && !isHeader && tagSize == kApeHeaderSize) {
      m_ApeEnd = offset + kApeHeaderSize;  // a tag of no items, its footer alone
    } else {
      EndAt(offset);  // a tag this reader cannot size: the file ends before it
      return;
    }
    m_Phase = TPhase::AfterApe;
    Skip(m_ApeEnd - Position());
    Need(3);
  }

  TPhase m_Phase = TPhase::Begin;
  std::uint64_t m_RecordStart = 0;  // where the tag or frame being read begins
  std::uint64_t m_Frames = 0;
  TFrame m_First;
  std::uint64_t m_PossibleEnd = 0;  // after the last whole frame (two at least) or tag
  std::uint8_t m_Kept = 0;          // a byte kept between two headers
  std::uint64_t m_Padding = 0;
  std::uint64_t m_ApeEnd = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakeMp3EndReader() {
  auto reader = std::make_unique<TMp3Reader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
