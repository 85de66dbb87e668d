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
    Need(8);
  }

  void OnHeader(const std::uint8_t* header, std::size_t /*size*/, std::uint64_t offset) override {
    switch (m_Phase) {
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
  enum class TPhase { BoxHeader, LargeSize, Brands };

  // Strictly inside a top-level box of a known type whose header was read and
  // whose bytes are being passed over. At the boundary between two boxes the
  // next box's header is read there (a file type box found there is another
  // file). A box of a type no writer uses vouches for nothing: any text reads
  // as a box header of printable type and some size ("abcdefgh" is a box of
  // 1.6 GB), so such a box may hold other files.
  [[nodiscard]] bool Inside(std::uint64_t offset) const {
    if (State() == TEndState::Ended) return offset > 0 && offset < End();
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
    m_Phase = TPhase::BoxHeader;
    Skip(m_BoxSize - headerSize);
    Need(8);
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
};

}  // namespace

std::unique_ptr<TEndReader> MakeIsobmffEndReader() {
  auto reader = std::make_unique<TIsobmffReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
