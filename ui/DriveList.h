// SPDX-License-Identifier: GPL-3.0-or-later
// The drive list's columns: captions, design widths, alignment, and the
// widths that show every text whole.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "media/FileUtils.h"

namespace salvora {

/// One column of the drive list as designed.
struct TDriveColumn {
  const char* Caption;
  int DesignWidth;  // pixels at the design font
  bool RightAligned;
};

inline constexpr int kDriveColumnCount = 5;
inline constexpr std::array<TDriveColumn, kDriveColumnCount> kDriveColumns{{
    {"Drive", 90, false},
    {"Type", 70, false},
    {"Total Space", 100, true},
    {"S/N", 70, false},
    {"Status", 70, false},
}};

/// Room a column keeps beside its widest text, in pixels at the design font.
inline constexpr int kDriveColumnPadding = 16;

/// The texts of `row`, column by column.
[[nodiscard]] std::array<std::string, kDriveColumnCount> DriveColumnTexts(const TDriveListRow& row);

/// How wide a text is drawn in the list's font, in pixels.
using TTextWidth = std::function<int(const std::string& text)>;
/// A design size in pixels brought to the window's font; empty: unchanged.
using TDesignScale = std::function<int(int designPixels)>;

/// The width of each column for `rows`: its design width, or more when its
/// caption or one of its texts needs more room (the text and the padding), so
/// that no text is cut.
[[nodiscard]] std::array<int, kDriveColumnCount> DriveColumnWidths(const std::vector<TDriveListRow>& rows,
                                                                   const TTextWidth& width,
                                                                   const TDesignScale& scale = {});

}  // namespace salvora
