// SPDX-License-Identifier: GPL-3.0-or-later
// Safe output file names.
#include "recovery/OutputNames.h"

#include <algorithm>
#include <cstddef>

namespace salvora {
namespace {

constexpr std::string_view kRefusedCharacters = "/\\<>:\"|?*";

[[nodiscard]] constexpr char AsciiUpper(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The rules both parts share; see TNameParts.
[[nodiscard]] std::string SafePart(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (const char c : text) {
    // A plain char may be signed, so without the cast bytes of 128 and above could turn negative
    // and be refused as control characters.
    const auto code = static_cast<unsigned char>(c);
    const bool refused = code < 32 || code == 127 || kRefusedCharacters.find(c) != std::string_view::npos;
    // The test looks at the output so far, not the input, so a replaced dot no longer counts as
    // one: "..." becomes "_._".
    const bool badDot = c == '.' && (safe.empty() || safe.back() == '.');
    safe.push_back(refused || badDot ? '_' : c);
  }
  return safe;
}

// Only `text` is folded, so `upper` must already be in upper case.
[[nodiscard]] bool EqualsIgnoringCase(std::string_view text, std::string_view upper) noexcept {
  return text.size() == upper.size() &&
         std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) { return AsciiUpper(a) == b; });
}


}  // namespace

TNameParts SafeNameParts(std::string_view prefix, std::string_view extension) {
  TNameParts parts;
  parts.Prefix = SafePart(prefix);
  // OutputFileName() puts the number straight after the prefix, so "COM" and 1 would otherwise
  // give the device name "COM1".
  if (EqualsIgnoringCase(parts.Prefix, "COM") || EqualsIgnoringCase(parts.Prefix, "LPT")) {
    parts.Prefix.push_back('_');
  }
  // Windows takes a name whose text before the first dot, less trailing
  // spaces, is a device word for the device ("NUL.4", "con .5.jpg").
  if (const std::size_t dot = parts.Prefix.find('.'); dot != std::string::npos) {
    std::string_view word = std::string_view(parts.Prefix).substr(0, dot);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    // `word` points into the prefix, which the insertion changes, so it must not be used
    // afterwards.
    if (IsWindowsDeviceWord(word)) parts.Prefix.insert(word.size(), 1, '_');
  }
  // An extension of nothing but dots gives npos; the minimum turns that into the size, so substr()
  // yields an empty part instead of throwing.
  const std::size_t firstKept = std::min(extension.find_first_not_of('.'), extension.size());
  parts.Extension = SafePart(extension.substr(firstKept));
  const std::size_t lastKept = parts.Extension.find_last_not_of(". ");
  parts.Extension.resize(lastKept == std::string::npos ? 0 : lastKept + 1);
  return parts;
}

// The parts are joined unchecked, so they should come from SafeNameParts(): "file", "jpg" and 7
// give "file7.jpg".
std::string OutputFileName(const TNameParts& parts, std::uint64_t number) {
  std::string name = parts.Prefix;
  name += std::to_string(number);
  if (!parts.Extension.empty()) {
    name += '.';
    name += parts.Extension;
  }
  return name;
}

bool IsWindowsDeviceWord(std::string_view word) noexcept {
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
    if (EqualsIgnoringCase(word, device)) return true;
  }
  if (word.size() < 4) return false;
  const std::string_view port = word.substr(0, 3);
  if (!EqualsIgnoringCase(port, "COM") && !EqualsIgnoringCase(port, "LPT")) return false;
  // The whole rest must match, so "COM10" and "COM0" are not devices.
  const std::string_view number = word.substr(3);
  if (number.size() == 1 && number[0] >= '1' && number[0] <= '9') return true;
  for (const std::string_view superscript : {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
    if (number == superscript) return true;
  }
  return false;
}

}  // namespace salvora
