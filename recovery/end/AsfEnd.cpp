// SPDX-License-Identifier: GPL-3.0-or-later
// ASF (WMV, WMA): top-level objects, each a 16-byte GUID and a 64-bit size
// that counts the object's own 24 bytes: the Header Object, whose children
// include the File Properties Object, then the Data Object, then index
// objects.
//
// A file written to a seekable medium has its length in the File Properties
// Object, and the reader ends there as soon as it is read, once the Data
// Object's header agrees. A file written as a broadcast (the flag set in the
// File Properties Object) may have no valid length: the reader then walks the
// top-level objects by their sizes, and the file ends after the last one,
// known in hindsight. When the Data Object's size was left at that of its
// own header (or at 0, or at no size a file has), as by a writer that could
// not go back to fill it in, the data
// packets, all of the fixed size the File Properties Object gives, are
// walked one by one while each opens as the first one did. Such a writer
// may close the stream with the streaming protocol's 12-byte end chunk
// ("$E"), which then ends the file. A walk ends on the first byte after a
// whole packet or object that opens none of them; until then every byte may
// be the file's, and one interrupted inside a packet or object keeps them all.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

using TGuid = std::array<std::uint8_t, 16>;

constexpr TGuid kHeaderObject{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr TGuid kDataObject{0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr TGuid kFileProperties{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// The objects that may follow the Data Object.
constexpr std::array<TGuid, 4> kIndexObjects{{
    {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB},  // simple index
    {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE},  // index
    {0xF8, 0x03, 0xB1, 0xFE, 0xAD, 0x12, 0x64, 0x4C, 0x84, 0x0F, 0x2A, 0x1D, 0x2F, 0x7A, 0xD4, 0x8C},  // media object
    {0xD0, 0x3F, 0xB7, 0x3C, 0x4A, 0x0C, 0x03, 0x48, 0x95, 0x3D, 0xED, 0xF7, 0xB6, 0x22, 0x8F, 0x0C},  // timecode
}};

constexpr std::uint64_t kObjectHeader = 24;     // GUID and size
constexpr std::uint64_t kHeaderFields = 30;     // the Header Object's: child count and two reserved bytes
constexpr std::uint64_t kPropertiesSize = 104;  // the File Properties Object, all fields fixed
constexpr std::uint64_t kDataHeader = 50;       // the Data Object's fields before the packets
constexpr std::uint64_t kMaxHeaderObject = std::uint64_t{1} << 28;  // pictures and tags included
constexpr std::uint64_t kMaxFile = std::uint64_t{1} << 48;          // no size of a real file comes near
constexpr std::uint64_t kMinPacket = 32;
constexpr std::uint64_t kMaxPacket = std::uint64_t{1} << 24;
constexpr std::uint32_t kBroadcast = 1;  // File Properties flag: sizes, counts and durations invalid
constexpr std::size_t kStreamEnd = 12;   // "$E", its length (8), sequence number, flags, length again

bool Is(const std::uint8_t* bytes, const TGuid& guid) { return std::memcmp(bytes, guid.data(), guid.size()) == 0; }

class TAsfEndReader final : public TRecordReader {
 public:
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Inside(offset); }
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    return Inside(offset);
  }

 protected:
  void Start() override {
    m_Reading = TReading::Header;
    m_HeaderEnd = 0;
    m_ChildrenLeft = 0;
    m_ChildEnd = 0;
    m_HaveProperties = false;
    m_FileId.fill(0);
    m_FileSize = 0;
    m_Broadcast = false;
    m_PacketSize = 0;
    m_Walk = TWalk::Objects;
    m_BoundaryByte = 0;
    m_FirstPacketByte = 0;
    m_PropertyAt = 0;
    m_PropertyFlags = 0;
    m_CanEnd = false;
    m_PartStart = 0;
    m_PartEnd = 0;
    Need(kHeaderFields);
  }

  void OnHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) override {
    switch (m_Reading) {
      case TReading::Header:
        OnHeaderObject(bytes);
        return;
      case TReading::Child:
        OnChild(bytes, offset);
        return;
      case TReading::PropertiesId:
        std::memcpy(m_FileId.data(), bytes, m_FileId.size());
        m_FileSize = LittleEndian(bytes + 16, 8);
        m_Reading = TReading::PropertiesFlags;
        Skip(40);  // creation date, packet count, durations, preroll
        Need(12);
        return;
      case TReading::PropertiesFlags:
        OnPropertiesFlags(bytes);
        return;
      case TReading::Data:
        OnDataObject(bytes, offset);
        return;
      case TReading::Boundary:
        OnBoundary(bytes[0], offset);
        return;
      case TReading::PacketRest:
        OnPacketRest(bytes, size, offset - 1);
        return;
      case TReading::StreamEnd:
        OnStreamEnd(bytes, offset - 1);
        return;
      case TReading::ObjectRest:
        OnTopLevelObject(bytes, offset - 1);
        return;
    }
  }

 private:
  enum class TReading {
    Header,           // the Header Object's GUID, size, child count, reserved bytes
    Child,            // a child object's GUID and size
    PropertiesId,     // File Properties: file id and file size
    PropertiesFlags,  // File Properties: flags, smallest and largest packet size
    Data,             // the Data Object's GUID, size, file id, packet count, reserved bytes
    Boundary,         // the first byte after a whole packet or object
    PacketRest,       // a packet's first bytes, up to its property flags
    StreamEnd,        // the rest of an end chunk
    ObjectRest,       // the rest of a top-level object's GUID and its size
  };
  // What follows the Data Object's header: the objects after it, or packets
  // when its size does not cover them.
  enum class TWalk { Objects, Packets };

  // Strictly inside the Header Object, the Data Object, an index object or a
  // packet whose header was read, or, once the File Properties Object gave
  // the end, before that end.
  [[nodiscard]] bool Inside(std::uint64_t offset) const {
    if (State() == TEndState::Ended) return offset > 0 && offset < End();
    return State() == TEndState::More && offset > m_PartStart && offset < m_PartEnd;
  }

  void Part(std::uint64_t start, std::uint64_t end) noexcept {
    m_PartStart = start;
    m_PartEnd = end;
  }

  // The Header Object: GUID, size, child count, reserved bytes 1 and 2.
  void OnHeaderObject(const std::uint8_t* bytes) {
    const std::uint64_t size = LittleEndian(bytes + 16, 8);
    const std::uint64_t children = LittleEndian(bytes + 24, 4);
    if (!Is(bytes, kHeaderObject) || size < kHeaderFields + kPropertiesSize || size > kMaxHeaderObject ||
        children == 0 || children > (size - kHeaderFields) / kObjectHeader || bytes[28] != 1 || bytes[29] != 2) {
      Fail();
      return;
    }
    m_HeaderEnd = size;
    m_ChildrenLeft = children;
    Part(0, m_HeaderEnd);
    NextChild(kHeaderFields);
  }

  /// The next child begins at `at`; after the last one comes the Data Object.
  void NextChild(std::uint64_t at) {
    if (m_ChildrenLeft == 0) {
      if (at != m_HeaderEnd || !m_HaveProperties) {
        Fail();
        return;
      }
      m_Reading = TReading::Data;
      Skip(at - Position());
      Need(kDataHeader);
      return;
    }
    if (m_HeaderEnd - at < kObjectHeader) {
      Fail();
      return;
    }
    --m_ChildrenLeft;
    m_Reading = TReading::Child;
    Skip(at - Position());
    Need(kObjectHeader);
  }

  void OnChild(const std::uint8_t* bytes, std::uint64_t offset) {
    const std::uint64_t size = LittleEndian(bytes + 16, 8);
    if (size < kObjectHeader || size > m_HeaderEnd - offset) {
      Fail();
      return;
    }
    m_ChildEnd = offset + size;
    if (Is(bytes, kFileProperties)) {
      if (m_HaveProperties || size < kPropertiesSize) {
        Fail();
        return;
      }
      m_HaveProperties = true;
      m_Reading = TReading::PropertiesId;
      Need(24);
      return;
    }
    NextChild(m_ChildEnd);
  }

  // Flags, smallest and largest data packet size.
  void OnPropertiesFlags(const std::uint8_t* bytes) {
    m_Broadcast = (LittleEndian(bytes, 4) & kBroadcast) != 0;
    const std::uint64_t smallest = LittleEndian(bytes + 4, 4);
    const std::uint64_t largest = LittleEndian(bytes + 8, 4);
    m_PacketSize = smallest == largest && smallest >= kMinPacket && smallest <= kMaxPacket ? smallest : 0;
    NextChild(m_ChildEnd);
  }

  // GUID, size, file id, total data packets, reserved (01 01).
  void OnDataObject(const std::uint8_t* bytes, std::uint64_t offset) {
    const std::uint64_t size = LittleEndian(bytes + 16, 8);
    if (!Is(bytes, kDataObject) || std::memcmp(bytes + 24, m_FileId.data(), m_FileId.size()) != 0 || bytes[48] != 1 ||
        bytes[49] != 1) {
      Fail();
      return;
    }
    // A size that covers no packet, or no size a file has, was never filled in.
    const bool sized = size > kDataHeader && size <= kMaxFile;
    if (!m_Broadcast && sized && m_FileSize <= kMaxFile && m_FileSize >= offset + size) {
      EndAt(m_FileSize);
      return;
    }
    if (sized) {
      m_Walk = TWalk::Objects;
      Part(offset, offset + size);
      NextBoundary(size - kDataHeader);
      return;
    }
    // The packets' length is not known: they follow one by one.
    if (m_PacketSize == 0) {
      Fail();
      return;
    }
    m_Walk = TWalk::Packets;
    Part(offset, offset + kDataHeader);
    m_Reading = TReading::Boundary;
    Need(1);
  }

  /// After `skip` bytes, a whole packet or object: the file may end there.
  void NextBoundary(std::uint64_t skip) {
    m_CanEnd = true;
    m_Reading = TReading::Boundary;
    Skip(skip);
    Need(1);
  }

  // What may follow a whole packet or object is told by its first byte: the
  // next packet's, an index object's GUID's, or the end chunk's; any other
  // byte ends the file there.
  void OnBoundary(std::uint8_t first, std::uint64_t offset) {
    m_BoundaryByte = first;
    if (m_Walk == TWalk::Packets && m_PropertyAt == 0) {
      OnFirstPacket(first);
      return;
    }
    if (m_Walk == TWalk::Packets && first == m_FirstPacketByte) {
      m_Reading = TReading::PacketRest;
      Need(m_PropertyAt);
      return;
    }
    if (m_CanEnd && first == '$') {
      m_Reading = TReading::StreamEnd;
      Need(kStreamEnd - 1);
      return;
    }
    if (!m_CanEnd) {
      Fail();
      return;
    }
    bool index = false;
    for (const TGuid& known : kIndexObjects) index = index || known[0] == first;
    if (!index) {
      EndAt(offset);
      return;
    }
    m_Reading = TReading::ObjectRest;
    Need(kObjectHeader - 1);
  }

  // A packet opens with its error correction flags (when their top bit is
  // set: data of the length in the low four bits follows), then the payload
  // parsing information: length type flags, then property flags.
  void OnFirstPacket(std::uint8_t first) {
    std::size_t correction = 0;
    if ((first & 0x80) != 0) {
      if ((first & 0x70) != 0) {  // opaque data or a length type other than 00
        Fail();
        return;
      }
      correction = 1 + (first & 0x0F);
    }
    m_FirstPacketByte = first;
    m_PropertyAt = correction + 1;
    m_Reading = TReading::PacketRest;
    Need(m_PropertyAt);
  }

  // The bytes after a packet's first, up to its property flags.
  void OnPacketRest(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    const std::uint8_t flags = bytes[size - 1];
    if (!m_CanEnd) {  // the first packet
      m_PropertyFlags = flags;
    } else if (flags != m_PropertyFlags) {
      EndAt(offset);  // no packet of this file: it ended with the last one
      return;
    }
    Part(offset, offset + m_PacketSize);
    NextBoundary(m_PacketSize - 1 - size);
  }

  // "$E" chunk: "E", its length, a sequence number, flags, its length again.
  void OnStreamEnd(const std::uint8_t* rest, std::uint64_t offset) {
    const bool chunk =
        rest[0] == 'E' && LittleEndian(rest + 1, 2) == kStreamEnd - 4 && LittleEndian(rest + 9, 2) == kStreamEnd - 4;
    EndAt(chunk ? offset + kStreamEnd : offset);
  }

  void OnTopLevelObject(const std::uint8_t* rest, std::uint64_t offset) {
    std::uint8_t guid[16];
    guid[0] = m_BoundaryByte;
    std::memcpy(guid + 1, rest, 15);
    const std::uint64_t size = LittleEndian(rest + 15, 8);
    bool index = false;
    for (const TGuid& known : kIndexObjects) index = index || Is(guid, known);
    if (!index || size < kObjectHeader || size > kMaxFile) {
      EndAt(offset);
      return;
    }
    m_Walk = TWalk::Objects;
    Part(offset, offset + size);
    NextBoundary(size - kObjectHeader);
  }

  TReading m_Reading = TReading::Header;
  // The Header Object.
  std::uint64_t m_HeaderEnd = 0;
  std::uint64_t m_ChildrenLeft = 0;
  std::uint64_t m_ChildEnd = 0;
  bool m_HaveProperties = false;
  TGuid m_FileId{};
  std::uint64_t m_FileSize = 0;
  bool m_Broadcast = false;
  std::uint64_t m_PacketSize = 0;  // 0: not one fixed size
  // After it: the packets or objects walked.
  TWalk m_Walk = TWalk::Objects;
  std::uint8_t m_BoundaryByte = 0;
  std::uint8_t m_FirstPacketByte = 0;
  std::size_t m_PropertyAt = 0;  // bytes before a packet's property flags; 0 before the first packet
  std::uint8_t m_PropertyFlags = 0;
  bool m_CanEnd = false;  // a whole packet or object after the Data Object's header was passed
  // The part being read, known to go on to its end.
  std::uint64_t m_PartStart = 0;
  std::uint64_t m_PartEnd = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakeAsfEndReader() {
  auto reader = std::make_unique<TAsfEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
