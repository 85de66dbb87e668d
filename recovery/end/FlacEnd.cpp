// SPDX-License-Identifier: GPL-3.0-or-later
// FLAC: "fLaC", metadata blocks up to the one flagged last (the first is
// STREAMINFO: block sizes, frame sizes, sample rate, channels, bits per
// sample and the total number of samples), then audio frames.
//
// A frame header does not say how long its frame is. The next frame is
// found by its sync code (FF F8, or FF F9 for variable block sizes) whose
// header passes its CRC-8, agrees with STREAMINFO, carries the next frame or
// sample number, and closes a previous frame whose CRC-16 checks out. The
// frame that completes STREAMINFO's sample count is the last: it is walked
// bit by bit through its subframes to where it ends, and its CRC-16 must
// check out there.
//
// A stream written without seeking back (a pipe) gives 0 samples: its end is
// not known. Every frame is then walked to its end; the stream ends where
// the bytes after a frame begin no frame. A frame that breaks on its walk
// stops the walk: the file may end after the frame before (LastPossibleEnd()).
//
// An ID3v1 or APE tag may follow the last frame (AudioTags.h): the file's
// end is known once the bytes after the last frame are seen.
#include <algorithm>
#include <array>

#include "recovery/end/AudioTags.h"
#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::size_t kMaxFrameHeader = 16;
constexpr std::size_t kStreamInfoSize = 34;

constexpr std::array<std::uint8_t, 256> MakeCrc8Table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80 ? (crc << 1 ^ 0x07) & 0xFF : crc << 1 & 0xFF;
    table[i] = static_cast<std::uint8_t>(crc);
  }
  return table;
}
constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x8000 ? (crc << 1 ^ 0x8005) & 0xFFFF : crc << 1 & 0xFFFF;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kCrc8 = MakeCrc8Table();
constexpr std::array<std::uint16_t, 256> kCrc16 = MakeCrc16Table();

std::uint16_t UpdateCrc16(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(crc << 8 ^ kCrc16[(crc >> 8 ^ byte) & 0xFF]);
}

struct TFrameHeader {
  std::size_t Length = 0;       // bytes, the CRC-8 included
  std::uint32_t BlockSize = 0;  // samples per channel
  std::uint64_t Number = 0;     // the frame number, or with variable block sizes the first sample's
  bool Variable = false;
  unsigned Assignment = 0;      // 0-7 independent channels, 8 left/side, 9 side/right, 10 mid/side
  unsigned Channels = 0;
  unsigned BitsPerSample = 0;   // 0: STREAMINFO's
  std::uint32_t SampleRate = 0; // 0: STREAMINFO's
};

enum class THeaderCheck { NeedMore, Invalid, Valid };

