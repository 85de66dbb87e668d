// SPDX-License-Identifier: GPL-3.0-or-later
// The value rules of a spin edit.
#include "ui/SpinEdit.h"

#include <algorithm>
#include <limits>

namespace salvora {

// Turns the text of a spin edit into a 32-bit number and back, in functions that keep no state.
// SpinEditNumber does the reading; SpinEditValue adds a fallback, and SpinEditStep and
// SpinEditLeave use SpinEditClamp to write a number in range. The typing filter sees one character
// at a time, so "1-2" can be typed although it reads as no number.
bool SpinEditAcceptsChar(char c, char decimalSeparator) noexcept {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == decimalSeparator;
}

std::optional<std::int32_t> SpinEditNumber(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // The limit is 2147483648, one above the largest positive value, so that the lowest negative
    // number passes. Checking at each digit also keeps a long text from overflowing the 64-bit
    // sum.
    if (magnitude > (std::int64_t{1} << 31)) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::int32_t SpinEditClamp(std::int64_t value, const TSpinRange& range) noexcept {
  const std::int64_t low = range.Bounded ? range.Min : std::numeric_limits<std::int32_t>::min();
  const std::int64_t high = range.Bounded ? range.Max : std::numeric_limits<std::int32_t>::max();
  // A bounded range needs Min no greater than Max, as std::clamp requires.
  return static_cast<std::int32_t>(std::clamp(value, low, high));
}

std::int32_t SpinEditValue(std::string_view text, const TSpinRange& range) noexcept {
  return SpinEditNumber(text).value_or(range.Bounded ? range.Min : 0);
}

std::string SpinEditStep(std::string_view text, int delta, const TSpinRange& range) {
  // The sum is made in 64 bits: 2147483647 stepped up without bounds stays 2147483647 instead of
  // overflowing. Empty text in the range 5 to 10 counts as 5 and steps up to 6.
  return std::to_string(SpinEditClamp(std::int64_t{SpinEditValue(text, range)} + delta, range));
}

std::string SpinEditLeave(std::string_view text, const TSpinRange& range) {
  const std::optional<std::int32_t> number = SpinEditNumber(text);
  // A number in range keeps its text as typed, so "+07" is not rewritten as "7".
  if (!number || SpinEditClamp(*number, range) == *number) return std::string(text);
  return std::to_string(SpinEditClamp(*number, range));
}

}  // namespace salvora
