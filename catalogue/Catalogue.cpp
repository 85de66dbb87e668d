// SPDX-License-Identifier: GPL-3.0-or-later
// The format catalogue: its list of formats, their order, and its INI file.
#include "catalogue/Catalogue.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <system_error>
#include <utility>

#include "catalogue/CommaText.h"
#include "catalogue/IniFile.h"

namespace salvora {

TDataStorage* DataStorage = nullptr;

namespace {

constexpr std::string_view kOptionsSection = "options";
constexpr std::string_view kFormatsListKey = "formats_list";

// Whether a formats_list item names no format: "options" (case counts), or
// ";" with spaces and control characters around it.
[[nodiscard]] bool IsSkippedItem(std::string_view item) noexcept {
  if (item == kOptionsSection) return true;
  while (!item.empty() && IsSpaceOrControl(item.front())) item.remove_prefix(1);
  while (!item.empty() && IsSpaceOrControl(item.back())) item.remove_suffix(1);
  return item == ";";
}

[[nodiscard]] int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The full path named in a save error; the path as given when it cannot be made absolute.
[[nodiscard]] std::string FullPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.string();
}

// The catalogue's own quicksort over L..R, step for step: P is the Order of the
// format that stood at (L + R) / 2 when the pass began; the left part recurses,
// the right part loops.
void QuickSort(std::vector<std::unique_ptr<TFormat>>& items, int l, int r) {
  int i = 0;
  do {
    i = l;
    int j = r;
    const std::int32_t p = items[static_cast<std::size_t>((l + r) / 2)]->Order;
    do {
      while (items[static_cast<std::size_t>(i)]->Order < p) ++i;
      while (items[static_cast<std::size_t>(j)]->Order > p) --j;
      if (i <= j) {
        std::swap(items[static_cast<std::size_t>(i)], items[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) QuickSort(items, l, j);
    l = i;
  } while (i < r);
}

}  // namespace

TFormat& TFormatsList::Add(std::unique_ptr<TFormat> format) {
  assert(format != nullptr);
  m_Items.push_back(std::move(format));
  return *m_Items.back();
}

std::unique_ptr<TFormat> TFormatsList::Remove(const TFormat* format) {
  const auto found = std::find_if(m_Items.begin(), m_Items.end(),
                                  [format](const std::unique_ptr<TFormat>& item) { return item.get() == format; });
  if (format == nullptr || found == m_Items.end()) return nullptr;
  std::unique_ptr<TFormat> taken = std::move(*found);
  m_Items.erase(found);
  return taken;
}

void TFormatsList::SortByOrder() {
  if (!m_Items.empty()) QuickSort(m_Items, 0, Count() - 1);
}

std::optional<std::int32_t> ParseCatalogueInteger(std::string_view text) noexcept {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool hex = false;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    text.remove_prefix(2);
  } else if (!text.empty() && text.front() == '$') {
    hex = true;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;

  const std::uint64_t base = hex ? 16 : 10;
  // Hexadecimal fills 32 bits; decimal reaches 2^31 only for the minimum.
  const std::uint64_t limit = hex ? 0xFFFFFFFFULL : (negative ? 0x80000000ULL : 0x7FFFFFFFULL);
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0 || static_cast<std::uint64_t>(digit) >= base) return std::nullopt;
    magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  auto bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0U - bits;
  return static_cast<std::int32_t>(bits);
}

std::string EncodeScanBytes(std::string_view script) {
  std::string stored;
  stored.reserve(script.size());
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < script.size() && script[i + 1] == '\n') ++i;
      stored += "%$";
    } else {
      stored += c;
    }
  }
  return stored;
}

std::string DecodeScanBytes(std::string_view stored) {
  std::string script;
  script.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '%' && i + 1 < stored.size() && stored[i + 1] == '$') {
      script += "\r\n";
      ++i;
    } else {
      script += stored[i];
    }
  }
  return script;
}