// Reads a frame header from the `have` bytes at `b`.
THeaderCheck ReadFrameHeader(const std::uint8_t* b, std::size_t have, TFrameHeader& header) {
  if (have >= 1 && b[0] != 0xFF) return THeaderCheck::Invalid;
  if (have >= 2 && (b[1] & 0xFE) != 0xF8) return THeaderCheck::Invalid;
  if (have >= 3 && ((b[2] >> 4) == 0 || (b[2] & 0x0F) == 0x0F)) return THeaderCheck::Invalid;
  if (have >= 4 && ((b[3] >> 4) > 10 || ((b[3] >> 1) & 7) == 3 || (b[3] & 1) != 0)) return THeaderCheck::Invalid;
  if (have < 5) return THeaderCheck::NeedMore;
  // The frame or sample number, coded like UTF-8 (up to 7 bytes for 36 bits).
  const std::uint8_t first = b[4];
  std::size_t count = 0;
  if (first < 0x80) {
    count = 1;
  } else {
    while (count < 8 && (first & (0x80u >> count))) ++count;
    if (count < 2 || count > 7) return THeaderCheck::Invalid;
  }
  header.Variable = (b[1] & 1) != 0;
  if (!header.Variable && count > 6) return THeaderCheck::Invalid;  // frame numbers have 31 bits
  const unsigned sizeCode = b[2] >> 4;
  const unsigned rateCode = b[2] & 0x0F;
  const std::size_t sizeBytes = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
  const std::size_t rateBytes = rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
  header.Length = 4 + count + sizeBytes + rateBytes + 1;
  for (std::size_t i = 1; i < count && 4 + i < have; ++i) {
    if ((b[4 + i] & 0xC0) != 0x80) return THeaderCheck::Invalid;
  }
  if (have < header.Length) return THeaderCheck::NeedMore;
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i + 1 < header.Length; ++i) crc = kCrc8[crc ^ b[i]];
  if (crc != b[header.Length - 1]) return THeaderCheck::Invalid;

  header.Number = count == 1 ? first : first & (0x7Fu >> count);
  for (std::size_t i = 1; i < count; ++i) header.Number = header.Number << 6 | (b[4 + i] & 0x3F);
  const std::uint8_t* extra = b + 4 + count;
  if (sizeCode == 1) {
    header.BlockSize = 192;
  } else if (sizeCode <= 5) {
    header.BlockSize = 576u << (sizeCode - 2);
  } else if (sizeCode <= 7) {
    header.BlockSize = static_cast<std::uint32_t>(BigEndian(extra, sizeBytes)) + 1;
  } else {
    header.BlockSize = 256u << (sizeCode - 8);
  }
  extra += sizeBytes;
  static constexpr std::uint32_t kRates[] = {0,     88200, 176400, 192000, 8000,  16000,
                                             22050, 24000, 32000,  44100,  48000, 96000};
  if (rateCode < 12) {
    header.SampleRate = kRates[rateCode];
  } else {
    const auto value = static_cast<std::uint32_t>(BigEndian(extra, rateBytes));
    header.SampleRate = rateCode == 12 ? value * 1000 : rateCode == 13 ? value : value * 10;
    if (header.SampleRate == 0) return THeaderCheck::Invalid;
  }
  static constexpr unsigned kBits[] = {0, 8, 12, 0, 16, 20, 24, 32};
  header.BitsPerSample = kBits[(b[3] >> 1) & 7];
  header.Assignment = b[3] >> 4;
  header.Channels = header.Assignment < 8 ? header.Assignment + 1 : 2;
  return THeaderCheck::Valid;
}

class TFlacReader final : public TEndReader {
 public:
  void Reset() override {
    m_State = TEndState::More;
    m_Phase = TPhase::Magic;
    m_Position = 0;
    m_End = 0;
    m_Have = 0;
    m_FirstBlock = true;
    m_LastBlock = false;
    m_BlockStart = 0;
    m_Left = 0;
    m_CandidateHave = 0;
    m_HaveFrame = false;
    m_NextSample = 0;
    m_NextFrame = 0;
    m_WholeEnd = 0;
    m_AudioAt = 0;
    m_TagsSkip = 0;
  }

  TEndState Feed(const std::uint8_t* data, std::size_t size) override {
    std::size_t i = 0;
    while (i < size && m_State == TEndState::More) {
      if (m_Phase == TPhase::BlockData || m_Phase == TPhase::Stopped ||
          (m_Phase == TPhase::Tags && m_TagsSkip > 0)) {
        std::size_t taken = size - i;
        if (m_Phase == TPhase::BlockData) taken = static_cast<std::size_t>(std::min<std::uint64_t>(m_Left, taken));
        if (m_Phase == TPhase::Tags) taken = static_cast<std::size_t>(std::min<std::uint64_t>(m_TagsSkip, taken));
        m_Position += taken;
        i += taken;
        if (m_Phase == TPhase::BlockData) {
          m_Left -= taken;
          if (m_Left == 0) AfterBlock();
        } else if (m_Phase == TPhase::Tags) {
          m_TagsSkip -= taken;
        }
        continue;
      }
      TakeByte(data[i++]);
    }
    return m_State;
  }

