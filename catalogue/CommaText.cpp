// SPDX-License-Identifier: GPL-3.0-or-later
// Comma text of formats_list, written and read by the catalogue's rules.
#include "catalogue/CommaText.h"

#include <cstddef>
#include <utility>

namespace salvora {

// Turns a list of titles into one text and back. Both directions share one byte test, so joining
// quotes whatever splitting would cut at or skip. Splitting is a single forward pass that takes
// one item, then at most one comma, per round.
bool IsSpaceOrControl(char c) noexcept {
  // Where char is signed, bytes from 0x80 would be negative and pass the test below.
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F;
}

std::string JoinCommaText(const std::vector<std::string>& titles) {
  // Unquoted, this list would give an empty text, which splits into no titles.
  if (titles.size() == 1 && titles.front().empty()) return "\"\"";
  std::string text;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string& title = titles[i];
    if (i > 0) text += ',';
    bool needsQuotes = false;
    for (const char c : title) {
      if (IsSpaceOrControl(c) || c == '"' || c == ',') {
        needsQuotes = true;
        break;
      }
    }
    if (!needsQuotes) {
      text += title;
      continue;
    }
    text += '"';
    for (const char c : title) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> titles;
  std::size_t i = 0;
  const std::size_t size = text.size();
  auto skipSpaces = [&] {
    while (i < size && IsSpaceOrControl(text[i])) ++i;
  };

  skipSpaces();
  while (i < size) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < size) {
        if (text[i] == '"') {
          // The pair is tested before the closing quote: "a""b" reads as a"b.
          if (i + 1 < size && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;  // the closing quote
          break;
        }
        item += text[i++];
      }
    } else {
      // At a comma the item stays empty, and the step below moves past it.
      const std::size_t start = i;
      while (i < size && !IsSpaceOrControl(text[i]) && text[i] != ',') ++i;
      item.assign(text.substr(start, i - start));
    }
    titles.push_back(std::move(item));

    skipSpaces();
    if (i < size && text[i] == ',') {
      // The loop ends after this comma, so "a," gets its second, empty title here.
      if (i + 1 == size) titles.emplace_back();
      ++i;
      skipSpaces();
    }
  }
  return titles;
}

}  // namespace salvora
