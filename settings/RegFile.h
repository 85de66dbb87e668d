// SPDX-License-Identifier: GPL-3.0-or-later
// Registry-export text (REGEDIT4): the form in which the settings are kept on
// systems without a registry, readable and editable by hand.
//
// The file:
//   REGEDIT4
//   <blank line>
//   [HKEY_CURRENT_USER\Software\Varrow\Salvora\Recovery]
//   "RecoverySectorsToRead"=dword:00001388      REG_DWORD, eight hex digits
//   "RecoveryTargetFolder"="C:\\Data \"old\""   REG_SZ; \\ and \" escaped
//   "Note"=hex(2):25,54,45,4d,50,25,00          REG_EXPAND_SZ bytes, zero included
//   "Blob"=hex:01,02                            REG_BINARY
//   "Other"=hex(7):61,00,00                     any other type by its number
//   @="..."                                     the key's default value
// A hex list may go on over several lines, each but the last ending in "\".
// Written with LF line ends and a blank line after every key; read with LF or
// CR LF, blanks around "=" and around a line, upper- or lower-case keywords
// and hex digits, and key and value names compared without regard to case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Registry.h"

namespace salvora {

struct TRegFileValue {
  std::string Name;  // "" is the default value, written as @
  TRegValue Value;

  friend bool operator==(const TRegFileValue&, const TRegFileValue&) = default;
};

struct TRegFileKey {
  std::string Path;  // as between the brackets: "HKEY_CURRENT_USER\Software\..."
  std::vector<TRegFileValue> Values;  // in file order; names unique regardless of case

  /// The value named `name` (case ignored); null when there is none.
  [[nodiscard]] const TRegFileValue* FindValue(std::string_view name) const noexcept;
  /// Creates or replaces the value; an existing one keeps its place and spelling.
  void SetValue(std::string_view name, TRegValue value);

  friend bool operator==(const TRegFileKey&, const TRegFileKey&) = default;
};

/// The keys of one file, in file order; paths unique regardless of case.
struct TRegFile {
  std::vector<TRegFileKey> Keys;

  /// The key whose path equals `path` (case ignored); null when there is none.
  [[nodiscard]] TRegFileKey* FindKey(std::string_view path) noexcept;
  [[nodiscard]] const TRegFileKey* FindKey(std::string_view path) const noexcept;
  /// The key `path`, appended empty when missing.
  TRegFileKey& AddKey(std::string_view path);

  friend bool operator==(const TRegFile&, const TRegFile&) = default;
};

/// What reading a text found.
struct TRegFileParse {
  TRegFile File;
  /// The text begins (after blank lines and a UTF-8 byte-order mark) with the
  /// line "REGEDIT4". When false, File is empty.
  bool Recognised = false;
  /// Lines that were not understood or that writing the file again would lose
  /// (comments, deletions, malformed values): they are left out of File.
  std::size_t SkippedLines = 0;
};

/// Reads registry-export text. Never fails: what is not understood is skipped
/// and counted; a text that is not an export gives an empty file.
[[nodiscard]] TRegFileParse ParseRegFile(std::string_view text);

/// The text of `file`, as described at the top of this header. Reading it
/// back with ParseRegFile gives `file` again, and so does writing and reading
/// whatever ParseRegFile gave. A key path that is empty or begins with '-' is
/// written after a blank ("[ ]", "[ -Keep]"), so that it is not read as a
/// broken line or a deletion. What no line can hold is the caller's to avoid:
/// a key path with blanks at either end (read back trimmed) or a line break,
/// and a value name with a line break.
[[nodiscard]] std::string FormatRegFile(const TRegFile& file);

/// Case-insensitive comparison of key paths and value names (ASCII letters).
[[nodiscard]] bool RegNamesEqual(std::string_view a, std::string_view b) noexcept;

}  // namespace salvora
