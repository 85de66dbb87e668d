// SPDX-License-Identifier: GPL-3.0-or-later
#include "listing/ListingWire.h"

#include <cstring>
#include <limits>
#include <utility>

namespace salvora::wire {
namespace {

// Encodes and decodes the messages of a file listing as length-prefixed binary frames. The Append
// functions build a frame at the end of a byte vector: Begin() leaves room for the length, the Put
// helpers add the fields, Finish() fills the length in. On the way back TFrameReader gathers bytes
// and cuts them into frames, and the Decode functions read a frame's fields through TPayload, in
// the order they were written. ReadListingReply() runs that whole path over a complete stream. A
// field added or moved on one side has to change on the other too.
void Put8(std::vector<std::uint8_t>& out, std::uint8_t value) { out.push_back(value); }

// Lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A 32-bit byte count, then the bytes, with no terminator. Longer text is cut to kMaxText bytes,
// since TPayload::Text() refuses a greater count and the whole frame with it.
void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
  const std::size_t size = std::min<std::size_t>(text.size(), kMaxText);
  Put32(out, static_cast<std::uint32_t>(size));
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

// Starts a frame of `kind`; Finish() writes its length once its payload is in.
std::size_t Begin(std::vector<std::uint8_t>& out, TKind kind) {
  out.push_back(static_cast<std::uint8_t>(kind));
  const std::size_t at = out.size();
  // Four zero bytes hold the place of the length. Their position is returned as an index, because
  // a pointer would dangle once the vector grows.
  Put32(out, 0);
  return at;
}

// The length counts the payload alone, without the kind byte or the length itself. For a Read
// frame in an empty vector, at is 1 and the size ends at 17, so 17 - 1 - 4 = 12: eight bytes of
// first and four of count.
void Finish(std::vector<std::uint8_t>& out, std::size_t at) {
  const auto length = static_cast<std::uint32_t>(out.size() - at - 4);
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
}

/// Reads a payload from its start, every read checked against its end.
class TPayload {
 public:
  // Keeps a reference, so the payload must outlive this object and stay unchanged while it is
  // read.
  explicit TPayload(const std::vector<std::uint8_t>& bytes) : m_Bytes(bytes) {}
  bool U8(std::uint8_t& value) {
    if (Left() < 1) return false;
    value = m_Bytes[m_At++];
    return true;
  }
  bool U32(std::uint32_t& value) {
    if (Left() < 4) return false;
    value = 0;
    // The cast comes before the shift: a bare byte would be promoted to int, and a high byte
    // shifted by 24 could reach the sign bit. U64() needs its wider cast for shifts past 31.
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(m_Bytes[m_At++]) << (8 * i);
    return true;
  }
  bool U64(std::uint64_t& value) {
    if (Left() < 8) return false;
    value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(m_Bytes[m_At++]) << (8 * i);
    return true;
  }
  bool Text(std::string& text) {
    std::uint32_t size = 0;
    // Left() is evaluated after U32() has moved past the count, so the count is compared with the
    // bytes that really follow it, before anything is copied.
    if (!U32(size) || size > kMaxText || size > Left()) return false;
    text.assign(reinterpret_cast<const char*>(m_Bytes.data() + m_At), size);
    m_At += size;
    return true;
  }
  bool Bytes(std::size_t size, std::vector<std::uint8_t>& bytes) {
    // Comparing with what is left, rather than adding size to m_At first, keeps a huge size from
    // wrapping round.
    if (size > Left()) return false;
    bytes.assign(m_Bytes.begin() + static_cast<std::ptrdiff_t>(m_At),
                 m_Bytes.begin() + static_cast<std::ptrdiff_t>(m_At + size));
    m_At += size;
    return true;
  }
  // Cannot go below zero: the reads check this value before they advance m_At.
  [[nodiscard]] std::size_t Left() const noexcept { return m_Bytes.size() - m_At; }
  [[nodiscard]] std::size_t At() const noexcept { return m_At; }

