// SPDX-License-Identifier: GPL-3.0-or-later
// `salvora-cli drives`: the drive survey as a table or as JSON.
#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "media/FileUtils.h"

namespace salvora::cli {

namespace {

// Collects the drive survey and prints it to stdout. The drive options are parsed into letter
// mappings and these are installed before the rows are collected, because DriveListRows takes no
// argument and so is never handed the mappings directly. The same rows then go to one of two
// printers, JSON or aligned table. A final flush decides whether the output counts as delivered.
void PrintJson(const std::vector<TDriveListRow>& rows) {
  nlohmann::json list = nlohmann::json::array();
  for (const TDriveListRow& row : rows) {
    const TViewDriveParams& params = row.Params;
    // A bare char would be stored as a number, so the drive letter becomes a one-character string.
    list.push_back({
        {"drive", std::string(1, params.Drive)},
        {"caption", ToUtf8(row.Caption)},
        {"type", row.TypeName},
        {"total_space", ToUtf8(row.TotalSpace)},
        {"serial_number", row.SerialNumber},
        {"status", row.Status},
        {"access", params.Access},
        {"label", ToUtf8(params.VolumeLabel)},
        {"total_size", params.TotalSize},
        {"free_size", params.FreeSize},
        {"ready", params.Ready},
        {"path", ToUtf8(row.Location)},
    });
  }
  std::printf("%s\n", list.dump(2).c_str());
}

void PrintTable(const std::vector<TDriveListRow>& rows) {
  constexpr std::size_t kColumns = 7;
  constexpr std::size_t kTotalSpace = 2;  // right-aligned
  using TRow = std::array<std::string, kColumns>;
  std::vector<TRow> lines;
  // The header is an ordinary row, so its titles count towards the widths too.
  lines.push_back({"Drive", "Type", "Total Space", "S/N", "Status", "Access", "Path"});
  for (const TDriveListRow& row : rows) {
    lines.push_back({row.Caption, row.TypeName, row.TotalSpace, row.SerialNumber, row.Status, row.Params.Access,
                     row.Location});
  }
  std::array<std::size_t, kColumns> widths{};
  for (const TRow& line : lines) {
    for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], line[c].size());
  }
  for (const TRow& line : lines) {
    std::string text;
    for (std::size_t c = 0; c < kColumns; ++c) {
      const std::size_t pad = widths[c] - line[c].size();
      if (c == kTotalSpace) text.append(pad, ' ');
      text += line[c];
      // The right-aligned column already has its padding in front, so only the gap follows: at
      // width 11, a 6-byte value gets 5 spaces before it and 2 after.
      if (c + 1 < kColumns) text.append((c == kTotalSpace ? 0 : pad) + 2, ' ');
    }
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
  }
}

}  // namespace

int RunDrives(const TDrivesOptions& options) {
  std::vector<TDriveMapping> mappings;
  if (!ParseDriveOptions(options.Drives, mappings)) return kExitUsage;
  TInstalledDrives drives;
  if (!drives.Install(mappings)) return kExitUsage;
  const std::vector<TDriveListRow> rows = DriveListRows();
  if (options.Json) {
    PrintJson(rows);
  } else {
    PrintTable(rows);
  }
  // The printf results are ignored, so this flush is where a failed write shows up.
  return std::fflush(stdout) == 0 ? kExitFinished : kExitFatal;
}

}  // namespace salvora::cli
