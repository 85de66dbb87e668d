// SPDX-License-Identifier: GPL-3.0-or-later
// The end rules of the catalogue: built-in readers by name, and the generic rules.
#include "recovery/EndRules.h"

#include <algorithm>
#include <array>

#include "recovery/end/GenericRules.h"
#include "recovery/end/Readers.h"

namespace salvora {
namespace {

// Turns the text of an end rule into a reader that finds where a file ends. A rule with a colon
// goes to one of two generic makers together with its argument; one without is looked up by name
// in a fixed table. Blanks and letter case are evened out before either comparison, and an unknown
// rule gives null, which callers must check for.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Changes only A to Z, so the result does not depend on the locale.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

// The built-in readers, by name.
constexpr std::array<end::TNamedReader, 23> kReaders{{
    {"7z", end::MakeSevenZipEndReader},
    {"asf", end::MakeAsfEndReader},
    {"bmp", end::MakeBmpEndReader},
    {"ebml", end::MakeEbmlEndReader},
    {"flac", end::MakeFlacEndReader},
    {"gif", end::MakeGifEndReader},
    {"gzip", end::MakeGzipEndReader},
    {"isobmff", end::MakeIsobmffEndReader},
    {"jpeg", end::MakeJpegEndReader},
    {"mp3", end::MakeMp3EndReader},
    {"mpeg-ps", end::MakeMpegPsEndReader},
    {"netpbm", end::MakeNetpbmEndReader},
    {"ogg", end::MakeOggEndReader},
    {"ole2", end::MakeOle2EndReader},
    {"pdf", end::MakePdfEndReader},
    {"png", end::MakePngEndReader},
    {"psd", end::MakePsdEndReader},
    {"riff", end::MakeRiffEndReader},
    {"rtf", end::MakeRtfEndReader},
    {"sqlite", end::MakeSqliteEndReader},
    {"tiff", end::MakeTiffEndReader},
    {"ttf", end::MakeTtfEndReader},
    {"zip", end::MakeZipEndReader},
}};

}  // namespace

std::unique_ptr<TEndReader> MakeEndReader(std::string_view rule) {
  rule = Trim(rule);
  const std::size_t colon = rule.find(':');
  // Without a colon the length is npos, and substr then takes the whole rule.
  const std::string kind = Lower(Trim(rule.substr(0, colon)));
  if (colon != std::string_view::npos) {
    const std::string_view argument = rule.substr(colon + 1);
    if (kind == "footer") return end::MakeFooterReader(argument);
    if (kind == "length") return end::MakeLengthReader(argument);
    // A colon rules out the table, so "jpeg:" is unknown and not the jpeg reader.
    return nullptr;
  }
  for (const end::TNamedReader& reader : kReaders) {
    // `kind` is in lower case by now, so a table name with a capital would never match.
    if (reader.Name == kind) {
      std::unique_ptr<TEndReader> made = reader.Make();
      // The reader is handed out ready for the first bytes of a file.
      made->Reset();
      return made;
    }
  }
  return nullptr;
}

std::vector<std::string> EndReaderNames() {
  std::vector<std::string> names;
  for (const end::TNamedReader& reader : kReaders) names.emplace_back(reader.Name);
  // Keeps the promised order whatever the order of the table.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace salvora
