// SPDX-License-Identifier: GPL-3.0-or-later
// The format catalogue: the file formats Salvora recognises, and their INI file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace salvora {

/// One file format of the catalogue. A new format carries the values below.
struct TFormat {
  std::string Category = "Miscelaneous";  // sic: the catalogue files carry this spelling
  std::string Title = "Untitled";          // also the name of its INI section
  std::int32_t Order = 0;                  // priority: lower is tried first
  std::string FileExtension = "UNKNOWN";   // without the dot
  std::string TypeDescription;
  std::string FilePrefix = "file";
  bool Search = false;                     // takes part in recovery runs
  std::string ScanBytes;                   // recovery script, lines separated by CR LF
  std::string FileEnd;                     // how the file's end is found (recovery/EndRules.h); empty: not known
  std::int32_t LineCount = 0;              // not stored; filled by PrepareFormats
};

/// The ordered list of formats. It owns them: a format stays at one address
/// for as long as it is in the list, whatever sorting does to the order.
class TFormatsList {
 public:
  [[nodiscard]] int Count() const noexcept { return static_cast<int>(m_Items.size()); }
  [[nodiscard]] bool Empty() const noexcept { return m_Items.empty(); }
  /// Index from 0 to Count() - 1.
  [[nodiscard]] TFormat& operator[](int index) { return *m_Items.at(static_cast<std::size_t>(index)); }
  [[nodiscard]] const TFormat& operator[](int index) const {
    return *m_Items.at(static_cast<std::size_t>(index));
  }
  /// Appends at the end and returns the format now owned by the list.
  TFormat& Add(std::unique_ptr<TFormat> format);
  TFormat& Add(TFormat format) { return Add(std::make_unique<TFormat>(std::move(format))); }
  /// Takes `format` out of the list and hands it to the caller; null when it is not in the list.
  std::unique_ptr<TFormat> Remove(const TFormat* format);
  void Clear() noexcept { m_Items.clear(); }
  /// Ascending by Order, by the catalogue's own quicksort: formats of equal
  /// Order do not keep their relative order (they swap places at every sort).
  void SortByOrder();

 private:
  std::vector<std::unique_ptr<TFormat>> m_Items;
};

/// Outcome of writing the catalogue file.
struct TSaveResult {
  bool Ok = true;
  std::string Error;  // "Unable to write to <full path>" when !Ok
};

/// The catalogue: the formats and whether they changed since loading.
class TDataStorage {
 public:
  bool Modified = false;  // set by whoever edits Formats; nothing clears it
  TFormatsList Formats;

  /// Fills an empty catalogue from the INI file at `path`. A missing or
  /// unreadable file, section or key reads as absent; nothing is reported.
  void LoadFromIni(const std::string& path);
  /// Writes the catalogue to `path` when Modified is set; otherwise the file is
  /// not touched. The new file is written beside the old one and replaces it in
  /// one step, so a failure leaves the previous file as it was. A file that
  /// exists but cannot be read is not replaced: the save fails.
  ///
  /// Loading the saved file gives every value back as it was: a text value that
  /// the reader's trimming or quote removal would change is saved between
  /// double quotes (QuoteIniValue), any other as it is. What one line cannot
  /// hold does not survive: a line break (CR LF, CR or LF) in the Title,
  /// Category, FileExtension, TypeDescription or FilePrefix is saved as one
  /// space, and ScanBytes keeps its breaks only as "%$" (EncodeScanBytes).
  /// Titles equal but for case share one section, and each reads the values
  /// written last.
  [[nodiscard]] TSaveResult SaveToIni(const std::string& path) const;
};

/// Why a format titled `title` cannot be saved beside the other formats of
/// `formats` and read back as itself.
enum class TTitleFault {
  None,
  Empty,      // nothing but blanks: the section would have no name
  LineBreak,  // no line holds a line break: saved and read back with a space in its place
  Reserved,   // "options" (case counts) or ";": skipped when the list is read, so never loaded again
  Duplicate,  // the section of another format (IniNameKey equal): saving merges the two
};
struct TTitleCheck {
  TTitleFault Fault = TTitleFault::None;
  const TFormat* Other = nullptr;  // Duplicate: the first other format with that section
};
/// The check of `title` for `edited`, which may or may not be in `formats`
/// and is never compared with itself. The faults are tried in the order of
/// TTitleFault.
[[nodiscard]] TTitleCheck CheckFormatTitle(std::string_view title, const TFormatsList& formats,
                                           const TFormat* edited);

/// The catalogue file of the executable at `exePath`: its folder, its file name
/// with the last extension replaced by ".ini" (or ".ini" appended).
[[nodiscard]] std::string CataloguePathFor(const std::string& exePath);

/// A number of the catalogue file (keys Order and Search): decimal digits with
/// an optional sign, in the range of a signed 32-bit integer; or, behind
/// "0x", "0X" or "$" (after the optional sign), up to 32 bits of hexadecimal
/// digits taken as a two's complement bit pattern, so "0xFFFFFFFF" is -1 and
/// "-$10" is -16. Nullopt for anything else, out-of-range numbers included:
/// the caller then keeps its default.
[[nodiscard]] std::optional<std::int32_t> ParseCatalogueInteger(std::string_view text) noexcept;

/// A recovery script as stored in the file: every CR LF, and every CR or LF
/// standing alone, becomes "%$", so the value stays on one line.
[[nodiscard]] std::string EncodeScanBytes(std::string_view script);
/// A stored script with every "%$", scanning from left to right, turned into CR LF.
[[nodiscard]] std::string DecodeScanBytes(std::string_view stored);

/// The program's one catalogue; created and released by the start-up hooks.
extern TDataStorage* DataStorage;

}  // namespace salvora
