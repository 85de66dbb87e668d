// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of salvora-cli and what they share.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/Catalogue.h"

namespace salvora::cli {

/// Exit statuses of salvora-cli; kept stable for scripts.
inline constexpr int kExitFinished = 0;   // the run finished (formats: listed)
inline constexpr int kExitFatal = 1;      // an output file could not be created or written
inline constexpr int kExitUsage = 2;      // bad usage, unreadable source or catalogue, refused destination
inline constexpr int kExitCancelled = 130;  // Ctrl-C (SIGINT) or SIGTERM

/// Prints "salvora-cli: <text>" as one line on stderr.
void PrintError(const std::string& text);

/// The catalogue named on the command line, or Salvora.ini beside the program.
[[nodiscard]] std::string CataloguePath(const std::string& given);

/// Loads the catalogue at `path` into `storage`. False, with one error line
/// printed, when the file does not exist or cannot be read: the library reads
/// a missing file as an empty catalogue, which is never what the user meant.
[[nodiscard]] bool LoadCatalogue(const std::string& path, TDataStorage& storage);

/// 8-bit text as UTF-8 for JSON: valid UTF-8 passes unchanged, anything else
/// is read as Latin-1.
[[nodiscard]] std::string ToUtf8(const std::string& text);

struct TFormatsOptions {
  std::string Catalogue;  // empty: the program's own
  bool Json = false;
};

/// `formats`: lists the catalogue's formats in catalogue order.
[[nodiscard]] int RunFormats(const TFormatsOptions& options);

/// What `recover` does when an output name is taken.
enum class TOverwrite { Ask, Yes, No };

struct TRecoverOptions {
  std::string Source;
  std::string Destination;
  std::string Catalogue;           // empty: the program's own
  std::string Types;               // comma list; empty: the catalogue's Search flags
  bool All = false;                // every format
  std::int32_t SectorsPerRead = 5000;
  std::int32_t Retries = 1;
  std::uint32_t SectorSize = 0;    // 0: the medium's own
  TOverwrite Overwrite = TOverwrite::Ask;
  std::string Json;                // empty: none; "-": stdout; else a file
  bool Quiet = false;
};

/// `recover`: one recovery run from a disk image or block device.
[[nodiscard]] int RunRecover(const TRecoverOptions& options);

}  // namespace salvora::cli
