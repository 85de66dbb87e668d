// SPDX-License-Identifier: GPL-3.0-or-later
// Names a file system lists, made into names that are safe below the destination.
#include "recovery/SafePath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace salvora {
namespace {

std::string Repeat(std::string_view text, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) result += text;
  return result;
}

// Whether `text` is UTF-8 as the standard defines it, checked code point by
// code point: no overlong form, no surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x06 ? 2
                               : (lead >> 4) == 0x0E ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

// Whether Windows takes `name` for a device, whatever follows its first dot.
bool IsWindowsDevice(const std::string& name) {
  static const std::regex device("(CON|PRN|AUX|NUL|(COM|LPT)([1-9]|\xC2\xB9|\xC2\xB2|\xC2\xB3)) *(\\..*)?",
                                 std::regex::icase);
  return std::regex_match(name, device);
}

struct TSafeCase {
  std::string Name;
  std::size_t MaxBytes;
  std::string Safe;
};

TEST(SafePathComponentTest, MakesListedNamesSafe) {
  const std::vector<TSafeCase> cases{
      // Kept as they are, UTF-8 included.
      {"photo.jpg", 255, "photo.jpg"},
      {"Café – été.jpg", 255, "Café – été.jpg"},
      {"日本語のファイル.txt", 255, "日本語のファイル.txt"},
      {"smile \xF0\x9F\x98\x80.png", 255, "smile \xF0\x9F\x98\x80.png"},
      {".hidden", 255, ".hidden"},
      {" leading space", 255, " leading space"},
      {"two..dots.tar.gz", 255, "two..dots.tar.gz"},
      // Separators, refused and control characters.
      {"a/b", 255, "a_b"},
      {"a\\b", 255, "a_b"},
      {"x:y*z?\"<>|", 255, "x_y_z_____"},
      {"tab\there\r\n", 255, "tab_here__"},
      {std::string("nul\0byte", 8), 255, "nul_byte"},
      {"del\x7F", 255, "del_"},
      {"../../etc/passwd", 255, ".._.._etc_passwd"},
      // Nothing left, or only path steps.
      {"", 255, "_"},
      {".", 255, "_"},
      {"..", 255, "_"},
      {"...", 255, "_"},
      {" . ", 255, "_"},
      // Windows drops trailing dots and spaces.
      {"name. . .", 255, "name"},
      {"file.txt ", 255, "file.txt"},
      // Devices, with any extension and in any case.
      {"NUL.txt", 255, "_NUL.txt"},
      {"con.JPG", 255, "_con.JPG"},
      {"Com1", 255, "_Com1"},
      {"lpt9.tar.gz", 255, "_lpt9.tar.gz"},
      {"AUX .txt", 255, "_AUX .txt"},
      {"CON.", 255, "_CON"},
      {"prn  ", 255, "_prn"},
      {"COM\xC2\xB9.txt", 255, "_COM\xC2\xB9.txt"},
      {"COM\xB2", 255, "_COM\xC2\xB2"},  // a Windows-1252 superscript two
      {"COM0", 255, "COM0"},
      {"COM10", 255, "COM10"},
      {"CONSOLE.txt", 255, "CONSOLE.txt"},
      {"NULL", 255, "NULL"},
      {"my.con", 255, "my.con"},
      // Bytes that are no UTF-8 are read as Windows-1252.
      {"Caf\xE9.jpg", 255, "Café.jpg"},
      {"\x80uro", 255, "€uro"},
      {"\x93quoted\x94", 255, "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"\x96\x97\x9F", 255, "–—Ÿ"},
      {"\x81\x8D\x8F\x90\x9D", 255, "_____"},  // undefined in Windows-1252
      {"\xC0\xAF", 255, "À¯"},                 // overlong '/'
      {"\xED\xA0\x80", 255, "í\xC2\xA0€"},     // a surrogate
      {"\xF4\x90\x80\x80", 255, "ô_€€"},       // above U+10FFFF
      {"ab\xE2\x82", 255, "abâ‚"},             // cut short
      {"\xC3\xA9\xE9", 255, "éé"},             // valid and not, side by side
      // Cut to the limit, at a character boundary, keeping a short extension.
      {Repeat("a", 300) + ".jpg", 255, Repeat("a", 251) + ".jpg"},
      {Repeat("é", 200) + ".jpg", 255, Repeat("é", 125) + ".jpg"},
      {Repeat("€", 100), 255, Repeat("€", 85)},
      {Repeat("a", 10) + "." + Repeat("b", 300), 255, Repeat("a", 10) + "." + Repeat("b", 244)},
      {"abcdefgh." + Repeat("x", 16), 20, "abc." + Repeat("x", 16)},
      {"abcdefgh." + Repeat("x", 17), 20, "abcdefgh." + Repeat("x", 11)},
      {"abc   def", 5, "abc"},
      {"abc...defghijklmnopqrstuvwxyz", 5, "abc"},
      {"abc...def", 5, "a.def"},
      {"CONSOLE.txt", 7, "_CO.txt"},                    // the cut would name a device
      {"\xF0\x9F\x98\x80.jpg", 6, "\xF0\x9F\x98\x80.j"},  // no room before the extension
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 3, "_"},
      {"Caf\xE9", 4, "Caf"},  // the re-encoded byte is what does not fit
      {"abc", 0, "a"},
  };
  for (const TSafeCase& c : cases) {
    EXPECT_EQ(SafePathComponent(c.Name, c.MaxBytes), c.Safe) << '"' << c.Name << "\" within " << c.MaxBytes;
  }
}

