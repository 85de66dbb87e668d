// SPDX-License-Identifier: GPL-3.0-or-later
// ISO base media files (MP4, MOV, M4A, 3GP, HEIC, AVIF, CR3) and JPEG 2000
// files, which share their box structure: a chain of top-level boxes, each
// opening with its size and its type.
//
// Nothing in the file says which box is the last, so the end is known once
// the bytes after a box are no box: a type that is not four printable
// characters, a size no box can have, or a second "ftyp" (the next file).
// The file must hold its index by then (a "moov" or, for images, a "meta"
// box; for JPEG 2000 its codestream, "jp2c"); a chain that stops before it is
// a file cut short or in pieces. Until such bytes are seen every byte may be
// the file's: one interrupted inside a box, its media data say, keeps them all.
#include <algorithm>
#include <array>
#include <limits>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr std::uint32_t FourCc(const char (&name)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[3]));
}

// A box this long is garbage, not a file (256 TiB).
constexpr std::uint64_t kMaxBoxSize = std::uint64_t{1} << 48;
// A top-level box of a type no writer is known to use is a small one of a
// maker's own; text read as a box header is one of hundreds of megabytes.
constexpr std::uint64_t kMaxUnknownBoxSize = std::uint64_t{16} << 20;
// A file type box lists a few brands; one of kilobytes is not one.
constexpr std::uint64_t kMaxFileTypeSize = 4096;

// Boxes a file may open with: the file type box, or for an old QuickTime
// movie without one, its first atom, or the JPEG 2000 signature box.
constexpr std::uint32_t kFirstBoxes[] = {FourCc("ftyp"), FourCc("moov"), FourCc("mdat"), FourCc("free"),
                                          FourCc("wide"), FourCc("skip"), FourCc("pnot"), FourCc("jP  ")};
// Top-level boxes known to writers; a start of a file found inside one of
// them is its content (a sample that happens to look like a file type box).
constexpr std::uint32_t kKnownBoxes[] = {
    FourCc("ftyp"), FourCc("moov"), FourCc("mdat"), FourCc("meta"), FourCc("moof"), FourCc("mfra"),
    FourCc("free"), FourCc("skip"), FourCc("wide"), FourCc("uuid"), FourCc("pnot"), FourCc("sidx"),
    FourCc("ssix"), FourCc("styp"), FourCc("pdin"), FourCc("prft"), FourCc("emsg"), FourCc("udta"),
    FourCc("jP  "), FourCc("jp2h"), FourCc("jp2c"), FourCc("jp2i"), FourCc("xml "), FourCc("uinf")};

template <std::size_t N>
bool IsOneOf(std::uint32_t type, const std::uint32_t (&types)[N]) {
  for (const std::uint32_t known : types) {
    if (type == known) return true;
  }
  return false;
}

bool IsPrintable(const std::uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) {
    if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
  }
  return true;
}

