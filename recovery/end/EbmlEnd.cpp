// SPDX-License-Identifier: GPL-3.0-or-later
// Matroska and WebM: the EBML header element, then the Segment element that
// holds everything else. A Segment's size gives the end of the file.
//
// A writer that cannot seek back (a live stream, a pipe) leaves the Segment's
// size unknown. Its children then follow one another (SeekHead, Info, Tracks,
// Clusters, Cues, Tags...) and the file ends before the first element that is
// none of them. A Cluster of unknown size is walked the same way, through its
// blocks, until an element that is no child of a Cluster. Until then every
// byte may be the file's: one interrupted inside an element keeps them all.
#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kCluster = 0x1F43B675;
constexpr std::uint32_t kVoid = 0xEC;
constexpr std::uint32_t kCrc32 = 0xBF;
// The children of a Segment.
constexpr std::uint32_t kTopLevel[] = {0x114D9B74,  // SeekHead
                                       0x1549A966,  // Info
                                       0x1654AE6B,  // Tracks
                                       kCluster,    //
                                       0x1C53BB6B,  // Cues
                                       0x1941A469,  // Attachments
                                       0x1043A770,  // Chapters
                                       0x1254C367,  // Tags
                                       kVoid, kCrc32};
// The children of a Cluster.
constexpr std::uint32_t kClusterChildren[] = {0xE7,    // Timestamp
                                              0x5854,  // SilentTracks
                                              0xA7,    // Position
                                              0xAB,    // PrevSize
                                              0xA3,    // SimpleBlock
                                              0xA0,    // BlockGroup
                                              0xAF,    // EncryptedBlock
                                              kVoid, kCrc32};
// An EBML header lists a few short values; one of kilobytes is not one.
constexpr std::uint64_t kMaxEbmlHeader = 4096;
// An element this long is garbage, not a file (256 TiB).
constexpr std::uint64_t kMaxElement = std::uint64_t{1} << 48;
constexpr std::uint64_t kCrc32Size = 4;

template <std::size_t N>
bool IsOneOf(std::uint32_t id, const std::uint32_t (&ids)[N]) {
  for (const std::uint32_t known : ids) {
    if (id == known) return true;
  }
  return false;
}

// Whether the first `have` bytes of an id of `length` bytes, `prefix`, may be those of `id`.
bool MayBe(std::uint32_t id, std::uint32_t prefix, std::size_t have, std::size_t length) {
  const std::size_t idLength = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
  return idLength == length && id >> (8 * (length - have)) == prefix;
}

template <std::size_t N>
bool AnyMayBe(const std::uint32_t (&ids)[N], std::uint32_t prefix, std::size_t have, std::size_t length) {
  for (const std::uint32_t id : ids) {
    if (MayBe(id, prefix, have, length)) return true;
  }
  return false;
}

// The length of a variable-size integer from its first byte: 1 to 8, or 0
// for a first byte of 0 (a length beyond 8).
std::size_t VintLength(std::uint8_t first) {
  for (std::size_t length = 1; length <= 8; ++length) {
    if (first & (0x80u >> (length - 1))) return length;
  }
  return 0;
}

