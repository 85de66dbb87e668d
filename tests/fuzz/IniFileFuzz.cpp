// SPDX-License-Identifier: GPL-3.0-or-later
// The INI document: any text reads and gives itself back byte for byte; values
// written with QuoteIniValue read back as written, and a write changes no other
// key, written before or found in the text; the text after the writes reads
// again to the same document.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "catalogue/IniFile.h"

namespace {

// A name as the document compares it: line breaks as spaces, blanks around
// it left out, ASCII letters in lower case.
std::string Compared(std::string_view name) {
  std::string text = salvora::IniLineText(name);
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A key the writer can hold: no "=", and no "[" as its first character after blanks.
std::string HoldableKey(std::string key) {
  for (char& c : key) {
    if (c == '=') c = '-';
  }
  const std::size_t first = key.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && key[first] == '[') key[first] = '(';
  return key;
}

// The section names and keys the text holds, each with its section, by the
// rules of TIniFile (a rough cut is enough: names that are not there read as absent).
std::vector<std::pair<std::string, std::string>> NamesIn(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> names;
  std::string section;
  std::size_t start = 0;
  while (start < text.size() && names.size() < 64) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const std::size_t open = line.find('[');
    const std::size_t close = line.rfind(']');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open &&
        line.find_first_not_of(" \t") == open) {
      section = std::string(line.substr(open + 1, close - open - 1));
    } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
      names.emplace_back(section, std::string(line.substr(0, equals)));
    }
    start = end + 1;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace salvora;
  FuzzedDataProvider provider(data, size);
  const std::string text = provider.ConsumeRandomLengthString(4096);

  TIniFile ini;
  ini.LoadFromText(text);
  SALVORA_REQUIRE(ini.Text() == text);

  // What the text held before any write.
  std::vector<std::pair<std::pair<std::string, std::string>, std::optional<std::string>>> found;
  for (const auto& [section, key] : NamesIn(text)) {
    found.push_back({{section, key}, ini.ReadRaw(section, key)});
  }

  // (section, key) as compared -> the value ReadString must give.
  std::map<std::pair<std::string, std::string>, std::string> written;
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> spelling;
  while (provider.remaining_bytes() > 0 && written.size() < 32) {
    const std::string section = provider.ConsumeRandomLengthString(24);
    const std::string key = HoldableKey(provider.ConsumeRandomLengthString(24));
    const std::string value = provider.ConsumeRandomLengthString(48);
    ini.WriteString(section, key, QuoteIniValue(value));
    SALVORA_REQUIRE(ini.ReadString(section, key, "\x01 absent") == IniLineText(value));
    const std::pair<std::string, std::string> name{Compared(section), Compared(key)};
    written[name] = IniLineText(value);
    spelling[name] = {section, key};
  }

  TIniFile again;
  again.LoadFromText(ini.Text());
  SALVORA_REQUIRE(again.Text() == ini.Text());
  for (const auto& [name, value] : written) {
    const auto& [section, key] = spelling[name];
    SALVORA_REQUIRE(ini.ReadString(section, key, "\x01 absent") == value);
    SALVORA_REQUIRE(again.ReadString(section, key, "\x01 absent") == value);
  }
  for (const auto& [name, raw] : found) {
    if (written.count({Compared(name.first), Compared(name.second)}) != 0) continue;
    SALVORA_REQUIRE(again.ReadRaw(name.first, name.second) == raw);
  }
  return 0;
}
