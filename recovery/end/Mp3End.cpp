// SPDX-License-Identifier: GPL-3.0-or-later
// MP3 and the other MPEG audio layers: an optional ID3v2 tag, then frames
// whose length follows from their 4-byte header (version, layer, bit rate,
// sample rate, padding), then the tags some files end with (AudioTags.h):
// APE, Lyrics3 and ID3v1, which is always the very last.
//
// Nothing says which frame is the last: the file ends after the last frame
// or tag followed by neither a frame like the first nor a tag, known once
// those bytes are seen. A file must have two frames in a row to be taken for
// one. Free-format bit rates (a frame length no header gives) are not
// followed.
#include <span>
#include <string_view>

#include "recovery/end/AudioTags.h"
#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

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

// Whether `next` begins with two frames alike, or one that `next` does not
// hold whole.
bool FramesAt(std::span<const std::uint8_t> next) {
  if (next.size() < 4) return false;
  const TFrame first = ReadFrameHeader(next.data());
  if (first.Length == 0) return false;
  if (next.size() < first.Length + 4) return true;
  const TFrame second = ReadFrameHeader(next.data() + first.Length);
  return second.Length != 0 && second.Version == first.Version && second.Layer == first.Layer &&
         second.RateIndex == first.RateIndex && second.Mono == first.Mono;
}

