// SPDX-License-Identifier: GPL-3.0-or-later
// The drive list's columns.
#include "ui/DriveList.h"

#include <algorithm>

namespace salvora {

// Gives the drive list its cell texts and column widths. The texts must stand in the order of
// kDriveColumns, since the width calculation pairs caption, design width and text by the same
// index.
std::array<std::string, kDriveColumnCount> DriveColumnTexts(const TDriveListRow& row) {
  return {row.Caption, row.TypeName, row.TotalSpace, row.SerialNumber, row.Status};
}

std::array<int, kDriveColumnCount> DriveColumnWidths(const std::vector<TDriveListRow>& rows, const TTextWidth& width,
                                                     const TDesignScale& scale) {
  const auto scaled = [&scale](int pixels) { return scale ? scale(pixels) : pixels; };
  std::array<int, kDriveColumnCount> widths{};
  for (int column = 0; column < kDriveColumnCount; ++column) {
    int needed = width(kDriveColumns[static_cast<std::size_t>(column)].Caption);
    for (const TDriveListRow& row : rows) {
      needed = std::max(needed, width(DriveColumnTexts(row)[static_cast<std::size_t>(column)]));
    }
    // Only design sizes are scaled; measured widths are already in the list's font. Unscaled, a 90
    // pixel column with an 80 pixel text becomes 96 wide, and with a 60 pixel text stays at 90.
    widths[static_cast<std::size_t>(column)] =
        std::max(scaled(kDriveColumns[static_cast<std::size_t>(column)].DesignWidth),
                 needed + scaled(kDriveColumnPadding));
  }
  return widths;
}

}  // namespace salvora
