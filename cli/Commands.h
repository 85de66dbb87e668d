// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of salvora-cli and what they share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "media/IORoutines.h"

namespace salvora::cli {

/// Exit statuses of salvora-cli; kept stable for scripts.
inline constexpr int kExitFinished = 0;   // the run finished (formats, drives: listed)
inline constexpr int kExitFatal = 1;      // an output file, the log or a report could not be written
inline constexpr int kExitMalformedScript = 1;  // formats --check: a recovery script holds a malformed entry
inline constexpr int kExitUsage = 2;      // bad usage, unreadable source or catalogue, refused destination
inline constexpr int kExitCancelled = 130;  // Ctrl-C (SIGINT) or SIGTERM

/// Prints "salvora-cli: <text>" as one line on stderr.
void PrintError(const std::string& text);

/// The catalogue named on the command line, else the one the wizard reads: the
/// user's copy, Salvora.ini beside the program, or the installed one.
[[nodiscard]] std::string CataloguePath(const std::string& given);

/// Loads the catalogue at `path` into `storage`. False, with one error line
/// printed, when the file does not exist or cannot be read: the library reads
/// a missing file as an empty catalogue, which is never what the user meant.
[[nodiscard]] bool LoadCatalogue(const std::string& path, TDataStorage& storage);

/// 8-bit text as UTF-8 for JSON: valid UTF-8 passes unchanged, anything else
/// is read as Latin-1.
[[nodiscard]] std::string ToUtf8(const std::string& text);

/// Parses the --drive texts ("E=PATH") into `mappings`, each with the
/// medium's own sector size. False, with one error line printed, at the first
/// text that is not LETTER=PATH.
[[nodiscard]] bool ParseDriveOptions(const std::vector<std::string>& texts, std::vector<TDriveMapping>& mappings);

/// Installs the platform's drive access with `mappings` (IORoutinesStartup)
/// and shuts it down when it goes out of scope.
class TInstalledDrives {
 public:
  TInstalledDrives() = default;
  ~TInstalledDrives();
  TInstalledDrives(const TInstalledDrives&) = delete;
  TInstalledDrives& operator=(const TInstalledDrives&) = delete;
  /// False, with one error line printed, when a mapping cannot be honoured.
  [[nodiscard]] bool Install(const std::vector<TDriveMapping>& mappings);

 private:
  bool m_Installed = false;
};

struct TFormatsOptions {
  std::string Catalogue;  // empty: the program's own
  bool Json = false;
  bool Check = false;     // the check of every recovery script instead of the list
};

/// `formats`: lists the catalogue's formats in catalogue order, or with
/// Check the check of each one's recovery script (CheckScript), with
/// kExitMalformedScript when one holds a malformed entry.
[[nodiscard]] int RunFormats(const TFormatsOptions& options);

struct TDrivesOptions {
  std::vector<std::string> Drives;  // --drive texts, "E=PATH"
  bool Json = false;
};

/// `drives`: the drive survey, one row per drive letter, A: to Z:.
[[nodiscard]] int RunDrives(const TDrivesOptions& options);

/// What `recover` does when an output name is taken.
enum class TOverwrite { Ask, Yes, No };

struct TRecoverOptions {
  std::string Source;              // a drive letter ("E:") or a path
  std::vector<std::string> Drives; // --drive texts, "E=PATH"
  std::string Destination;
  std::string Catalogue;           // empty: the program's own
  std::string Types;               // comma list; empty: the catalogue's Search flags
  bool All = false;                // every format
  std::int32_t SectorsPerRead = 5000;
  std::int32_t Retries = 1;
  std::uint32_t SectorSize = 0;    // 0: the medium's own
  TOverwrite Overwrite = TOverwrite::Ask;
  std::string Json;                // empty: none; "-": stdout; else a file
  std::string Dfxml;               // empty: none; else a DFXML report file
  std::string BadSectors;          // empty: none; else a ddrescue map file
  std::string SimulateBadSectors;  // a ddrescue map whose unread areas fail every read; empty: none
  bool Quiet = false;
  bool Trim = false;               // cut files where their format ends
  bool Names = false;              // files the file system lists first, under their names
};

/// `recover`: one recovery run from a drive, a disk image or a block device.
[[nodiscard]] int RunRecover(const TRecoverOptions& options);

}  // namespace salvora::cli
