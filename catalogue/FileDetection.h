// SPDX-License-Identifier: GPL-3.0-or-later
// Recovery-script matching: does a sector start a file?
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"

namespace salvora {

/// The recovery scripts of a catalogue, cut and read once, ready to test sectors.
///
/// Prepare() sorts the catalogue, fills every LineCount and compiles the
/// scripts of the searched formats. Detect() then does no parsing and no
/// allocation. The matcher refers to the catalogue's formats: prepare it again
/// after the catalogue changes, and keep the catalogue alive while it is used.
class TFileMatcher {
 public:
  /// Sorts `storage.Formats` by Order (this changes the catalogue's own order),
  /// sets every LineCount, and compiles the scripts of the searched formats.
  void Prepare(TDataStorage& storage);

  /// The first searched format, in catalogue order, one of whose lines matches
  /// the sector; null when none does, or when the walk reaches a malformed entry
  /// (no later format is then tried). Reads no byte outside [sector, sector+size).
  [[nodiscard]] const TFormat* Detect(const std::uint8_t* sector, std::uint32_t size) const noexcept;

  /// True when a searched format matches; then `prefix` and `extension` hold its
  /// FilePrefix and FileExtension. False leaves both as they were.
  [[nodiscard]] bool DetectFileStart(const std::uint8_t* sector, std::uint32_t size, std::string& prefix,
                                     std::string& extension) const noexcept;

 private:
  // One comparing entry, or (Value < 0) a malformed entry that fails the test.
  struct TStep {
    std::int32_t Offset;
    std::int16_t Value;  // 0..255, or kFail
  };
  // One line of a searched format, its steps with skipped entries left out.
  struct TLine {
    const TFormat* Format;
    std::uint32_t FirstStep;  // into m_Steps
    std::uint32_t StepCount;
    bool CanMatch;            // the line's last entry compares
  };
  // Lines whose first step compares the byte at one offset, bucketed by the
  // value they expect there. Every bucket lists line numbers in catalogue order.
  struct TOffsetGroup {
    std::int32_t Offset;
    std::array<std::uint32_t, 257> Begin;  // bucket v is m_Bucketed[Begin[v] .. Begin[v+1])
  };

  static constexpr std::int16_t kFail = -1;

  std::vector<TStep> m_Steps;
  std::vector<TLine> m_Lines;              // searched lines in catalogue order
  std::vector<TOffsetGroup> m_Groups;      // ascending by Offset
  std::vector<std::uint32_t> m_Bucketed;   // line numbers, grouped as above
  std::vector<std::uint32_t> m_FailFirst;  // lines whose first step is malformed
};

/// Number of lines of a recovery script by the matcher's rules: trimmed of
/// characters up to 32 at both ends, cut at CR, LF and CR LF.
[[nodiscard]] int ScriptLineCount(const std::string& script);

/// Parses an integer of a recovery script: optional sign and decimal digits, or
/// hexadecimal digits behind "$", "x", "X", "0x" or "0X", in 32 bits. The text
/// is trimmed first. False for anything else.
[[nodiscard]] bool ParseScriptInteger(std::string_view text, std::int32_t& value) noexcept;

/// Sorts the program's catalogue and compiles it into the program's matcher.
void PrepareFormats();
/// Tests a sector against the program's catalogue as last prepared.
[[nodiscard]] bool DetectFileStart(const std::uint8_t* sector, std::uint32_t size, std::string& prefix,
                                   std::string& extension) noexcept;

}  // namespace salvora