class TEbmlReader final : public TRecordReader {
 public:
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Inside(offset); }
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    return Inside(offset);
  }

 protected:
  void Start() override {
    m_Place = TPlace::FileStart;
    m_Phase = TPhase::IdFirst;
    m_ElementStart = 0;
    m_Id = 0;
    m_IdHave = 0;
    m_Size = 0;
    m_Length = 0;
    m_CanEndFrom = 0;
    Need(1);
  }

  void OnHeader(const std::uint8_t* header, std::size_t size, std::uint64_t offset) override {
    switch (m_Phase) {
      case TPhase::IdFirst:
        m_ElementStart = offset;
        m_Length = VintLength(header[0]);
        m_Id = header[0];
        m_IdHave = 1;
        OnIdByte();
        return;
      case TPhase::IdRest:
        m_Id = m_Id << 8 | header[0];
        ++m_IdHave;
        OnIdByte();
        return;
      case TPhase::SizeFirst:
        m_Length = VintLength(header[0]);
        if (m_Length == 0) {
          NotAnElementHere();
          return;
        }
        m_Size = header[0] & (0xFFu >> m_Length);
        if (m_Length == 1) {
          OnSize();
          return;
        }
        m_Phase = TPhase::SizeRest;
        Need(m_Length - 1);
        return;
      case TPhase::SizeRest:
        m_Size = m_Size << (8 * size) | BigEndian(header, size);
        OnSize();
        return;
    }
  }

 private:
  enum class TPhase { IdFirst, IdRest, SizeFirst, SizeRest };
  // Where the next element stands.
  enum class TPlace {
    FileStart,       // the EBML header
    BeforeSegment,   // the Segment, perhaps after Void elements
    InSegment,       // a child of a Segment of unknown size
    InCluster,       // a child of a Cluster of unknown size (in such a Segment)
  };

  // Strictly inside an element of known size whose bytes are being passed
  // over, or, once a Segment of known size gave the end, before that end. At
  // the boundary between two elements the next one's id is read there.
  [[nodiscard]] bool Inside(std::uint64_t offset) const {
    if (State() == TEndState::Ended) return offset > 0 && offset < End();
    return State() == TEndState::More && m_Phase == TPhase::IdFirst && offset > m_ElementStart &&
           offset < NextHeaderAt();
  }

  // Whether the id bytes read so far may open an element that may stand here.
  [[nodiscard]] bool MayOpenHere() const {
    switch (m_Place) {
      case TPlace::FileStart:
        return MayBe(kEbmlHeader, m_Id, m_IdHave, m_Length);
      case TPlace::BeforeSegment:
        return MayBe(kSegment, m_Id, m_IdHave, m_Length) || MayBe(kVoid, m_Id, m_IdHave, m_Length);
      case TPlace::InCluster:
        if (AnyMayBe(kClusterChildren, m_Id, m_IdHave, m_Length)) return true;
        [[fallthrough]];
      case TPlace::InSegment:
        return AnyMayBe(kTopLevel, m_Id, m_IdHave, m_Length);
    }
    return false;
  }

  // The id is read byte by byte, so that bytes that open no element here
  // end the walk as soon as they are seen.
  void OnIdByte() {
    if (m_Length == 0 || m_Length > 4 || !MayOpenHere()) {
      NotAnElementHere();
      return;
    }
    if (m_IdHave < m_Length) {
      m_Phase = TPhase::IdRest;
      Need(1);
      return;
    }
    if (m_Place == TPlace::InCluster && !IsOneOf(m_Id, kClusterChildren)) {
      m_Place = TPlace::InSegment;  // the Cluster ends where the next child of the Segment begins
    }
    m_Phase = TPhase::SizeFirst;
    Need(1);
  }

  void OnSize() {
    const bool unknown = m_Size == (std::uint64_t{1} << (7 * m_Length)) - 1;
    const std::uint64_t dataStart = Position();
    if ((!unknown && m_Size > kMaxElement) || (m_Id == kCrc32 && m_Size != kCrc32Size)) {
      NotAnElementHere();
      return;
    }
    switch (m_Place) {
      case TPlace::FileStart:
        if (unknown || m_Size > kMaxEbmlHeader) {
          Fail();
          return;
        }
        m_Place = TPlace::BeforeSegment;
        break;
      case TPlace::BeforeSegment:
        if (m_Id == kSegment) {
          if (unknown) {
            m_Place = TPlace::InSegment;
            break;
          }
          if (m_Size == 0) {
            Fail();
            return;
          }
          EndAt(dataStart + m_Size);
          return;
        }
        if (unknown) {
          Fail();
          return;
        }
        break;
      case TPlace::InSegment:
        if (m_Id == kCluster && m_CanEndFrom == 0) {
          // Past the whole Cluster, or when its size is unknown, past its first child.
          m_CanEndFrom = unknown ? dataStart + 1 : dataStart + m_Size;
        }
        if (unknown) {
          if (m_Id != kCluster) {
            NotAnElementHere();
            return;
          }
          m_Place = TPlace::InCluster;
          m_Size = 0;
        }
        break;
      case TPlace::InCluster:
        if (unknown) {
          NotAnElementHere();
          return;
        }
        break;
    }
    m_Phase = TPhase::IdFirst;
    Skip(unknown ? 0 : m_Size);
    Need(1);
  }

  // The bytes at the current element's start are no element that may stand
  // there (no such id, no size, or a size no such element has): the end of a
  // Segment of unknown size once a Cluster is in, a broken file otherwise.
  void NotAnElementHere() {
    if ((m_Place == TPlace::InSegment || m_Place == TPlace::InCluster) && m_CanEndFrom != 0 &&
        m_ElementStart >= m_CanEndFrom) {
      EndAt(m_ElementStart);
    } else {
      Fail();
    }
  }

  TPlace m_Place = TPlace::FileStart;
  TPhase m_Phase = TPhase::IdFirst;
  std::uint64_t m_ElementStart = 0;
  std::uint32_t m_Id = 0;         // the id's bytes read so far
  std::size_t m_IdHave = 0;
  std::uint64_t m_Size = 0;
  std::size_t m_Length = 0;  // of the ID or size being read
  // Where the file may end at the earliest: after its first Cluster (or
  // that Cluster's first child, when its size is unknown); 0 before.
  std::uint64_t m_CanEndFrom = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakeEbmlEndReader() {
  auto reader = std::make_unique<TEbmlReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
