// SPDX-License-Identifier: GPL-3.0-or-later
// Text rules for output paths: safe file names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace salvora {

/// The prefix and extension of an output file name, made safe: together with
/// a number they always name a file inside the destination folder.
///
/// Both parts: every control character (bytes 0 to 31 and 127), both path
/// separators '/' and '\', and the characters < > : " | ? * that Windows
/// refuses become '_'; a '.' at the start of the part or right after another
/// '.' becomes '_', so no ".." and no hidden name can arise. Other bytes,
/// those of 128 and above included, are kept.
/// Prefix only: "COM" and "LPT" in any case gain a '_' so that no name is a
/// Windows device (COM1, LPT9). A prefix whose text before its first '.', less
/// trailing spaces, is a device word gains a '_' right after that word
/// ("NUL." gives "NUL_.", "con .x" gives "con_ .x"): Windows takes such a name
/// for the device whatever follows the dot. The device words, in any case:
/// CON, PRN, AUX, NUL, and COM and LPT followed by a digit from 1 to 9 or by
/// a superscript 1, 2 or 3 (one byte of Windows-1252 or two of UTF-8). An
/// empty prefix stays empty: the name then begins with the number ("1.jpg").
/// Extension only: leading dots are dropped before the rules above ("." is the
/// joint, ".jpg" means "jpg"), and trailing dots and spaces afterwards, which
/// Windows would drop itself. An empty extension gives a name without a dot ("file1").
struct TNameParts {
  std::string Prefix;
  std::string Extension;
};

[[nodiscard]] TNameParts SafeNameParts(std::string_view prefix, std::string_view extension);

/// The file name (without folder) of `parts` and `number`: the prefix, the
/// number in decimal without leading zeros, and "." and the extension unless
/// the extension is empty.
[[nodiscard]] std::string OutputFileName(const TNameParts& parts, std::uint64_t number);

/// Whether Windows takes `word` (a name's text before its first dot, less
/// trailing spaces) for a device: CON, PRN, AUX, NUL, or COM and LPT with a
/// digit from 1 to 9 or a superscript one, two or three (in Windows-1252 or in
/// UTF-8); any case.
[[nodiscard]] bool IsWindowsDeviceWord(std::string_view word) noexcept;

}  // namespace salvora
