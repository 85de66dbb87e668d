// SPDX-License-Identifier: GPL-3.0-or-later
// The same-drive rule for drive-letter paths.
#include "media/DriveRoot.h"

#include <algorithm>
#include <cstddef>

namespace salvora {
namespace {

// Finds a drive's root by sliding a three-character window along the folder text, upper-casing
// ASCII letters on both sides.
[[nodiscard]] constexpr char AsciiUpper(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool DriveRootInFolder(char driveLetter, std::string_view folder) noexcept {
  const char root[] = {AsciiUpper(driveLetter), ':', '\\'};
  const std::string_view rootText(root, sizeof root);
  // The sum stays on the left because folder.size() - 3 would wrap for shorter text; an empty
  // folder skips the loop.
  for (std::size_t at = 0; at + rootText.size() <= folder.size(); ++at) {
    if (std::equal(rootText.begin(), rootText.end(), folder.begin() + static_cast<std::ptrdiff_t>(at),
                   [](char r, char f) { return r == AsciiUpper(f); })) {
      return true;
    }
  }
  return false;
}

}  // namespace salvora
