// SPDX-License-Identifier: GPL-3.0-or-later
// `salvora-cli formats`: the catalogue's formats as a table or as JSON, or the
// check of their recovery scripts.
#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalogue/FileDetection.h"
#include "cli/Commands.h"

namespace salvora::cli {

namespace {

// Loads the catalogue and prints its formats to stdout as a table, as JSON, or as the result of
// checking each recovery script. The printers share the one storage object that LoadCatalogue
// fills, read it in catalogue order and do not change it. Checking takes precedence over listing,
// and the JSON option then picks the form of the check's output. The exit status reflects whether
// the catalogue loaded, whether stdout took the output and whether the scripts were well formed.
void PrintJson(const TDataStorage& storage) {
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < storage.Formats.Count(); ++i) {
    const TFormat& format = storage.Formats[i];
    // The text fields go through ToUtf8 because dump throws on a string that is not valid UTF-8.
    list.push_back({
        {"Title", ToUtf8(format.Title)},
        {"Category", ToUtf8(format.Category)},
        {"Order", format.Order},
        {"FileExtension", ToUtf8(format.FileExtension)},
        {"TypeDescription", ToUtf8(format.TypeDescription)},
        {"FilePrefix", ToUtf8(format.FilePrefix)},
        {"Search", format.Search},
        {"ScanBytes", ToUtf8(format.ScanBytes)},
        {"FileEnd", ToUtf8(format.FileEnd)},
    });
  }
  std::printf("%s\n", list.dump(2).c_str());
}

void PrintTable(const TDataStorage& storage) {
  constexpr std::size_t kColumns = 8;
  using TRow = std::array<std::string, kColumns>;
  std::vector<TRow> rows;
  rows.push_back({"Title", "Category", "Order", "Ext", "Prefix", "Search", "End", "Description"});
  for (int i = 0; i < storage.Formats.Count(); ++i) {
    const TFormat& format = storage.Formats[i];
    rows.push_back({format.Title, format.Category, std::to_string(format.Order), format.FileExtension,
                    format.FilePrefix, format.Search ? "yes" : "no", format.FileEnd.empty() ? "-" : format.FileEnd,
                    format.TypeDescription});
  }
  std::array<std::size_t, kColumns> widths{};
  for (const TRow& row : rows) {
    for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (const TRow& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
      line += row[c];
      // Fills up to the column width plus a gap of two: in a column 8 wide, a 5-byte cell gets 5
      // spaces. The last column needs none.
      if (c + 1 < kColumns) line.append(widths[c] - row[c].size() + 2, ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    std::printf("%s\n", line.c_str());
  }
}

// One line per format, "TITLE: CHECK", or a JSON list; true when every script is well formed.
bool PrintChecks(const TDataStorage& storage, bool json) {
  bool wellFormed = true;
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < storage.Formats.Count(); ++i) {
    const TFormat& format = storage.Formats[i];
    const TScriptCheck check = CheckScript(format.ScanBytes);
    // The check has already run at this point, so one malformed script does not keep later ones
    // from being checked.
    wellFormed = wellFormed && !check.Malformed();
    const std::string shown = DescribeScriptCheck(check);
    if (!json) {
      std::printf("%s: %s\n", format.Title.c_str(), shown.c_str());
      continue;
    }
    // Stays null in the JSON for a well-formed script.
    nlohmann::json malformed = nullptr;
    if (check.Malformed()) {
      malformed = {{"Line", check.Line},
                   {"Entry", check.Entry},
                   {"Text", ToUtf8(check.Text)},
                   {"Fault", DescribeEntryFault(check.Fault)}};
    }
    list.push_back({{"Title", ToUtf8(format.Title)},
                    {"LineCount", check.LineCount},
                    {"Malformed", malformed},
                    {"Check", ToUtf8(shown)}});
  }
  // The list is a single document and has to wait for the end of the loop; the text form has
  // already printed line by line.
  if (json) std::printf("%s\n", list.dump(2).c_str());
  return wellFormed;
}

}  // namespace

int RunFormats(const TFormatsOptions& options) {
  TDataStorage storage;
  const std::string path = CataloguePath(options.Catalogue);
  if (!LoadCatalogue(path, storage)) return kExitUsage;
  bool wellFormed = true;
  if (options.Check) {
    wellFormed = PrintChecks(storage, options.Json);
  } else if (options.Json) {
    PrintJson(storage);
  } else {
    // Printed only above the table, since an extra line would make the JSON forms unparseable.
    std::printf("Catalogue: %s\n", path.c_str());
    PrintTable(storage);
  }
  // Tested before the verdict on the scripts, so lost output outranks a malformed script.
  if (std::fflush(stdout) != 0) return kExitFatal;
  return wellFormed ? kExitFinished : kExitMalformedScript;
}

}  // namespace salvora::cli
