// SPDX-License-Identifier: GPL-3.0-or-later
// Recovery-script matching: does a sector start a file?
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Catalogue.h"

namespace salvora {

/// A malformed entry of a searched format that a sector can reach. Reaching it
/// ends the test of that sector: no later line and no later format is tried.
struct TScriptProblem {
  const TFormat* Format = nullptr;
  int Line = 0;                        // 1-based line of the script
  std::string Entry;                   // the entry as written
  bool ReachedByEverySector = false;   // the first entry of its line
  std::vector<const TFormat*> Hidden;  // the searched formats after it, in catalogue order
};

/// One sentence for the user: the format, the line, the entry, and which
/// formats the entry hides ("every sector" or "a sector that matches the
/// entries before it").
[[nodiscard]] std::string DescribeScriptProblem(const TScriptProblem& problem);

/// Whether the `size` bytes at `bytes` are all zeros (true for none): a
/// sector of a card's unused space, say.
[[nodiscard]] inline bool AllZeros(const std::uint8_t* bytes, std::size_t size) noexcept {
  return size == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0);
}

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
  [[nodiscard]] const TFormat* Detect(const std::uint8_t* sector, std::uint32_t size) const noexcept {
    // Nearly every sector carries none of the byte pairs that lines begin with:
    // say so here, inline, and leave the rest to the walk.
    if (m_FailFirst.empty()) {
      for (const TOffsetGroup& group : m_Groups) {
        const auto offset = static_cast<std::uint32_t>(group.Offset);
        if (offset + 1u >= size) return DetectCandidates(sector, size);
        const std::uint32_t key = sector[offset] | static_cast<std::uint32_t>(sector[offset + 1u]) << 8;
        if ((group.Pairs[key >> 6] >> (key & 63u) & 1u) != 0) return DetectCandidates(sector, size);
      }
      return nullptr;
    }
    return DetectCandidates(sector, size);
  }

  /// The first reachable malformed entry of every searched format that has one,
  /// in catalogue order, as the last Prepare() found them. Formats that an
  /// earlier problem hides from every sector are not looked at.
  [[nodiscard]] const std::vector<TScriptProblem>& Problems() const noexcept { return m_Problems; }

  /// True when a searched format matches; then `prefix` and `extension` hold its
  /// FilePrefix and FileExtension. False leaves both as they were.
  [[nodiscard]] bool DetectFileStart(const std::uint8_t* sector, std::uint32_t size, std::string& prefix,
                                     std::string& extension) const noexcept {
    const TFormat* format = Detect(sector, size);
    return format != nullptr && CopyNames(*format, prefix, extension);
  }

 private:
  // The walk for a sector that holds a byte other than zero.
  [[nodiscard]] const TFormat* DetectNonZero(const std::uint8_t* sector, std::uint32_t size) const noexcept;
  // The answer for a sector of m_ZeroSize zeros (0: none kept yet).
  mutable std::uint32_t m_ZeroSize = 0;
  mutable const TFormat* m_ZeroFormat = nullptr;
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
    // Bit (a | b << 8) is set when some line of the group may go on past its
    // first step with byte a at Offset and byte b at Offset + 1. A clear bit
    // lets the sector skip the group's lines without walking them.
    std::array<std::uint64_t, 1024> Pairs;
  };

  static constexpr std::int16_t kFail = -1;

  // What walking one line over a sector gives.
  enum class TWalk { Matches, Fails, EndsTest };
  [[nodiscard]] const TFormat* DetectCandidates(const std::uint8_t* sector, std::uint32_t size) const noexcept;
  [[nodiscard]] static bool CopyNames(const TFormat& format, std::string& prefix, std::string& extension) noexcept;
  [[nodiscard]] const TFormat* DetectByWalk(const std::uint8_t* sector, std::uint32_t size) const noexcept;
  // Walks the line from its step `from` on.
  [[nodiscard]] TWalk WalkLine(const TLine& line, std::uint32_t from, const std::uint8_t* sector,
                               std::uint32_t size) const noexcept;

  std::vector<TStep> m_Steps;
  std::vector<TLine> m_Lines;              // searched lines in catalogue order
  std::vector<TOffsetGroup> m_Groups;      // ascending by Offset
  std::vector<std::uint32_t> m_Bucketed;   // line numbers, grouped as above
  std::vector<std::uint32_t> m_FailFirst;  // lines whose first step is malformed
  std::vector<TScriptProblem> m_Problems;
};

/// Number of lines of a recovery script by the matcher's rules: trimmed of
/// characters up to 32 at both ends, cut at CR, LF and CR LF.
[[nodiscard]] int ScriptLineCount(const std::string& script);

/// Why the matcher cannot read an entry. Only these end the search of a
/// sector; an entry without "=", an entry without "#" after its "=", and a
/// value outside 0..255 (compared through its lowest eight bits) are not faults.
enum class TEntryFault {
  None,
  OffsetEmpty,       // nothing but blanks before the "="
  OffsetNotANumber,
  OffsetOutOfRange,  // digits that do not fit in 32 bits
  ValueEmpty,        // nothing but blanks after the "#"
  ValueNotANumber,
  ValueOutOfRange,
};

/// The fault in plain words: "offset is not a number"; "" for None.
[[nodiscard]] const char* DescribeEntryFault(TEntryFault fault) noexcept;

/// A recovery script read by the matcher's rules, whether or not a sector
/// would reach its entries.
struct TScriptCheck {
  int LineCount = 0;
  // The first malformed entry in reading order; Fault is None when there is none.
  TEntryFault Fault = TEntryFault::None;
  int Line = 0;       // 1-based
  int Entry = 0;      // 1-based, counted as the matcher cuts the line at commas
  std::string Text;   // the entry, trimmed
  [[nodiscard]] bool Malformed() const noexcept { return Fault != TEntryFault::None; }
};

[[nodiscard]] TScriptCheck CheckScript(std::string_view script);

/// The check as one line: "2 lines, no malformed entry", or
/// "3 lines; line 2, entry 3: offset is not a number".
[[nodiscard]] std::string DescribeScriptCheck(const TScriptCheck& check);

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
