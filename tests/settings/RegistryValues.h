// SPDX-License-Identifier: GPL-3.0-or-later
// Building and comparing registry values in the settings tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Registry.h"

namespace salvora::test {

inline TRegValue Dword(std::uint32_t number) {
  return TRegValue{TRegType::Dword,
                   {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                    static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

/// Text with its terminating zero byte, as strings are stored.
inline TRegValue Text(std::string_view text, TRegType type = TRegType::String) {
  TRegValue value{type, {text.begin(), text.end()}};
  value.Data.push_back(0);
  return value;
}

inline TRegValue Raw(TRegType type, std::vector<std::uint8_t> data) { return TRegValue{type, std::move(data)}; }

}  // namespace salvora::test
