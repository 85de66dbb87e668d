// SPDX-License-Identifier: GPL-3.0-or-later
// Names a file system lists, made fit to be written below the destination.
#include "recovery/SafePath.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "recovery/OutputNames.h"

namespace salvora {
namespace {

constexpr std::string_view kRefusedCharacters = "\\/:*?\"<>|";
constexpr std::size_t kMaxExtensionBytes = 16;
constexpr std::size_t kMaxNameBytes = 255;

[[nodiscard]] constexpr bool IsContinuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the front of `text`; 0 when its
// first byte begins none.
[[nodiscard]] std::size_t ValidSequenceLength(std::string_view text) noexcept {
  const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the second byte's range, narrower after some leads
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
  }
  return length;
}

// Windows-1252's characters for 0x80 to 0x9F; 0 where it has none.
constexpr std::array<std::uint16_t, 32> kWindows1252High{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

// `byte` (0x80 or above) read as Windows-1252, appended in UTF-8; '_' where
// that code page has no character.
void AppendWindows1252(unsigned char byte, std::string& out) {
  const std::uint32_t code = byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
  if (code == 0) {
    out.push_back('_');
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// `text` as valid UTF-8 with control and refused characters made '_'.
[[nodiscard]] std::string CleanCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = ValidSequenceLength(text);
    if (length == 0) {
      AppendWindows1252(static_cast<unsigned char>(text.front()), out);
      text.remove_prefix(1);
      continue;
    }
    if (length == 1) {
      const char c = text.front();
      const auto code = static_cast<unsigned char>(c);
      const bool refused = code < 0x20 || code == 0x7F || kRefusedCharacters.find(c) != std::string_view::npos;
      out.push_back(refused ? '_' : c);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

void DropTrailingDotsAndSpaces(std::string& text) {
  const std::size_t last = text.find_last_not_of(". ");
  text.resize(last == std::string::npos ? 0 : last + 1);
}

// Whether Windows takes `name` for a device: its text before the first dot,
// less trailing spaces, is a device word.
[[nodiscard]] bool IsDeviceName(std::string_view name) noexcept {
  std::string_view word = name.substr(0, name.find('.'));
  while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
  return IsWindowsDeviceWord(word);
}

// The longest front of valid UTF-8 `text` of at most `maxBytes` bytes that
// ends at a character boundary.
[[nodiscard]] std::string_view CutAtBoundary(std::string_view text, std::size_t maxBytes) noexcept {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

// Where the extension's dot is: the last dot, not the first character, with
// at most `maxExtension` bytes after it; npos when there is none.
[[nodiscard]] std::size_t ExtensionDot(std::string_view name, std::size_t maxExtension) noexcept {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > maxExtension) {
    return std::string_view::npos;
  }
  return dot;
}

// Clean `name` (no trailing dots or spaces, not empty) cut to `maxBytes`.
[[nodiscard]] std::string Fit(const std::string& name, std::size_t maxBytes) {
  if (name.size() <= maxBytes) return name;
  if (const std::size_t dot = ExtensionDot(name, kMaxExtensionBytes); dot != std::string::npos) {
    const std::size_t extensionBytes = name.size() - dot;  // with its dot
    if (extensionBytes < maxBytes) {
      const std::string_view stem = CutAtBoundary(std::string_view(name).substr(0, dot), maxBytes - extensionBytes);
      if (!stem.empty()) return std::string(stem) + name.substr(dot);
    }
  }
  std::string cut(CutAtBoundary(name, maxBytes));
  DropTrailingDotsAndSpaces(cut);
  return cut.empty() ? std::string("_") : cut;
}

}  // namespace

std::string SafePathComponent(std::string_view name, std::size_t maxBytes) {
  maxBytes = std::max<std::size_t>(maxBytes, 1);
  std::string clean = CleanCharacters(name);
  DropTrailingDotsAndSpaces(clean);
  if (clean.empty()) return "_";
  if (IsDeviceName(clean)) clean.insert(0, 1, '_');
  std::string fitted = Fit(clean, maxBytes);
  // A cut may leave a device word before the extension ("CONSOLE.txt" cut to "CON.txt").
  if (IsDeviceName(fitted)) fitted = Fit("_" + clean, maxBytes);
  return fitted;
}

std::string NumberedName(std::string_view name, unsigned n) {
  const std::string number = " (" + std::to_string(n) + ")";
  const std::size_t room = kMaxNameBytes - number.size();  // for the stem and the extension
  std::size_t stemBytes = name.size();
  if (const std::size_t dot = ExtensionDot(name, kMaxNameBytes); dot != std::string_view::npos) {
    // The extension stays when some of the stem fits before it.
    const std::size_t extensionBytes = name.size() - dot;
    if (extensionBytes < room && !CutAtBoundary(name.substr(0, dot), room - extensionBytes).empty()) stemBytes = dot;
  }
  const std::string_view extension = name.substr(stemBytes);
  std::string numbered(CutAtBoundary(name.substr(0, stemBytes), room - extension.size()));
  numbered += number;
  numbered += extension;
  return numbered;
}

}  // namespace salvora