// Every name and limit gives a name that is safe, whatever the bytes.
TEST(SafePathComponentTest, ResultIsAlwaysOneSafeName) {
  std::vector<std::pair<std::string, std::size_t>> inputs;
  for (const std::string name : {"..", ".", "", "CON", "a/..", "\xFF\xFE", "nul .x", "e\xCC\x81 ", "1234567.8",
                                 "CONSOLE.txt", "lpt\xC2\xB3x"}) {
    for (const std::size_t maxBytes : {1, 2, 3, 4, 5, 8, 255}) inputs.emplace_back(name, maxBytes);
  }
  std::mt19937 random(20261218);
  // Refused and control characters, dots, spaces, valid sequences, and bytes
  // that begin none, begin one that is cut short, or are undefined in Windows-1252.
  const std::string alphabet = std::string("aZ09 ._-/\\:*?\"<>|\x01\x1F\x7F") + '\0' +
                               "\x80\x9D\xA0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\xC0";
  for (int i = 0; i < 4000; ++i) {
    std::string name;
    const std::size_t length = random() % 40;
    for (std::size_t k = 0; k < length; ++k) name.push_back(alphabet[random() % alphabet.size()]);
    inputs.emplace_back(name, 1 + random() % 24);
  }
  for (const auto& [name, maxBytes] : inputs) {
    const std::string safe = SafePathComponent(name, maxBytes);
    SCOPED_TRACE(testing::Message() << '"' << name << "\" within " << maxBytes << " gave \"" << safe << '"');
    EXPECT_FALSE(safe.empty());
    EXPECT_LE(safe.size(), maxBytes);
    EXPECT_NE(safe, ".");
    EXPECT_NE(safe, "..");
    EXPECT_TRUE(IsValidUtf8(safe));
    for (const char c : safe) {
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != '/' && c != '\\') << int(c);
    }
    EXPECT_NE(safe.back(), '.');
    EXPECT_NE(safe.back(), ' ');
    EXPECT_FALSE(IsWindowsDevice(safe));
    EXPECT_EQ(SafePathComponent(safe, maxBytes), safe) << "a safe name is left as it is";
  }
}

struct TNumberedCase {
  std::string Name;
  unsigned N;
  std::string Numbered;
};

TEST(NumberedNameTest, InsertsTheNumberBeforeTheExtensionWithin255Bytes) {
  const std::vector<TNumberedCase> cases{
      {"photo.jpg", 2, "photo (2).jpg"},
      {"README", 3, "README (3)"},
      {".hidden", 2, ".hidden (2)"},
      {"archive.tar.gz", 10, "archive.tar (10).gz"},
      {"x.jpg", 4294967295U, "x (4294967295).jpg"},
      {"_", 2, "_ (2)"},
      {Repeat("a", 251) + ".jpg", 2, Repeat("a", 247) + " (2).jpg"},
      {Repeat("é", 125) + ".jpg", 12, Repeat("é", 123) + " (12).jpg"},
      {Repeat("€", 85), 7, Repeat("€", 83) + " (7)"},
      // An extension that leaves the stem no room is cut with it.
      {"a." + Repeat("b", 250), 2, "a." + Repeat("b", 249) + " (2)"},
  };
  for (const TNumberedCase& c : cases) {
    EXPECT_EQ(NumberedName(c.Name, c.N), c.Numbered) << '"' << c.Name << "\" " << c.N;
  }
}

TEST(NumberedNameTest, NumberedSafeNamesStaySafe) {
  const std::vector<std::string> names{Repeat("a", 255),
                                       Repeat("\xF0\x9F\x98\x80", 63),
                                       "x." + Repeat("é", 126),
                                       Repeat("é", 120) + "." + Repeat("\xF0\x9F\x98\x80", 3),
                                       "_CON.txt",
                                       "e.",
                                       "COM1x.txt"};
  for (const std::string& name : names) {
    const std::string safe = SafePathComponent(name);
    for (const unsigned n : {2U, 99U, 4294967295U}) {
      const std::string numbered = NumberedName(safe, n);
      SCOPED_TRACE(testing::Message() << '"' << safe << "\" " << n << " gave \"" << numbered << '"');
      EXPECT_LE(numbered.size(), 255U);
      EXPECT_FALSE(IsWindowsDevice(numbered));
      EXPECT_NE(numbered, safe);
      EXPECT_NE(numbered.find(" (" + std::to_string(n) + ")"), std::string::npos);
      EXPECT_EQ(SafePathComponent(numbered), numbered);
    }
  }
}

}  // namespace
}  // namespace salvora