void TDataStorage::LoadFromIni(const std::string& path) {
  TIniFile ini;
  (void)ini.LoadFromFile(path);  // a file that cannot be read is an empty catalogue

  // Read without the quote-pair removal: a list whose first and last titles
  // are quoted, or whose only title is empty, must reach the splitter whole.
  const std::string list = ini.ReadRaw(kOptionsSection, kFormatsListKey).value_or(std::string());
  for (std::string& item : SplitCommaText(list)) {
    if (IsSkippedItem(item)) continue;
    auto format = std::make_unique<TFormat>();
    format->Title = std::move(item);
    const std::string& section = format->Title;
    format->Category = ini.ReadString(section, "Category", format->Category);
    format->Order = ParseCatalogueInteger(ini.ReadString(section, "Order", {})).value_or(format->Order);
    format->FileExtension = ini.ReadString(section, "FileExtension", format->FileExtension);
    format->TypeDescription = ini.ReadString(section, "TypeDescription", format->TypeDescription);
    format->FilePrefix = ini.ReadString(section, "FilePrefix", format->FilePrefix);
    format->Search = ParseCatalogueInteger(ini.ReadString(section, "Search", {})).value_or(format->Search ? 1 : 0) != 0;
    // The default goes through the decoding too, as the file's text would.
    format->ScanBytes = DecodeScanBytes(ini.ReadString(section, "ScanBytes", EncodeScanBytes(format->ScanBytes)));
    format->FileEnd = ini.ReadString(section, "FileEnd", format->FileEnd);
    Formats.Add(std::move(format));
  }
}

TSaveResult TDataStorage::SaveToIni(const std::string& path) const {
  if (!Modified) return {};
  const TSaveResult failed{false, "Unable to write to " + FullPath(path)};

  // Other sections, keys and lines of the file stay as they are.
  TIniFile ini;
  if (ini.LoadFromFile(path) == TIniLoad::Unreadable) return failed;

  std::vector<std::string> titles;
  titles.reserve(static_cast<std::size_t>(Formats.Count()));
  for (int i = 0; i < Formats.Count(); ++i) titles.push_back(Formats[i].Title);
  ini.WriteString(kOptionsSection, kFormatsListKey, JoinCommaText(titles));

  for (int i = 0; i < Formats.Count(); ++i) {
    const TFormat& format = Formats[i];
    const std::string& section = format.Title;
    // Quoted where the reader's trimming and quote removal would change them.
    ini.WriteString(section, "Category", QuoteIniValue(format.Category));
    ini.WriteString(section, "Order", std::to_string(format.Order));
    ini.WriteString(section, "FileExtension", QuoteIniValue(format.FileExtension));
    ini.WriteString(section, "TypeDescription", QuoteIniValue(format.TypeDescription));
    ini.WriteString(section, "FilePrefix", QuoteIniValue(format.FilePrefix));
    ini.WriteString(section, "Search", format.Search ? "1" : "0");
    ini.WriteString(section, "ScanBytes", QuoteIniValue(EncodeScanBytes(format.ScanBytes)));
    // Optional: a catalogue that never had the key is saved without it.
    if (!format.FileEnd.empty() || ini.ReadRaw(section, "FileEnd")) {
      ini.WriteString(section, "FileEnd", QuoteIniValue(format.FileEnd));
    }
  }

  if (!ini.SaveToFile(path)) return failed;
  return {};
}

TTitleCheck CheckFormatTitle(std::string_view title, const TFormatsList& formats, const TFormat* edited) {
  const std::string section = IniNameKey(title);
  if (section.empty()) return {TTitleFault::Empty, nullptr};
  if (title.find_first_of("\r\n") != std::string_view::npos) return {TTitleFault::LineBreak, nullptr};
  if (IsSkippedItem(title)) return {TTitleFault::Reserved, nullptr};
  for (int i = 0; i < formats.Count(); ++i) {
    const TFormat& other = formats[i];
    if (&other != edited && IniNameKey(other.Title) == section) return {TTitleFault::Duplicate, &other};
  }
  return {};
}

std::string CataloguePathFor(const std::string& exePath) {
  // The file name is the tail of the path; the folder before it is kept as given.
  const std::string name = std::filesystem::path(exePath).filename().string();
  const std::string folder = exePath.substr(0, exePath.size() - name.size());
  const std::size_t dot = name.rfind('.');
  return folder + (dot == std::string::npos ? name : name.substr(0, dot)) + ".ini";
}

}  // namespace salvora
