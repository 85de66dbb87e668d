// SPDX-License-Identifier: GPL-3.0-or-later
// Where a recovery run's output files go: folders, existence tests, files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace salvora {

/// One output file, open for reading and writing from the start, not shared.
/// Owned by whoever created it.
class TOutputFile {
 public:
  virtual ~TOutputFile() = default;

  /// Appends `size` bytes from `data` (not copied, not kept). True: all of them
  /// were handed to the system. False: some or none were, Error() says why and
  /// Written() counts the part the system took; the file stays open and later
  /// writes go on at its end.
  [[nodiscard]] virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;

  /// Cuts the file to its first `size` bytes (no more than were written);
  /// later writes go on at the new end. False, with Error() set, when it cannot.
  [[nodiscard]] virtual bool Truncate(std::uint64_t size) = 0;

  /// Reads `size` bytes from `offset` of what was written (no more than
  /// Written()) into `data`, leaving the place of the next write as it is. For
  /// a digest that must be taken again after a cut; false when it cannot.
  [[nodiscard]] virtual bool ReadBack(std::uint64_t offset, std::uint8_t* data, std::size_t size) {
    static_cast<void>(offset);
    static_cast<void>(data);
    static_cast<void>(size);
    return false;
  }

  /// Gives the file `unixSeconds` (since 1970-01-01 UTC) as its modification
  /// time; call it after the last write. False when the time was not kept
  /// (Error() says why where the system gave a reason); the file is unchanged.
  [[nodiscard]] virtual bool SetModifiedTime(std::int64_t unixSeconds) {
    static_cast<void>(unixSeconds);
    return false;
  }

  /// Closes the file; call it once. True: everything written is stored. False:
  /// the close failed, which may lose written bytes: count it as a failed write.
  /// A file destroyed without Close() is closed quietly.
  [[nodiscard]] virtual bool Close() = 0;

  /// Bytes the system has taken so far, short writes included.
  [[nodiscard]] virtual std::uint64_t Written() const noexcept = 0;

  /// The system's reason for the last failed Write() or Close().
  [[nodiscard]] virtual std::error_code Error() const noexcept = 0;
};

/// How Create() treats a name that is taken.
enum class TCreateMode {
  /// Fail with std::errc::file_exists when anything has the name: a file, a
  /// folder, a symbolic link (dangling or not). Nothing is ever followed or emptied.
  New,
  /// Remove the file or link that has the name (never what a link points to),
  /// then create the file as New does. A folder of the name is not removed.
  Replace,
};

/// The file services a recovery run needs. Implementations never show anything
/// and never throw for a failed operation.
class TOutputSink {
 public:
  virtual ~TOutputSink() = default;

  /// Creates `folder` together with every missing parent. True when the folder
  /// exists afterwards; else `error` is the system's reason from the creation
  /// that failed (EPERM for a parent that cannot be changed, ENOTDIR under a
  /// file).
  virtual bool CreateFolders(const std::string& folder, std::error_code& error) = 0;

  /// True when anything (file, folder, link, even a dangling one) has the name `path`.
  [[nodiscard]] virtual bool Exists(const std::string& path) = 0;

  /// Creates the file `path` as `mode` says, open for reading and writing.
  /// Null when it cannot be created, with `error` set to the system's reason
  /// (std::errc::file_exists when mode New finds the name taken).
  [[nodiscard]] virtual std::unique_ptr<TOutputFile> Create(const std::string& path, TCreateMode mode,
                                                           std::error_code& error) = 0;

  /// Removes the file or link `path` (never a folder, never what a link points
  /// to). False, with `error` set to the system's reason, when it cannot.
  virtual bool Remove(const std::string& path, std::error_code& error) = 0;
};

/// The names of the probe files PrepareDestination() creates and removes:
/// this text and a number.
inline constexpr const char* kDestinationProbePrefix = ".salvora-write-test-";

/// Makes `folder` (ending in its separator) ready to take a run's files:
/// creates it with every missing parent, then creates one probe file in it and
/// removes it again. Empty when a file could be created there; else the
/// system's reason from the call that failed, the folder's creation or the
/// probe's. Nothing but the folder is left behind.
[[nodiscard]] std::error_code PrepareDestination(TOutputSink& output, const std::string& folder);

/// The output of this platform: every file created exclusively, no link ever
/// followed, each Write() straight to the system. Defined by each platform's
/// back-end (recovery/posix/, recovery/win32/). The caller owns the result.
[[nodiscard]] std::unique_ptr<TOutputSink> NewPlatformOutputSink();

}  // namespace salvora