 private:
  const std::vector<std::uint8_t>& m_Bytes;
  std::size_t m_At = 0;
};

// Returns false so that a decoder can set the error and leave in one statement.
bool Refuse(std::string& error, const char* why) {
  error = why;
  return false;
}

}  // namespace

// Eight bytes with no frame header. TFrameReader expects them once, ahead of the first frame.
void AppendGreeting(std::vector<std::uint8_t>& out) {
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  Put32(out, kVersion);
}

void AppendRead(std::vector<std::uint8_t>& out, std::uint64_t first, std::uint32_t count) {
  const std::size_t at = Begin(out, TKind::Read);
  Put64(out, first);
  Put32(out, count);
  Finish(out, at);
}

void AppendProgress(std::vector<std::uint8_t>& out, std::uint64_t files) {
  const std::size_t at = Begin(out, TKind::Progress);
  Put64(out, files);
  Finish(out, at);
}

void AppendVolume(std::vector<std::uint8_t>& out, const TListedVolume& volume) {
  const std::size_t at = Begin(out, TKind::Volume);
  Put32(out, volume.Number);
  Put64(out, volume.FirstSector);
  Put64(out, volume.Sectors);
  PutText(out, volume.Label);
  PutText(out, volume.FileSystem);
  Finish(out, at);
}

void AppendFile(std::vector<std::uint8_t>& out, const TListedFile& file) {
  const std::size_t at = Begin(out, TKind::File);
  Put32(out, static_cast<std::uint32_t>(file.Volume));
  Put64(out, file.Size);
  // A time before 1970 is negative; it travels as its two's complement bits, and DecodeFile()
  // casts it back.
  Put64(out, static_cast<std::uint64_t>(file.ModifiedTime));
  // Bit 0 is Allocated, bit 1 is Resident: a deleted file held in its record gives 2, an allocated
  // one with runs gives 1.
  Put8(out, static_cast<std::uint8_t>((file.Allocated ? 1 : 0) | (file.Resident ? 2 : 0)));
  const std::size_t parts = std::min<std::size_t>(file.Path.size(), kMaxParts);
  Put32(out, static_cast<std::uint32_t>(parts));
  for (std::size_t i = 0; i < parts; ++i) PutText(out, file.Path[i]);
  const std::size_t runs = std::min<std::size_t>(file.Runs.size(), kMaxRuns);
  Put32(out, static_cast<std::uint32_t>(runs));
  for (std::size_t i = 0; i < runs; ++i) {
    Put64(out, file.Runs[i].First);
    Put64(out, file.Runs[i].Count);
    Put8(out, file.Runs[i].Hole ? 1 : 0);
  }
  // No count is sent for a file that is not resident; DecodeFile() knows from the flag whether to
  // look for one.
  if (file.Resident) {
    const std::size_t size = std::min<std::size_t>(file.Data.size(), kMaxResident);
    Put32(out, static_cast<std::uint32_t>(size));
    out.insert(out.end(), file.Data.begin(), file.Data.begin() + static_cast<std::ptrdiff_t>(size));
  }
  Finish(out, at);
}

void AppendDone(std::vector<std::uint8_t>& out, bool found, const std::string& why, bool failed) {
  const std::size_t at = Begin(out, TKind::Done);
  // found wins over failed: 1 for found, 2 for failed, 0 for a listing that ended without finding
  // a file system.
  Put8(out, found ? 1 : failed ? 2 : 0);
  PutText(out, why);
  Finish(out, at);
}

void AppendSectors(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> sectors, bool delivered) {
  const std::size_t at = Begin(out, TKind::Sectors);
  Put8(out, delivered ? 1 : 0);
  // When nothing was delivered the payload is the flag byte alone, whatever sectors holds.
  if (delivered) out.insert(out.end(), sectors.begin(), sectors.end());
  Finish(out, at);
}

// Keeps the first reason. A non-empty m_Error is also what makes Add() and Next() refuse from then
// on, so why must never be empty.
bool TFrameReader::Fail(std::string why) {
  if (m_Error.empty()) m_Error = std::move(why);
  return false;
}

bool TFrameReader::Add(std::span<const std::uint8_t> bytes) {
  if (!m_Error.empty()) return false;
  // What was handed out already goes before the buffer grows.
  if (m_Consumed > 0 && m_Consumed == m_Buffer.size()) {
    // Everything was handed out, so clearing moves no bytes. Otherwise the used front is cut off
    // only once it exceeds 1 MiB, which spares moving the remainder on every call.
    m_Buffer.clear();
    m_Consumed = 0;
  } else if (m_Consumed > (1u << 20)) {
    m_Buffer.erase(m_Buffer.begin(), m_Buffer.begin() + static_cast<std::ptrdiff_t>(m_Consumed));
    m_Consumed = 0;
  }
  m_Buffer.insert(m_Buffer.end(), bytes.begin(), bytes.end());
  return true;
}

bool TFrameReader::Next(TFrame& frame) {
  if (!m_Error.empty()) return false;
  if (!m_Greeted) {
    // Too few bytes is not an error: nothing is consumed, m_Error stays empty, and the same bytes
    // are looked at again after the next Add().
    if (Pending() < kGreetingBytes) return false;
    const std::uint8_t* greeting = m_Buffer.data() + m_Consumed;
    std::uint32_t version = 0;
    for (int i = 0; i < 4; ++i) version |= static_cast<std::uint32_t>(greeting[4 + i]) << (8 * i);
    if (std::memcmp(greeting, kMagic, sizeof kMagic) != 0) return Fail("the reply does not begin with the greeting");
    if (version != kVersion) return Fail("the reply is of version " + std::to_string(version) + ", not 1");
    m_Consumed += kGreetingBytes;
    m_Greeted = true;
  }
  if (Pending() < kHeaderBytes) return false;
  const std::uint8_t* header = m_Buffer.data() + m_Consumed;
  const std::uint8_t kind = header[0];
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(header[1 + i]) << (8 * i);
  // TKind has a fixed underlying type, so casting any byte to it is defined, and an unknown one
  // lands in default.
  switch (static_cast<TKind>(kind)) {
    case TKind::Read:
    case TKind::Progress:
    case TKind::Volume:
    case TKind::File:
    case TKind::Done:
    case TKind::Sectors:
      break;
    default:
      return Fail("a frame of unknown kind " + std::to_string(kind));
  }
  // Checked before waiting for the payload, so an oversized length is refused as soon as its
  // header is in, not after buffering up to it.
  if (length > kMaxPayload) return Fail("a frame of " + std::to_string(length) + " bytes, over the bound");
  if (Pending() - kHeaderBytes < length) return false;
  frame.Kind = static_cast<TKind>(kind);
  const auto begin = m_Buffer.begin() + static_cast<std::ptrdiff_t>(m_Consumed + kHeaderBytes);
  // A copy, so the frame stays valid when Add() later moves or clears the buffer.
  frame.Payload.assign(begin, begin + static_cast<std::ptrdiff_t>(length));
  m_Consumed += kHeaderBytes + length;
  return true;
}

bool DecodeRead(const TFrame& frame, std::uint64_t& first, std::uint32_t& count, std::string& error) {
  TPayload in(frame.Payload);
  // The reads run left to right and stop at the first that fails; leftover bytes are refused as
  // well. first and count may have been overwritten even when the result is false.
  if (frame.Kind != TKind::Read || !in.U64(first) || !in.U32(count) || in.Left() != 0) {
    return Refuse(error, "a malformed sector request");
  }
  if (count == 0 || count > kMaxSectorsPerRequest) return Refuse(error, "a sector request of no or too many sectors");
  return true;
}

bool DecodeProgress(const TFrame& frame, std::uint64_t& files, std::string& error) {
  TPayload in(frame.Payload);
  if (frame.Kind != TKind::Progress || !in.U64(files) || in.Left() != 0) return Refuse(error, "a malformed progress");
  return true;
}

bool DecodeVolume(const TFrame& frame, TListedVolume& volume, std::string& error) {
  TPayload in(frame.Payload);
  volume = TListedVolume{};
  if (frame.Kind != TKind::Volume || !in.U32(volume.Number) || !in.U64(volume.FirstSector) ||
      !in.U64(volume.Sectors) || !in.Text(volume.Label) || !in.Text(volume.FileSystem) || in.Left() != 0) {
    return Refuse(error, "a malformed volume");
  }
  return true;
}

bool DecodeFile(const TFrame& frame, std::size_t volumes, std::uint32_t bytesPerSector, TListedFile& file,
                std::string& error) {
  TPayload in(frame.Payload);
  file = TListedFile{};
  std::uint32_t volume = 0;
  std::uint64_t time = 0;
  std::uint8_t flags = 0;
  std::uint32_t parts = 0;
  if (frame.Kind != TKind::File || !in.U32(volume) || !in.U64(file.Size) || !in.U64(time) || !in.U8(flags) ||
      !in.U32(parts)) {
    return Refuse(error, "a malformed file");
  }
  // volumes is the number received so far, so a volume's frame has to come before those of its
  // files.
  if (volume >= volumes) return Refuse(error, "a file of a volume not sent");
  if ((flags & ~3u) != 0) return Refuse(error, "a file with unknown flags");
  if (parts == 0 || parts > kMaxParts) return Refuse(error, "a file of no or too many path parts");
  file.Volume = volume;
  file.ModifiedTime = static_cast<std::int64_t>(time);
  file.Allocated = (flags & 1) != 0;
  file.Resident = (flags & 2) != 0;
  file.Path.resize(parts);
  for (std::string& part : file.Path) {
    if (!in.Text(part)) return Refuse(error, "a malformed file name");
  }
  std::uint32_t runs = 0;
  // A run takes 17 bytes: two 64-bit numbers and the hole byte. Dividing what is left by that ties
  // the resize below to bytes actually present: with 40 left, at most 2 runs pass.
  if (!in.U32(runs) || runs > kMaxRuns || runs > in.Left() / 17) return Refuse(error, "a malformed run list");
  file.Runs.resize(runs);
  std::uint64_t sectors = 0;
  for (TFileRun& run : file.Runs) {
    std::uint8_t hole = 0;
    if (!in.U64(run.First) || !in.U64(run.Count) || !in.U8(hole) || hole > 1 || run.Count == 0) {
      return Refuse(error, "a malformed run");
    }
    run.Hole = hole != 0;
    // Tested before adding, so the sum cannot wrap to a small number and pass the size check
    // further down.
    if (run.Count > std::numeric_limits<std::uint64_t>::max() - sectors) return Refuse(error, "runs too long");
    sectors += run.Count;
  }
  if (file.Resident) {
    std::uint32_t size = 0;
    // A resident file has no runs, and its data is exactly Size bytes long.
    if (!in.U32(size) || size > kMaxResident || size != file.Size || !file.Runs.empty() ||
        !in.Bytes(size, file.Data)) {
      return Refuse(error, "malformed resident data");
    }
  } else if (!file.Runs.empty()) {
    // The runs hold the size, and no more than a sector beyond it.
    if (bytesPerSector == 0 || sectors > std::numeric_limits<std::uint64_t>::max() / bytesPerSector ||
        sectors * bytesPerSector < file.Size || sectors * bytesPerSector - file.Size >= bytesPerSector) {
      return Refuse(error, "runs that do not hold the file's size");
    }
  }
  if (in.Left() != 0) return Refuse(error, "bytes after a file");
  return true;
}

bool DecodeDone(const TFrame& frame, bool& found, bool& failed, std::string& why, std::string& error) {
  TPayload in(frame.Payload);
  std::uint8_t flag = 0;
  if (frame.Kind != TKind::Done || !in.U8(flag) || flag > 2 || !in.Text(why) || in.Left() != 0) {
    return Refuse(error, "a malformed end");
  }
  found = flag == 1;
  failed = flag == 2;
  return true;
}

// expectedBytes comes from the caller's own request: 8 sectors of 512 bytes make 4096, and the
// payload is then 4097 with its flag.
bool DecodeSectors(const TFrame& frame, std::size_t expectedBytes, bool& delivered,
                   std::span<const std::uint8_t>& sectors, std::string& error) {
  TPayload in(frame.Payload);
  std::uint8_t flag = 0;
  if (frame.Kind != TKind::Sectors || !in.U8(flag) || flag > 1) return Refuse(error, "malformed sectors");
  delivered = flag != 0;
  if (delivered ? in.Left() != expectedBytes : in.Left() != 0) return Refuse(error, "sectors of the wrong size");
  // A view into frame.Payload, not a copy: it dangles or changes once the frame is destroyed or
  // filled again by Next().
  sectors = std::span<const std::uint8_t>(frame.Payload).subspan(in.At());
  return true;
}

// Needs the complete stream at once. After a false result, listing may still hold the volumes and
// files accepted before the refusal, so use the outputs only when it returns true.
bool ReadListingReply(std::span<const std::uint8_t> stream, std::uint32_t bytesPerSector, TFileListing& listing,
                      bool& found, std::string& why, std::string& error) {
  listing = TFileListing{};
  found = false;
  why.clear();
  TFrameReader reader;
  reader.Add(stream);
  TFrame frame;
  while (reader.Next(frame)) {
    switch (frame.Kind) {
      case TKind::Read: {
        std::uint64_t first = 0;
        std::uint32_t count = 0;
        // Requests and progress are checked for form, then dropped.
        if (!DecodeRead(frame, first, count, error)) return false;
        break;
      }
      case TKind::Progress: {
        std::uint64_t files = 0;
        if (!DecodeProgress(frame, files, error)) return false;
        break;
      }
      case TKind::Volume: {
        TListedVolume volume;
        if (!DecodeVolume(frame, volume, error)) return false;
        listing.Volumes.push_back(std::move(volume));
        break;
      }
      case TKind::File: {
        TListedFile file;
        if (!DecodeFile(frame, listing.Volumes.size(), bytesPerSector, file, error)) return false;
        listing.Files.push_back(std::move(file));
        break;
      }
      case TKind::Done: {
        bool failed = false;
        if (!DecodeDone(frame, found, failed, why, error)) return false;
        // Done must be the last frame; even one byte behind it refuses the reply.
        if (reader.Pending() != 0) return Refuse(error, "bytes after the end");
        if (found && listing.Volumes.empty()) return Refuse(error, "a file system found, and no volume sent");
        return true;
      }
      case TKind::Sectors:
        return Refuse(error, "sectors sent by the helper");
    }
  }
  // Next() returns false both for a malformed stream and for one that merely runs out; an empty
  // Error() means the bytes ended before a Done frame.
  error = reader.Error().empty() ? "the reply ended before its end" : reader.Error();
  return false;
}

}  // namespace salvora::wire
