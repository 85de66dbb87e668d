// SPDX-License-Identifier: GPL-3.0-or-later
// The generic end rules: a footer, and a length field in the first bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "recovery/EndRules.h"

namespace salvora::end {

/// "footer:<hex>": the file ends after the last footer seen, known only when
/// the file is closed. Null for a footer that is empty, longer than 32 bytes
/// or not an even number of hexadecimal digits (blanks between bytes allowed).
[[nodiscard]] std::unique_ptr<TEndReader> MakeFooterReader(std::string_view hex);

/// "length:<offset>,<width>,<le|be>[,<add>]": the file is <add> plus the
/// unsigned number of <width> bytes (1 to 8) at byte <offset> (below 65536)
/// long. Null for anything else. A length of 0, or one that ends before the
/// field itself, is not this structure.
[[nodiscard]] std::unique_ptr<TEndReader> MakeLengthReader(std::string_view spec);

}  // namespace salvora::end
