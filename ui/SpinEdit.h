// SPDX-License-Identifier: GPL-3.0-or-later
// The value rules of a spin edit: an edit box for a whole number with up and
// down arrows beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace salvora {

/// The range of a spin edit. An unbounded one takes any 32-bit number.
struct TSpinRange {
  std::int32_t Min = 0;
  std::int32_t Max = 0;
  bool Bounded = false;
};

/// Typing accepts digits, "+", "-" and the decimal separator; nothing else.
[[nodiscard]] bool SpinEditAcceptsChar(char c, char decimalSeparator) noexcept;
/// The whole number of `text`: blanks around it, an optional sign, decimal
/// digits, in 32 bits. Empty for anything else (empty text, a lone sign, a
/// decimal separator, a number out of 32 bits).
[[nodiscard]] std::optional<std::int32_t> SpinEditNumber(std::string_view text) noexcept;
/// `value` brought into `range` (an unbounded range into 32 bits).
[[nodiscard]] std::int32_t SpinEditClamp(std::int64_t value, const TSpinRange& range) noexcept;
/// The number the box stands for: its text's number, or the range's minimum
/// when the text holds none.
[[nodiscard]] std::int32_t SpinEditValue(std::string_view text, const TSpinRange& range) noexcept;
/// The text after an up (+1) or down (-1) step: the value stepped, then brought into range.
[[nodiscard]] std::string SpinEditStep(std::string_view text, int delta, const TSpinRange& range);
/// The text when the box loses the focus: a number out of range is brought
/// into it; any other text stays as it is.
[[nodiscard]] std::string SpinEditLeave(std::string_view text, const TSpinRange& range);

}  // namespace salvora
