// SPDX-License-Identifier: GPL-3.0-or-later
// What sysfs tells of block devices by their device numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace salvora::posix {

/// The device number in a sysfs "dev" file ("8:1\n"); empty when the file
/// cannot be read or holds anything else.
[[nodiscard]] std::optional<std::uint64_t> ReadDevNumber(const std::string& file);

}  // namespace salvora::posix
