// SPDX-License-Identifier: GPL-3.0-or-later
// What the file systems on a medium still know of their files: volumes, names,
// sizes, times and where the data lies. Plain data and one interface; the
// readers that fill it live beside this header, each in its own folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/SectorSource.h"

namespace salvora {

/// One file system found on the medium.
struct TListedVolume {
  std::uint32_t Number = 0;        // 1, 2, ... in the order of the medium
  std::string Label;               // UTF-8 as the file system keeps it; empty when it has none
  std::string FileSystem;          // its kind, for the log: "FAT32", "NTFS", "ext4", ...
  std::uint64_t FirstSector = 0;   // where it begins on the medium
  std::uint64_t Sectors = 0;
};

/// A piece of a listed file's data, in file order: Count sectors of the medium
/// from First; or, where Hole is set, Count sectors' worth of zeros for which
/// the file system keeps no sector (an unwritten or sparse part; First is 0).
struct TFileRun {
  std::uint64_t First = 0;
  std::uint64_t Count = 0;
  bool Hole = false;
  friend bool operator==(const TFileRun&, const TFileRun&) = default;
};

/// One regular file a file system lists, allocated or deleted.
struct TListedFile {
  std::size_t Volume = 0;              // index into TFileListing::Volumes
  /// Folders and name from the volume's root, as the file system gives them
  /// (UTF-8 where it knows the encoding, else its own bytes). Files the reader
  /// found but no folder holds lie under "Orphans". Not cleaned: never a path
  /// to use as it stands.
  std::vector<std::string> Path;
  std::uint64_t Size = 0;              // bytes
  std::int64_t ModifiedTime = 0;       // seconds since 1970-01-01 UTC; 0 when unknown
  bool Allocated = true;               // false: deleted, its runs are the file system's last word, a guess
  /// Where the file's bytes lie, in file order: at least Size bytes of them;
  /// only the first Size bytes are the file's. Empty for a file of no bytes,
  /// for one whose bytes the file system keeps inside its own record
  /// (Resident), and for one whose bytes cannot be placed on the medium
  /// (compressed or encrypted, runs not on whole sectors, a deleted file whose
  /// runs are gone): such a file is listed all the same, and never written.
  std::vector<TFileRun> Runs;
  /// The file's bytes are Data, kept inside the file system's record of it
  /// (NTFS's small files), not in sectors of their own.
  bool Resident = false;
  std::vector<std::uint8_t> Data;

  /// Whether the file's bytes can be written: from its runs, from its record,
  /// or none at all.
  [[nodiscard]] bool Placed() const noexcept { return Size == 0 || Resident || !Runs.empty(); }
};

/// Everything one reading found.
struct TFileListing {
  std::vector<TListedVolume> Volumes;
  std::vector<TListedFile> Files;
};

/// What a listing tells while it works, and how it is stopped.
class TListingProgress {
 public:
  virtual ~TListingProgress() = default;
  /// Called now and then while the listing works (a reader in a process of
  /// its own: every 100 ms or so), with the files listed so far. False:
  /// stop now; List() then returns false with `why` saying so.
  virtual bool KeepListing(std::uint64_t filesSoFar) = 0;
};

/// Reads the file systems of a medium. Reads through the source only and never
/// writes to it.
class TFileSystemReader {
 public:
  virtual ~TFileSystemReader() = default;
  /// Lists what every file system on `source` (of `geometry`) knows: one that
  /// spans the whole medium, or those in the partitions of a DOS or GPT table.
  /// True when at least one file system was read; false with `why` set to one
  /// sentence ("no file system was found") when none was. Every regular file
  /// is listed, those whose bytes cannot be placed on the medium included.
  [[nodiscard]] virtual bool List(TSectorSource& source, const TDriveGeometry& geometry, TFileListing& listing,
                                  std::string& why) = 0;
  /// The progress the next List() reports to, or null (the default): none.
  void SetProgress(TListingProgress* progress) noexcept { m_Progress = progress; }

  /// Whether the last List() that returned false failed (the reader crashed,
  /// hung, broke its reply, was stopped), rather than finding no file system.
  [[nodiscard]] bool Failed() const noexcept { return m_Failed; }

 protected:
  [[nodiscard]] TListingProgress* Progress() const noexcept { return m_Progress; }
  void SetFailed(bool failed) noexcept { m_Failed = failed; }

 private:
  TListingProgress* m_Progress = nullptr;
  bool m_Failed = false;
};

/// The reader of this build: null when it has none (the Windows build).
[[nodiscard]] std::unique_ptr<TFileSystemReader> NewFileSystemReader();

}  // namespace salvora