  [[nodiscard]] std::uint64_t End() const override { return m_End; }

  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Inside(offset); }

  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    return Inside(offset);
  }

  // Broken after its metadata: it ends before the frame it could not follow
  // (or where the first frame was due).
  [[nodiscard]] std::uint64_t BrokenEnd() const override {
    if (m_State != TEndState::NotThis) return 0;
    return m_HaveFrame ? m_FrameStart : m_AudioAt;
  }

 private:
  enum class TPhase {
    Magic,        // "fLaC"
    BlockHeader,  // a metadata block header
    StreamInfo,   // STREAMINFO's 34 bytes
    BlockData,    // the rest of a metadata block
    FrameHeader,  // a frame header where one must begin
    Scan,         // a frame, looking for the next one's header
    Walk,         // a frame, walked through its subframes
    Stopped,      // the sample count is unknown and a frame broke on its walk
    Tags,         // the tags after the last frame, a byte at a time
  };
  // What the walk through a frame reads next.
  enum class TStep {
    SubframeHeader, Wasted, Samples, Precision, Shift, Coefficients, Method, PartitionOrder, Parameter,
    EscapeWidth, Escaped, Quotient, Remainder, Padding, Crc,
  };
  enum class TBits { Value, Skip, Unary };
  enum class TKind { Constant, Verbatim, Fixed, Lpc };

  void TakeByte(std::uint8_t byte) {
    const std::uint64_t at = m_Position++;
    switch (m_Phase) {
      case TPhase::Magic:
        m_Buffer[m_Have++] = byte;
        if (m_Have < 4) return;
        if (m_Buffer[0] != 'f' || m_Buffer[1] != 'L' || m_Buffer[2] != 'a' || m_Buffer[3] != 'C') {
          m_State = TEndState::NotThis;
          return;
        }
        m_Have = 0;
        m_Phase = TPhase::BlockHeader;
        return;
      case TPhase::BlockHeader:
        m_Buffer[m_Have++] = byte;
        if (m_Have == 4) OnBlockHeader();
        return;
      case TPhase::StreamInfo:
        m_Buffer[m_Have++] = byte;
        if (m_Have == kStreamInfoSize) OnStreamInfo();
        return;
      case TPhase::FrameHeader:
        OnFrameHeaderByte(byte, at);
        return;
      case TPhase::Scan:
        OnScanByte(byte, at);
        return;
      case TPhase::Walk:
        m_Crc16 = UpdateCrc16(m_Crc16, byte);
        WalkByte(byte);
        if (m_State == TEndState::More && m_Phase == TPhase::Walk && m_Position - m_FrameStart > m_FrameLimit) {
          FrameBroken();
        }
        return;
      case TPhase::Tags:
        TagByte(byte);
        return;
      case TPhase::BlockData:
      case TPhase::Stopped:
        return;
    }
  }

  // Inside a metadata block being passed over (a picture, say), or a tag
  // after the frames; or before the end found. Frames give no length: a
  // start found among them is not inside one.
  [[nodiscard]] bool Inside(std::uint64_t offset) const {
    if (m_State == TEndState::Ended) return offset < m_End;
    if (m_State != TEndState::More) return false;
    if (m_Phase == TPhase::Tags) return m_Tags.Inside(offset);
    return m_Phase == TPhase::BlockData && offset > m_BlockStart && offset < m_Position + m_Left;
  }

  // The audio ends at `at`; the `count` bytes after it were taken already.
  void ToTags(std::uint64_t at, const std::uint8_t* bytes, std::size_t count) {
    m_Phase = TPhase::Tags;
    m_Tags.Begin(at, false);
    m_TagsSkip = 0;
    for (std::size_t i = 0; i < count && m_State == TEndState::More; ++i) {
      if (m_TagsSkip > 0) {
        --m_TagsSkip;
      } else {
        TagByte(bytes[i]);
      }
    }
  }

  void TagByte(std::uint8_t byte) {
    switch (m_Tags.Take(byte)) {
      case TAudioTags::TNext::Byte:
        return;
      case TAudioTags::TNext::Skip:
        m_TagsSkip = m_Tags.ToSkip();
        return;
      case TAudioTags::TNext::End:
        m_End = m_Tags.End();
        m_State = TEndState::Ended;
        return;
      case TAudioTags::TNext::Broken:
        m_State = TEndState::NotThis;
        return;
    }
  }

  void OnBlockHeader() {
    const unsigned type = m_Buffer[0] & 0x7F;
    const std::uint64_t length = BigEndian(m_Buffer.data() + 1, 3);
    m_LastBlock = (m_Buffer[0] & 0x80) != 0;
    m_Have = 0;
    // STREAMINFO first and only there; type 127 is forbidden.
    if (m_FirstBlock != (type == 0) || type == 127 || (type == 0 && length != kStreamInfoSize)) {
      m_State = TEndState::NotThis;
      return;
    }
    m_FirstBlock = false;
    if (type == 0) {
      m_Phase = TPhase::StreamInfo;
      return;
    }
    m_BlockStart = m_Position - 4;
    m_Left = length;
    m_Phase = TPhase::BlockData;
    if (m_Left == 0) AfterBlock();
  }

  void OnStreamInfo() {
    const std::uint8_t* b = m_Buffer.data();
    m_MinBlock = static_cast<std::uint32_t>(BigEndian(b, 2));
    m_MaxBlock = static_cast<std::uint32_t>(BigEndian(b + 2, 2));
    const std::uint64_t minFrame = BigEndian(b + 4, 3);
    m_MaxFrame = BigEndian(b + 7, 3);
    const std::uint64_t packed = BigEndian(b + 10, 8);
    m_SampleRate = static_cast<std::uint32_t>(packed >> 44);
    m_Channels = static_cast<unsigned>((packed >> 41) & 7) + 1;
    m_BitsPerSample = static_cast<unsigned>((packed >> 36) & 31) + 1;
    m_TotalSamples = packed & ((std::uint64_t{1} << 36) - 1);
    m_Have = 0;
    if (m_MinBlock < 16 || m_MaxBlock < m_MinBlock || m_SampleRate == 0 || m_BitsPerSample < 4 ||
        (minFrame != 0 && m_MaxFrame != 0 && minFrame > m_MaxFrame)) {
      m_State = TEndState::NotThis;
      return;
    }
    AfterBlock();
  }

  void AfterBlock() {
    if (m_LastBlock) m_AudioAt = m_Position;
    m_Phase = m_LastBlock ? TPhase::FrameHeader : TPhase::BlockHeader;
    m_CandidateHave = 0;
  }

  // Whether a frame header read where a frame may begin is the next frame.
  [[nodiscard]] bool Fits(const TFrameHeader& header) const {
    if (header.Channels != m_Channels) return false;
    if (header.BitsPerSample != 0 && header.BitsPerSample != m_BitsPerSample) return false;
    if (header.SampleRate != 0 && header.SampleRate != m_SampleRate) return false;
    if (header.BlockSize > m_MaxBlock) return false;
    if (m_HaveFrame && header.Variable != m_Frame.Variable) return false;
    return header.Number == (header.Variable ? m_NextSample : m_NextFrame);
  }

  // The first frame, or the next one of a stream of unknown length, right
  // where the last one ended.
  void OnFrameHeaderByte(std::uint8_t byte, std::uint64_t at) {
    m_Candidate[m_CandidateHave++] = byte;
    TFrameHeader header;
    const THeaderCheck check = ReadFrameHeader(m_Candidate.data(), m_CandidateHave, header);
    if (check == THeaderCheck::NeedMore) return;
    if (check == THeaderCheck::Valid && Fits(header)) {
      StartFrame(header, at + 1 - m_CandidateHave);
    } else if (m_HaveFrame && m_TotalSamples == 0) {
      ToTags(m_WholeEnd, m_Candidate.data(), m_CandidateHave);  // the frames stop: tags, or the end
    } else {
      m_State = TEndState::NotThis;
    }
  }

  // A byte of a frame whose end is not known: it may begin the next frame.
  void OnScanByte(std::uint8_t byte, std::uint64_t at) {
    const std::uint16_t before = m_Crc16;
    m_Crc16 = UpdateCrc16(m_Crc16, byte);
    if (m_CandidateHave == 0 && byte != 0xFF) {
      if (at + 1 - m_FrameStart > m_FrameLimit + kMaxFrameHeader) m_State = TEndState::NotThis;
      return;
    }
    m_Candidate[m_CandidateHave] = byte;
    m_CandidateCrc[m_CandidateHave] = before;
    ++m_CandidateHave;
    while (m_CandidateHave > 0) {
      TFrameHeader header;
      const THeaderCheck check = ReadFrameHeader(m_Candidate.data(), m_CandidateHave, header);
      if (check == THeaderCheck::NeedMore) return;
      const std::uint64_t start = at + 1 - m_CandidateHave;
      // The frame before must end with its CRC-16 (the remainder over the
      // whole frame is then 0), be of a possible length, and not be short of
      // samples as only the last frame may be.
      if (check == THeaderCheck::Valid && m_CandidateCrc[0] == 0 && start - m_FrameStart <= m_FrameLimit &&
          m_Frame.BlockSize >= m_MinBlock && Fits(header)) {
        StartFrame(header, start);
        return;
      }
      // Not a frame here: a later byte gathered may begin one.
      std::size_t next = 1;
      while (next < m_CandidateHave && m_Candidate[next] != 0xFF) ++next;
      for (std::size_t k = next; k < m_CandidateHave; ++k) {
        m_Candidate[k - next] = m_Candidate[k];
        m_CandidateCrc[k - next] = m_CandidateCrc[k];
      }
      m_CandidateHave -= next;
    }
    if (at + 1 - m_FrameStart > m_FrameLimit + kMaxFrameHeader) m_State = TEndState::NotThis;
  }

  void StartFrame(const TFrameHeader& header, std::uint64_t start) {
    m_Frame = header;
    m_HaveFrame = true;
    m_FrameStart = start;
    m_Crc16 = 0;
    for (std::size_t i = 0; i < header.Length; ++i) m_Crc16 = UpdateCrc16(m_Crc16, m_Candidate[i]);
    m_CandidateHave = 0;
    m_NextSample += header.BlockSize;
    m_NextFrame += 1;
    if (m_MaxFrame != 0) {
      m_FrameLimit = m_MaxFrame;
    } else {
      // Twice a frame of verbatim samples, the side channel's extra bit and
      // subframe headers included: no encoder writes one longer.
      const std::uint64_t bits = header.BitsPerSample != 0 ? header.BitsPerSample : m_BitsPerSample;
      m_FrameLimit = 2 * (kMaxFrameHeader + 2 + m_Channels * (2 + ((bits + 1) * header.BlockSize + 7) / 8)) + 1024;
    }
    if (m_TotalSamples != 0 && m_NextSample > m_TotalSamples) {
      m_State = TEndState::NotThis;  // more samples than the stream has
      return;
    }
    if (m_TotalSamples != 0 && m_NextSample < m_TotalSamples) {
      m_Phase = TPhase::Scan;
      return;
    }
    // The last frame, or any frame of a stream of unknown length: walk it.
    m_Phase = TPhase::Walk;
    m_Channel = 0;
    m_BitsUsed = 8;
    Ask(TStep::SubframeHeader, TBits::Value, 8);
  }

  // The walk through a frame's subframes, a bit at a time.

  void Ask(TStep step, TBits bits, std::uint64_t count) {
    m_Step = step;
    m_Bits = bits;
    m_Count = bits == TBits::Unary ? 0 : count;
    m_Value = 0;
  }

  void WalkByte(std::uint8_t byte) {
    if (m_Bits == TBits::Skip && m_Count >= 8) {
      m_Count -= 8;
      m_BitsUsed = 8;
      if (m_Count == 0) Answered();
      return;
    }
    for (int i = 7; i >= 0 && m_Phase == TPhase::Walk && m_State == TEndState::More; --i) {
      const unsigned bit = byte >> i & 1u;
      m_BitsUsed = 8 - static_cast<unsigned>(i);
      switch (m_Bits) {
        case TBits::Value:
          m_Value = m_Value << 1 | bit;
          if (--m_Count == 0) Answered();
          break;
        case TBits::Skip:
          if (--m_Count == 0) Answered();
          break;
        case TBits::Unary:
          if (bit) {
            Answered();
          } else {
            ++m_Count;
          }
          break;
      }
    }
  }

  // The bits asked for are in; asks for the next, going on at once past
  // anything 0 bits long.
  void Answered() {
    do {
      Next();
    } while (m_Phase == TPhase::Walk && m_State == TEndState::More && m_Bits != TBits::Unary && m_Count == 0);
  }

  unsigned ChannelBits() const {
    unsigned bits = m_Frame.BitsPerSample != 0 ? m_Frame.BitsPerSample : m_BitsPerSample;
    // A side channel holds a difference: one bit more.
    if ((m_Frame.Assignment == 8 && m_Channel == 1) || (m_Frame.Assignment == 9 && m_Channel == 0) ||
        (m_Frame.Assignment == 10 && m_Channel == 1)) {
      ++bits;
    }
    return bits;
  }

  void Next() {
    switch (m_Step) {
      case TStep::SubframeHeader: {
        if (m_Value & 0x80) return FrameBroken();
        m_Type = static_cast<unsigned>(m_Value >> 1 & 0x3F);
        if (m_Value & 1) return Ask(TStep::Wasted, TBits::Unary, 0);
        m_Wasted = 0;
        return BeginSubframe();
      }
      case TStep::Wasted:
        m_Wasted = m_Count + 1;
        return BeginSubframe();
      case TStep::Samples:
        if (m_Kind == TKind::Constant || m_Kind == TKind::Verbatim) return EndSubframe();
        if (m_Kind == TKind::Fixed) return Ask(TStep::Method, TBits::Value, 2);
        return Ask(TStep::Precision, TBits::Value, 4);
      case TStep::Precision:
        if (m_Value == 15) return FrameBroken();
        m_Precision = m_Value + 1;
        return Ask(TStep::Shift, TBits::Value, 5);
      case TStep::Shift:
        return Ask(TStep::Coefficients, TBits::Skip, m_Order * m_Precision);
      case TStep::Coefficients:
        return Ask(TStep::Method, TBits::Value, 2);
      case TStep::Method:
        if (m_Value > 1) return FrameBroken();
        m_ParameterBits = m_Value == 0 ? 4 : 5;
        return Ask(TStep::PartitionOrder, TBits::Value, 4);
      case TStep::PartitionOrder: {
        m_Partitions = std::uint32_t{1} << m_Value;
        m_PerPartition = m_Frame.BlockSize >> m_Value;
        if (m_PerPartition << m_Value != m_Frame.BlockSize || m_PerPartition < m_Order) return FrameBroken();
        m_Partition = 0;
        return Ask(TStep::Parameter, TBits::Value, m_ParameterBits);
      }
      case TStep::Parameter:
        m_Left = m_PerPartition - (m_Partition == 0 ? m_Order : 0);
        if (m_Value == (std::uint64_t{1} << m_ParameterBits) - 1) return Ask(TStep::EscapeWidth, TBits::Value, 5);
        m_Parameter = m_Value;
        return NextSample();
      case TStep::EscapeWidth:
        return Ask(TStep::Escaped, TBits::Skip, m_Left * m_Value);
      case TStep::Escaped:
        return NextPartition();
      case TStep::Quotient:
        return Ask(TStep::Remainder, TBits::Skip, m_Parameter);
      case TStep::Remainder:
        --m_Left;
        return NextSample();
      case TStep::Padding:
        if (m_Value != 0) return FrameBroken();
        return Ask(TStep::Crc, TBits::Value, 16);
      case TStep::Crc:
        return FrameWalked();
    }
  }

  void BeginSubframe() {
    const unsigned bits = ChannelBits();
    if (m_Wasted >= bits) return FrameBroken();
    const std::uint64_t sampleBits = bits - m_Wasted;
    m_Order = 0;
    if (m_Type == 0) {
      m_Kind = TKind::Constant;
      return Ask(TStep::Samples, TBits::Skip, sampleBits);
    }
    if (m_Type == 1) {
      m_Kind = TKind::Verbatim;
      return Ask(TStep::Samples, TBits::Skip, sampleBits * m_Frame.BlockSize);
    }
    if (m_Type >= 8 && m_Type <= 12) {
      m_Kind = TKind::Fixed;
      m_Order = m_Type - 8;
    } else if (m_Type >= 32) {
      m_Kind = TKind::Lpc;
      m_Order = m_Type - 31;
    } else {
      return FrameBroken();  // a reserved subframe type
    }
    if (m_Order > m_Frame.BlockSize) return FrameBroken();
    // The warm-up samples.
    Ask(TStep::Samples, TBits::Skip, sampleBits * m_Order);
  }

  void NextSample() {
    if (m_Left == 0) return NextPartition();
    Ask(TStep::Quotient, TBits::Unary, 0);
  }

  void NextPartition() {
    if (++m_Partition < m_Partitions) return Ask(TStep::Parameter, TBits::Value, m_ParameterBits);
    EndSubframe();
  }

  void EndSubframe() {
    if (++m_Channel < m_Frame.Channels) return Ask(TStep::SubframeHeader, TBits::Value, 8);
    // Zero bits to the byte boundary, then the CRC-16.
    Ask(TStep::Padding, TBits::Value, (8 - m_BitsUsed) % 8);
  }

  void FrameWalked() {
    // The CRC-16 over the frame, its own included, leaves 0.
    if (m_Crc16 != 0) return FrameBroken();
    if (m_TotalSamples != 0) return ToTags(m_Position, nullptr, 0);
    m_WholeEnd = m_Position;
    m_Phase = TPhase::FrameHeader;
    m_CandidateHave = 0;
  }

  // The frame walked is broken: a known length cannot be reached; a stream
  // of unknown length may end after its last whole frame.
  void FrameBroken() {
    if (m_TotalSamples == 0 && m_WholeEnd != 0) {
      // Nothing after a broken frame can be more of the stream: it ends at once.
      m_Phase = TPhase::Stopped;
      m_End = m_WholeEnd;
      m_State = TEndState::Ended;
    } else {
      m_State = TEndState::NotThis;
    }
  }

  TEndState m_State = TEndState::More;
  TPhase m_Phase = TPhase::Magic;
  std::uint64_t m_Position = 0;
  std::uint64_t m_End = 0;
  std::array<std::uint8_t, kStreamInfoSize> m_Buffer{};
  std::size_t m_Have = 0;
  bool m_FirstBlock = true;
  bool m_LastBlock = false;
  std::uint64_t m_BlockStart = 0;
  std::uint64_t m_Left = 0;  // bytes of a metadata block; samples of a partition
  // STREAMINFO.
  std::uint32_t m_MinBlock = 0;
  std::uint32_t m_MaxBlock = 0;
  std::uint64_t m_MaxFrame = 0;
  std::uint32_t m_SampleRate = 0;
  unsigned m_Channels = 0;
  unsigned m_BitsPerSample = 0;
  std::uint64_t m_TotalSamples = 0;
  // The frame being read, and the bytes that may begin the next.
  TFrameHeader m_Frame;
  bool m_HaveFrame = false;
  std::uint64_t m_FrameStart = 0;
  std::uint64_t m_FrameLimit = 0;
  std::uint16_t m_Crc16 = 0;
  std::array<std::uint8_t, kMaxFrameHeader> m_Candidate{};
  std::array<std::uint16_t, kMaxFrameHeader> m_CandidateCrc{};  // the frame's CRC-16 before each byte
  std::size_t m_CandidateHave = 0;
  std::uint64_t m_NextSample = 0;  // the first sample of the next frame
  std::uint64_t m_NextFrame = 0;   // the number of the next frame
  std::uint64_t m_AudioAt = 0;     // where the frames begin, after the last metadata block
  std::uint64_t m_WholeEnd = 0;    // the end of the last frame walked whole
  // The tags after the last frame.
  TAudioTags m_Tags;
  std::uint64_t m_TagsSkip = 0;
  // The walk.
  TStep m_Step = TStep::SubframeHeader;
  TBits m_Bits = TBits::Value;
  std::uint64_t m_Count = 0;  // bits to read or skip; zeros of a unary code
  std::uint64_t m_Value = 0;
  unsigned m_BitsUsed = 8;    // of the last byte
  unsigned m_Channel = 0;
  unsigned m_Type = 0;
  TKind m_Kind = TKind::Constant;
  std::uint64_t m_Wasted = 0;
  std::uint64_t m_Order = 0;
  std::uint64_t m_Precision = 0;
  unsigned m_ParameterBits = 4;
  std::uint64_t m_Parameter = 0;
  std::uint32_t m_Partitions = 0;
  std::uint32_t m_Partition = 0;
  std::uint64_t m_PerPartition = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakeFlacEndReader() {
  auto reader = std::make_unique<TFlacReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
