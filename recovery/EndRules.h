// SPDX-License-Identifier: GPL-3.0-or-later
// Where a recovered file ends: readers that follow a format's own structure
// through the bytes of the file as they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace salvora {

/// What a reader knows after the bytes fed so far.
enum class TEndState {
  More,     // the end is not known yet
  Ended,    // the file ends at End()
  NotThis,  // the bytes break the structure: a corrupt or fragmented file
};

/// Follows one format's structure through a file's bytes, fed in order from
/// the file's first byte, in pieces of any size. A reader never reads the
/// medium and allocates nothing while it is fed.
class TEndReader {
 public:
  virtual ~TEndReader() = default;

  /// Forgets everything: the next Feed() brings the first bytes of a new file.
  virtual void Reset() = 0;

  /// The next `size` bytes of the file. More while the end is not known;
  /// Ended once it is, with End() the file's length, which may lie inside the
  /// bytes fed so far or beyond them (a size field read early) and never
  /// changes afterwards; NotThis when the bytes cannot be this format. After
  /// Ended or NotThis the answer stays and further bytes are not looked at.
  virtual TEndState Feed(const std::uint8_t* data, std::size_t size) = 0;

  /// The file's length once Feed() answered Ended.
  [[nodiscard]] virtual std::uint64_t End() const = 0;

  /// Whether a start of this same format found at file offset `offset` (the
  /// bytes fed so far) belongs to this file: a record the structure expects
  /// there, or one inside a part of the file already known to go on (before
  /// an End() that lies ahead, say). False after NotThis. The run keeps a
  /// start only on Knows(), where a reader puts the records its structure
  /// expects; this answer, which the declared extents make, is for those who
  /// follow a file whose bytes are known to be contiguous.
  [[nodiscard]] virtual bool Continues(std::uint64_t offset) const = 0;

  /// Whether a start of any format found at file offset `offset` (the bytes
  /// fed so far) is part of this file. `next` holds the bytes found there (the
  /// start's sector; they are not fed by this call). True when the offset lies
  /// inside the declared extent of a structure the reader has verified (a
  /// tag, a chunk, a box, an element, a stream of known length, an entry's
  /// data, a strip it has checked), or when `next` is itself the structure the
  /// file goes on with at that offset (an image its index lists there, a new
  /// group of streams after the last one ended). Such a start begins no file
  /// of its own. A claim rests only on structure already read or on `next`,
  /// never on a pointer not yet followed. False after NotThis, and at or past
  /// an End() found.
  [[nodiscard]] virtual bool Covers(std::uint64_t /*offset*/, std::span<const std::uint8_t> /*next*/) const {
    return false;
  }

  /// Whether the reader, having walked the file's structure up to file
  /// offset `offset` (the bytes fed so far), knows what a start of any format
  /// found there is: the record its structure expects there (`next` being
  /// that record), an object embedded at a place the structure gives whose
  /// first byte is at `offset` (a picture in a tag, a stream whose dictionary
  /// was read, an entry's data after its header, a frame whose chunk header
  /// was read), or the inside of an element whose content cannot be a file (a
  /// text field, padding, a comment). Such a start is part of this file and
  /// begins none of its own. Covers() alone is not enough for that: a length a
  /// structure declares is a claim about a contiguous file, false on a
  /// fragmented disk, and a start inside a declared extent the reader cannot
  /// follow begins a file of its own while this one keeps its bytes.
  [[nodiscard]] virtual bool Knows(std::uint64_t /*offset*/, std::span<const std::uint8_t> /*next*/) const {
    return false;
  }

  /// After Feed() answered NotThis for a file whose first records were this
  /// format's: its length as far as the structure read before the break goes
  /// (the end of the last record read whole, or of the outermost extent a
  /// record read declares, whichever is later), the bytes after it being no
  /// part of it as it lies on the medium. 0 when the very first record broke,
  /// so that the bytes may be no file of this format at all: the file then
  /// runs on to the next start as one without a reader.
  [[nodiscard]] virtual std::uint64_t BrokenEnd() const { return 0; }

  /// Where the file ends when it is interrupted after the bytes fed so far
  /// (by a start not inside it, or by the end of the medium), while Feed()
  /// still answers More: the length after its last complete record when the
  /// reader has seen, after that record, bytes that cannot be a record of its
  /// format; 0 when every byte fed may still belong to the file, which then
  /// keeps them all. Never more than the bytes fed, and 0 while inside a
  /// record whose declared size runs past them.
  [[nodiscard]] virtual std::uint64_t LastPossibleEnd() const { return 0; }
};

/// The reader of an end rule of the catalogue's FileEnd key: a reader's name
/// ("jpeg", "zip", ...), "footer:<hex bytes>" (the file ends after the last
/// footer seen when it is closed), or "length:<offset>,<width>,<le|be>[,<add>]"
/// (the file is <add> plus the <width>-byte number at <offset> bytes long).
/// Blanks around the rule and its parts are ignored; names ignore case. Null
/// when the rule is not one this program knows.
[[nodiscard]] std::unique_ptr<TEndReader> MakeEndReader(std::string_view rule);

/// The names of the built-in readers, sorted.
[[nodiscard]] std::vector<std::string> EndReaderNames();

}  // namespace salvora
