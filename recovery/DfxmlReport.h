// SPDX-License-Identifier: GPL-3.0-or-later
// A run's written files as Digital Forensics XML (DFXML 1.2.0): what forensic
// tools read to know each file's name, size, place on the medium and digest.
#pragma once

#include <cstdint>
#include <string>

#include "recovery/RecoveryRun.h"

namespace salvora {

/// What the report says of its maker and the medium.
struct TDfxmlSource {
  std::string Program = "Salvora";
  std::string Version;
  std::string CommandLine;
  std::int64_t StartTime = 0;  // seconds since 1970-01-01 UTC; 0: not said
  std::string ImageFilename;   // the medium as the user named it
};

/// The report of `run`'s last run: one fileobject per created file, those a
/// file system lists inside their volume (with their path, size, time,
/// allocation and runs), the carved ones after the volumes (with their
/// numbered name). Byte runs give offsets and lengths in bytes on the medium;
/// a hole is a run filled with zeros, data kept in a file system's record a
/// run of type "resident". Every text is UTF-8 as the run has it, escaped for
/// XML; bytes XML cannot hold (control characters, invalid UTF-8) become U+FFFD.
[[nodiscard]] std::string DfxmlReport(const TRecoveryRun& run, const TDfxmlSource& source);

}  // namespace salvora