class TMp3Reader final : public TRecordReader {
 public:
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Inside(offset); }

  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> next) const override {
    return Inside(offset) || Knows(offset, next);
  }
  // Right after the ID3v2 tag (and the zeros after it), where the first
  // frame must begin: an Info or Xing frame there is a start of its own.
  [[nodiscard]] bool Knows(std::uint64_t offset, std::span<const std::uint8_t> next) const override {
    if (InKnownFrame(offset)) return true;
    return State() == TEndState::More && (m_Phase == TPhase::AfterTag || m_Phase == TPhase::Padding) &&
           offset == Position() && offset == NextHeaderAt() && FramesAt(next);
  }

 protected:
  void Start() override {
    m_Phase = TPhase::Begin;
    m_RecordStart = 0;
    m_RecordEnd = 0;
    m_Frames = 0;
    m_First = TFrame{};
    m_Padding = 0;
    m_TagFrames = false;
    m_FrameStart = 0;
    m_FrameEnd = 0;
    m_FrameKind = TFrameKind::Other;
    Need(4);
  }

  void OnHeader(const std::uint8_t* header, std::size_t /*size*/, std::uint64_t offset) override {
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
      case TPhase::TagFrame:
        OnTagFrame(header, offset);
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
      case TPhase::Tags:
        Follow(m_Tags.Take(header[0]));
        return;
    }
  }

 private:
  enum class TPhase {
    Begin,       // an ID3v2 tag or the first frame
    TagRest,     // the rest of an ID3v2 tag header
    TagFrame,    // the header of a frame of the tag
    AfterTag,    // the first frame after a tag (or zeros, or another tag)
    Padding,     // zeros after a tag
    PaddingEnd,  // the rest of the first frame's header after zeros
    Frame,       // the next frame, or the bytes after the last
    Tags,        // the tags after the frames, a byte at a time
  };

  // Inside the tag or frame being passed over (its header read), or before
  // the end found.
  [[nodiscard]] bool Inside(std::uint64_t offset) const {
    if (State() == TEndState::Ended) return offset < End();
    if (State() != TEndState::More) return false;
    if (m_Phase == TPhase::Tags) return m_Tags.Inside(offset);
    return offset > m_RecordStart && offset < m_RecordEnd;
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
    m_RecordEnd = m_RecordStart + 10 + size;
    // The tag's frames are walked, where nothing re-encodes them
    // (unsynchronisation, an extended header), to know what they hold.
    m_FrameHeader = major == 2 ? 6 : 10;
    m_SyncsafeFrames = major == 4;
    if ((rest[1] & 0xC0) == 0 && size >= m_FrameHeader) {
      m_Phase = TPhase::TagFrame;
      Need(m_FrameHeader);
      return;
    }
    m_Phase = TPhase::AfterTag;
    Skip(size);
    Need(4);
  }

  // The header of a frame of the ID3v2 tag: its id and size. Padding (zeros)
  // or a frame that does not fit ends the walk; the rest of the tag is passed over.
  void OnTagFrame(const std::uint8_t* header, std::uint64_t offset) {
    const std::uint64_t data = offset + m_FrameHeader;
    const std::size_t idSize = m_FrameHeader == 6 ? 3 : 4;
    std::uint64_t size = 0;
    for (std::size_t i = idSize; i < 2 * idSize; ++i) size = size << (m_SyncsafeFrames ? 7 : 8) | header[i];
    bool id = true;
    for (std::size_t i = 0; i < idSize; ++i) id = id && ((header[i] >= 'A' && header[i] <= 'Z') || (header[i] >= '0' && header[i] <= '9'));
    m_FrameStart = data;
    m_TagFrames = true;
    if (header[0] == 0) {
      m_FrameKind = TFrameKind::Padding;
      m_FrameEnd = m_RecordEnd;
    } else if (!id || size > m_RecordEnd - data) {
      m_FrameKind = TFrameKind::Other;
      m_FrameEnd = data;
    } else {
      const std::string_view name(reinterpret_cast<const char*>(header), idSize);
      m_FrameKind = name == "APIC" || name == "PIC" ? TFrameKind::Picture
                    : header[0] == 'T' || name == "COMM" || name == "COM" || name == "USLT" || name == "ULT"
                        ? TFrameKind::Text
                        : TFrameKind::Other;
      m_FrameEnd = data + size;
      if (m_FrameEnd + m_FrameHeader <= m_RecordEnd) {
        Skip(size);
        Need(m_FrameHeader);
        return;
      }
    }
    m_Phase = TPhase::AfterTag;
    Skip(m_RecordEnd - data);
    Need(4);
  }

  // Inside a frame of the tag whose content is no file (text, padding), or
  // where a picture frame's picture begins: its first bytes after the
  // picture's type and description.
  [[nodiscard]] bool InKnownFrame(std::uint64_t offset) const {
    if (!m_TagFrames || State() != TEndState::More || offset < m_FrameStart || offset >= m_FrameEnd) return false;
    switch (m_FrameKind) {
      case TFrameKind::Text:
      case TFrameKind::Padding:
        return true;
      case TFrameKind::Picture:
        return offset - m_FrameStart < kPictureHead;
      case TFrameKind::Other:
        return false;
    }
    return false;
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
    ++m_Frames;
    m_RecordStart = offset;
    m_RecordEnd = offset + frame.Length;
    m_Phase = TPhase::Frame;
    Skip(frame.Length - 4);
    Need(4);
  }

  // The 4 bytes after the last frame: a tag, or the end.
  void NoFrameAt(const std::uint8_t* header, std::uint64_t offset) {
    if (m_Frames < 2) {
      Fail();
      return;
    }
    m_Phase = TPhase::Tags;
    m_Tags.Begin(offset, true);
    TAudioTags::TNext next = TAudioTags::TNext::Byte;
    for (int i = 0; i < 4 && next == TAudioTags::TNext::Byte; ++i) next = m_Tags.Take(header[i]);
    Follow(next);
  }

  void Follow(TAudioTags::TNext next) {
    switch (next) {
      case TAudioTags::TNext::Byte:
        Need(1);
        return;
      case TAudioTags::TNext::Skip:
        Skip(m_Tags.ToSkip());
        Need(1);
        return;
      case TAudioTags::TNext::End:
        EndAt(m_Tags.End());
        return;
      case TAudioTags::TNext::Broken:
        Fail();
        return;
    }
  }

  TPhase m_Phase = TPhase::Begin;
  std::uint64_t m_RecordStart = 0;  // the tag or frame being read
  std::uint64_t m_RecordEnd = 0;    // where it ends, once its header is read
  std::uint64_t m_Frames = 0;
  TFrame m_First;
  std::uint8_t m_Kept = 0;  // a byte kept between two headers
  std::uint64_t m_Padding = 0;
  TAudioTags m_Tags;
  // The frame of the ID3v2 tag last read: where its content begins and ends, and what it holds.
  enum class TFrameKind { Other, Text, Picture, Padding };
  static constexpr std::uint64_t kPictureHead = 1024;  // a picture's type, MIME type and description
  bool m_TagFrames = false;
  std::size_t m_FrameHeader = 10;
  bool m_SyncsafeFrames = false;
  std::uint64_t m_FrameStart = 0;
  std::uint64_t m_FrameEnd = 0;
  TFrameKind m_FrameKind = TFrameKind::Other;
};

}  // namespace

std::unique_ptr<TEndReader> MakeMp3EndReader() {
  auto reader = std::make_unique<TMp3Reader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