class TIsobmffReader final : public TRecordReader {
 public:
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Inside(offset); }
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    return Inside(offset);
  }
  // A sample of the movie, its place read from the index before the media
  // data (a fast-start file), begins here: a frame of an MJPEG movie, say.
  [[nodiscard]] bool Knows(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    if (State() != TEndState::More || m_Depth != 0 || m_Phase != TPhase::BoxHeader || m_BoxType != FourCc("mdat") ||
        offset <= m_BoxStart || offset >= NextHeaderAt()) {
      return false;
    }
    return std::find(m_Samples.begin(), m_Samples.begin() + static_cast<std::ptrdiff_t>(m_SampleCount), offset) !=
           m_Samples.begin() + static_cast<std::ptrdiff_t>(m_SampleCount);
  }

 protected:
  void Start() override {
    m_Phase = TPhase::BoxHeader;
    m_First = true;
    m_AfterSignature = false;
    m_ToTheEnd = false;
    m_BoxKnown = false;
    m_BoxStart = 0;
    m_BoxSize = 0;
    m_BoxType = 0;
    m_IndexEnd = 0;
    m_Depth = 0;
    m_SampleCount = 0;
    NewTrack();
    Need(8);
  }

  void OnHeader(const std::uint8_t* header, std::size_t /*size*/, std::uint64_t offset) override {
    switch (m_Phase) {
      case TPhase::Child:
        OnChild(header, offset);
        return;
      case TPhase::TableHead:
        OnTableHead(header);
        return;
      case TPhase::TableEntry:
        OnTableEntry(header);
        return;
      case TPhase::BoxHeader:
        OnBoxHeader(header, offset);
        return;
      case TPhase::LargeSize:
        m_BoxSize = BigEndian(header, 8);
        if (m_BoxSize < 16 || (!m_BoxKnown && m_BoxSize > kMaxUnknownBoxSize)) {
          ChainStops(m_BoxStart);
          return;
        }
        EnterBox(16);
        return;
      case TPhase::Brands:
        // The major brand is a four-character code as well.
        if (!IsPrintable(header)) {
          Fail();
          return;
        }
        m_Phase = TPhase::BoxHeader;
        Skip(m_BoxSize - 16);
        Need(8);
        return;
    }
  }

 private:
  enum class TPhase {
    BoxHeader,   // a top-level box
    LargeSize,   // its 64-bit size
    Brands,      // the file type box's major brand
    Child,       // a box inside the movie box
    TableHead,   // the fixed fields of a sample table
    TableEntry,  // one entry of it
  };

  // Strictly inside a top-level box of a known type whose header was read and
  // whose bytes are being passed over. At the boundary between two boxes the
  // next box's header is read there (a file type box found there is another
  // file). A box of a type no writer uses vouches for nothing: any text reads
  // as a box header of printable type and some size ("abcdefgh" is a box of
  // 1.6 GB), so such a box may hold other files.
  [[nodiscard]] bool Inside(std::uint64_t offset) const {
    if (State() == TEndState::Ended) return offset > 0 && offset < End();
    if (State() == TEndState::More && m_Depth > 0) return offset > m_BoxStart && offset < m_NestEnd[0];
    if (State() != TEndState::More || m_Phase != TPhase::BoxHeader || m_ToTheEnd || !m_BoxKnown) return false;
    return offset > m_BoxStart && offset < NextHeaderAt();
  }

  void OnBoxHeader(const std::uint8_t* header, std::uint64_t offset) {
    const std::uint32_t size = static_cast<std::uint32_t>(BigEndian(header, 4));
    const std::uint32_t type = static_cast<std::uint32_t>(BigEndian(header + 4, 4));
    m_BoxStart = offset;
    m_BoxType = type;
    m_BoxKnown = IsOneOf(type, kKnownBoxes);
    // A JPEG 2000 file opens with its 12-byte signature box, its file type box next.
    const bool fileTypeAfterSignature = m_AfterSignature && type == FourCc("ftyp");
    m_AfterSignature = false;
    if (m_First || fileTypeAfterSignature) {
      const bool first = m_First;
      m_First = false;
      if ((first && !IsOneOf(type, kFirstBoxes)) || (size > 1 && size < 8)) {
        Fail();
        return;
      }
      if (type == FourCc("jP  ")) {
        if (size != 12) {
          Fail();
          return;
        }
        m_AfterSignature = true;
      }
      if (type == FourCc("ftyp")) {
        if (size < 16 || size > kMaxFileTypeSize) {
          Fail();
          return;
        }
        m_BoxSize = size;
        m_Phase = TPhase::Brands;
        Need(8);
        return;
      }
    } else if (!IsPrintable(header + 4) || type == FourCc("ftyp") || (size > 1 && size < 8) ||
               (!m_BoxKnown && size > kMaxUnknownBoxSize)) {
      ChainStops(offset);
      return;
    }
    if (size == 0) {
      // The box runs to the end of the file, which nothing here tells.
      m_ToTheEnd = true;
      Skip(std::numeric_limits<std::uint64_t>::max());
      return;
    }
    if (size == 1) {
      m_Phase = TPhase::LargeSize;
      Need(8);
      return;
    }
    m_BoxSize = size;
    EnterBox(8);
  }

  // The box's size is known and `headerSize` bytes of it are read.
  void EnterBox(std::uint64_t headerSize) {
    if (m_BoxSize > kMaxBoxSize || m_BoxStart > std::numeric_limits<std::uint64_t>::max() - m_BoxSize) {
      ChainStops(m_BoxStart);
      return;
    }
    const bool index = m_BoxType == FourCc("moov") || m_BoxType == FourCc("meta") || m_BoxType == FourCc("jp2c");
    if (index && m_IndexEnd == 0) {
      m_IndexEnd = m_BoxStart + m_BoxSize;
    }
    if (m_BoxType == FourCc("moov") && headerSize == 8 && m_BoxSize >= 16) {
      // The movie's index is read for where its samples lie.
      m_Depth = 1;
      m_NestEnd[0] = m_BoxStart + m_BoxSize;
      NextChild(m_BoxStart + headerSize);
      return;
    }
    m_Phase = TPhase::BoxHeader;
    Skip(m_BoxSize - headerSize);
    Need(8);
  }

  // The movie box's boxes: the containers down to the sample tables are
  // opened; a box that does not fit ends the walk, and the rest of the
  // movie box is passed over as before.
  void NextChild(std::uint64_t at) {
    while (m_Depth > 1 && at >= m_NestEnd[m_Depth - 1]) --m_Depth;
    if (at >= m_NestEnd[0] || at + 8 > m_NestEnd[m_Depth - 1]) {
      LeaveMovie();
      return;
    }
    m_Phase = TPhase::Child;
    Skip(at - Position());
    Need(8);
  }

  void LeaveMovie() {
    const std::uint64_t end = m_NestEnd[0];
    m_Depth = 0;
    m_Phase = TPhase::BoxHeader;
    Skip(end - Position());
    Need(8);
  }

  void OnChild(const std::uint8_t* header, std::uint64_t offset) {
    const std::uint64_t size = BigEndian(header, 4);
    const std::uint32_t type = static_cast<std::uint32_t>(BigEndian(header + 4, 4));
    if (size < 8 || size > m_NestEnd[m_Depth - 1] - offset) {
      LeaveMovie();
      return;
    }
    const std::uint64_t end = offset + size;
    if (type == FourCc("trak") || type == FourCc("mdia") || type == FourCc("minf") || type == FourCc("stbl")) {
      if (m_Depth == kMaxDepth) {
        LeaveMovie();
        return;
      }
      if (type == FourCc("trak")) NewTrack();
      m_NestEnd[m_Depth++] = end;
      NextChild(offset + 8);
      return;
    }
    const bool table =
        type == FourCc("stsc") || type == FourCc("stsz") || type == FourCc("stco") || type == FourCc("co64");
    if (table && size >= (type == FourCc("stsz") ? 20u : 16u)) {
      m_Table = type;
      m_TableEnd = end;
      m_Phase = TPhase::TableHead;
      Need(type == FourCc("stsz") ? 12 : 8);  // version and flags, [the sample size,] the count
      return;
    }
    NextChild(end);
  }

  void OnTableHead(const std::uint8_t* header) {
    if (m_Table == FourCc("stsz")) {
      m_SampleSize = BigEndian(header + 4, 4);  // 0: each sample's in a table, not kept
      NextChild(m_TableEnd);
      return;
    }
    m_EntrySize = m_Table == FourCc("stsc") ? 12 : m_Table == FourCc("co64") ? 8 : 4;
    m_EntriesLeft = BigEndian(header + 4, 4);
    if (m_EntriesLeft > (m_TableEnd - Position()) / m_EntrySize) {
      LeaveMovie();
      return;
    }
    m_Chunk = 0;
    if (m_EntriesLeft == 0) {
      NextChild(m_TableEnd);
      return;
    }
    m_Phase = TPhase::TableEntry;
    Need(m_EntrySize);
  }

  void OnTableEntry(const std::uint8_t* entry) {
    if (m_Table == FourCc("stsc")) {
      if (m_RunCount < m_Runs.size()) {
        m_Runs[m_RunCount++] = {BigEndian(entry, 4), BigEndian(entry + 4, 4)};
      } else {
        m_RunsLost = true;
      }
    } else {
      ++m_Chunk;
      OnChunk(BigEndian(entry, m_EntrySize));
    }
    if (--m_EntriesLeft == 0) {
      NextChild(m_TableEnd);
      return;
    }
    Need(m_EntrySize);
  }

  // A chunk of samples at `at`: its first sample there, and with samples of
  // one size, the others after it. Those that begin a sector are kept.
  void OnChunk(std::uint64_t at) {
    std::uint64_t samples = 1;
    if (m_SampleSize != 0 && !m_RunsLost) {
      for (std::size_t i = 0; i < m_RunCount && m_Runs[i].FirstChunk <= m_Chunk; ++i) samples = m_Runs[i].Samples;
    }
    samples = std::min(samples, kMaxSamplesPerChunk);
    for (std::uint64_t k = 0; k < samples && m_SampleCount < m_Samples.size(); ++k) {
      const std::uint64_t sample = at + k * m_SampleSize;
      if (sample % kSampleAlignment == 0) m_Samples[m_SampleCount++] = sample;
    }
  }

  void NewTrack() {
    m_RunCount = 0;
    m_RunsLost = false;
    m_SampleSize = 0;
  }

  // The bytes at `offset` are no box of this file: it ends there when its
  // index is in, and is cut short or in pieces when not.
  void ChainStops(std::uint64_t offset) {
    if (m_IndexEnd != 0 && m_IndexEnd <= offset) {
      EndAt(offset);
    } else {
      Fail();
    }
  }

  TPhase m_Phase = TPhase::BoxHeader;
  bool m_First = true;
  bool m_AfterSignature = false;  // the box before was the JPEG 2000 signature
  bool m_ToTheEnd = false;   // a box of size 0: to the end of the file
  bool m_BoxKnown = false;   // the current box's type is a known one
  std::uint64_t m_BoxStart = 0;
  std::uint64_t m_BoxSize = 0;
  std::uint32_t m_BoxType = 0;
  std::uint64_t m_IndexEnd = 0;  // the end of the first "moov", "meta" or "jp2c" box; 0 before it

  // The walk through the movie box: where each open box ends, the sample
  // table being read, and of the track's tables what places its samples.
  static constexpr std::size_t kMaxDepth = 5;  // moov, trak, mdia, minf, stbl
  std::array<std::uint64_t, kMaxDepth> m_NestEnd{};
  std::size_t m_Depth = 0;
  std::uint32_t m_Table = 0;
  std::uint64_t m_TableEnd = 0;
  std::uint64_t m_EntriesLeft = 0;
  std::size_t m_EntrySize = 4;
  std::uint64_t m_Chunk = 0;  // the number of the chunk read last, from 1
  struct TRun {
    std::uint64_t FirstChunk;
    std::uint64_t Samples;
  };
  std::array<TRun, 64> m_Runs{};  // samples per chunk, from the chunk given on
  std::size_t m_RunCount = 0;
  bool m_RunsLost = false;
  std::uint64_t m_SampleSize = 0;  // of every sample of the track; 0 when they differ
  // The samples that begin a sector, as far as the index tells and this holds.
  static constexpr std::uint64_t kSampleAlignment = 512;
  static constexpr std::uint64_t kMaxSamplesPerChunk = 1u << 16;
  std::array<std::uint64_t, 4096> m_Samples{};
  std::size_t m_SampleCount = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakeIsobmffEndReader() {
  auto reader = std::make_unique<TIsobmffReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
