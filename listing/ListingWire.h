// SPDX-License-Identifier: GPL-3.0-or-later
// The words the listing helper and the run exchange over a pipe: the helper
// asks for sectors and sends what the file systems list; the run answers
// with sectors. Frames of a kind byte, a length and a payload, little-endian
// throughout, after a greeting that names the version. A reader checks every
// frame it is given and refuses what breaks the format or its bounds: the
// other side may be a process the medium has taken over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "listing/FileListing.h"

namespace salvora::wire {

/// The greeting: these four bytes and the version, as a 32-bit number.
inline constexpr char kMagic[4] = {'S', 'L', 'V', 'L'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kGreetingBytes = 8;
/// A frame: kind (1 byte), payload length (4 bytes), payload.
inline constexpr std::size_t kHeaderBytes = 5;

/// Bounds a reader holds every frame to.
inline constexpr std::uint32_t kMaxPayload = 16u << 20;     // a sectors frame of 65535 × 256 bytes fits
inline constexpr std::uint32_t kMaxText = 4096;             // a name, a label, a reason
inline constexpr std::uint32_t kMaxParts = 1024;            // folders and name
inline constexpr std::uint32_t kMaxRuns = 1u << 20;         // runs of one file
inline constexpr std::uint32_t kMaxResident = 1u << 20;     // bytes of data kept in a record
inline constexpr std::uint32_t kMaxSectorsPerRequest = 65535;

/// What a frame is.
enum class TKind : std::uint8_t {
  Read = 'R',     // helper → run: sectors wanted (first, count)
  Progress = 'P', // helper → run: files listed so far
  Volume = 'V',   // helper → run: a file system found
  File = 'F',     // helper → run: a file it lists
  Done = 'D',     // helper → run: the end (found or not, and why)
  Sectors = 'S',  // run → helper: the sectors asked for, or that they could not be given
};

/// A whole frame, its payload still encoded.
struct TFrame {
  TKind Kind = TKind::Done;
  std::vector<std::uint8_t> Payload;
};

// --- Writing ---------------------------------------------------------------

void AppendGreeting(std::vector<std::uint8_t>& out);
void AppendRead(std::vector<std::uint8_t>& out, std::uint64_t first, std::uint32_t count);
void AppendProgress(std::vector<std::uint8_t>& out, std::uint64_t files);
void AppendVolume(std::vector<std::uint8_t>& out, const TListedVolume& volume);
void AppendFile(std::vector<std::uint8_t>& out, const TListedFile& file);
/// `failed`: the listing failed (the library threw, memory ran out), rather
/// than finding no file system; `why` then says how.
void AppendDone(std::vector<std::uint8_t>& out, bool found, const std::string& why, bool failed = false);
/// `sectors` empty: they could not be given.
void AppendSectors(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> sectors, bool delivered);

// --- Reading ---------------------------------------------------------------

/// Takes bytes as they arrive and hands out whole frames. Refuses, for good,
/// a wrong greeting or a frame that breaks the format's bounds.
class TFrameReader {
 public:
  /// Adds bytes received. False once the stream is known to be malformed.
  bool Add(std::span<const std::uint8_t> bytes);
  /// The next whole frame into `frame`; false when none is complete yet or
  /// the stream is malformed (Error() then says why).
  bool Next(TFrame& frame);
  [[nodiscard]] const std::string& Error() const noexcept { return m_Error; }
  /// Bytes received and not yet handed out as frames.
  [[nodiscard]] std::size_t Pending() const noexcept { return m_Buffer.size() - m_Consumed; }

 private:
  bool Fail(std::string why);
  std::vector<std::uint8_t> m_Buffer;
  std::size_t m_Consumed = 0;
  bool m_Greeted = false;
  std::string m_Error;
};

/// Decoders of the payloads: false, with `error` set, for one that breaks
/// the format or its bounds (a length past the payload, bytes left over,
/// counts over the bounds, a volume index not yet sent, runs that do not
/// hold the file's size, resident data of another length than the size).
bool DecodeRead(const TFrame& frame, std::uint64_t& first, std::uint32_t& count, std::string& error);
bool DecodeProgress(const TFrame& frame, std::uint64_t& files, std::string& error);
bool DecodeVolume(const TFrame& frame, TListedVolume& volume, std::string& error);
bool DecodeFile(const TFrame& frame, std::size_t volumes, std::uint32_t bytesPerSector, TListedFile& file,
                std::string& error);
bool DecodeDone(const TFrame& frame, bool& found, bool& failed, std::string& why, std::string& error);
bool DecodeSectors(const TFrame& frame, std::size_t expectedBytes, bool& delivered,
                   std::span<const std::uint8_t>& sectors, std::string& error);

/// Everything a listing helper sent, checked: its volumes and files, then
/// whether it found a file system. The run's side of the exchange, minus the
/// sector requests (ReadRequest is called for each; it returns the sectors'
/// frame to send back, which this function does not send). For the fuzz
/// target and the tests: false, with `error` set, on the first frame refused.
bool ReadListingReply(std::span<const std::uint8_t> stream, std::uint32_t bytesPerSector, TFileListing& listing,
                      bool& found, std::string& why, std::string& error);

}  // namespace salvora::wire
