// SPDX-License-Identifier: GPL-3.0-or-later
// The same-drive rule for drive-letter paths.
#pragma once

#include <string_view>

namespace salvora {

/// True when the upper-cased root of drive `driveLetter` ("E:\") occurs
/// anywhere in the upper-cased `folder`. Letters are compared without regard
/// to ASCII case; other bytes as they are.
[[nodiscard]] bool DriveRootInFolder(char driveLetter, std::string_view folder) noexcept;

}  // namespace salvora
