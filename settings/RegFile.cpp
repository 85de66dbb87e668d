// SPDX-License-Identifier: GPL-3.0-or-later
// Registry-export text (REGEDIT4): reading and writing.
#include "settings/RegFile.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace salvora {

namespace {

// Converts between registry-export text and a list of keys with their values. ParseRegFile()
// splits the text into lines, joins continued hex lists and passes the data of value lines to
// ParseData(), counting what it cannot use in SkippedLines instead of giving up. FormatRegFile()
// goes the other way through FormatValue(), which picks the quoted, dword or hex form by type and
// content. Key paths and value names are matched without regard to ASCII case, so a repeated key
// or value updates the earlier entry.
constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::size_t kWrapColumn = 76;  // hex lists go on to the next line beyond this

// Changes A to Z only and ignores the locale, so bytes of non-ASCII characters have to match
// exactly.
char LowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && RegNamesEqual(text.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// A hex number of 1 to 8 digits and nothing else.
std::optional<std::uint32_t> ParseHex32(std::string_view text) noexcept {
  // Eight digits fill 32 bits, so the limit keeps the shift below from pushing digits out.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t number = 0;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    // Each digit moves the earlier ones up by four bits: "1f" gives 1, then 1 * 16 + 15 = 31.
    number = (number << 4) | static_cast<std::uint32_t>(digit);
  }
  return number;
}

/// "xx,xx,..." with blanks anywhere between the bytes; empty is no bytes.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  text = Trim(text);
  if (text.empty()) return bytes;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item =
        Trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // "01,02," is accepted because lists may end in a comma, while "01,,02" and "," are refused.
    if (item.empty()) {
      // Only a comma at the very end may leave an empty item.
      if (comma != std::string_view::npos || start == 0) return std::nullopt;
      break;
    }
    // A single digit is a whole byte, so "1" reads as 01.
    if (item.size() > 2) return std::nullopt;
    const std::optional<std::uint32_t> byte = ParseHex32(item);
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*byte));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return bytes;
}

/// A quoted text at the start of `text` with \\ and \" (and \ before any other
/// character) unescaped; `rest` is what follows the closing quote.
std::optional<std::string> ParseQuoted(std::string_view text, std::string_view& rest) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      // A backslash as the last character has nothing to escape, and the closing quote is missing
      // as well.
      if (i + 1 >= text.size()) return std::nullopt;
      out += text[++i];
    } else if (c == '"') {
      rest = text.substr(i + 1);
      return out;
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

// Escapes the two characters that ParseQuoted() treats specially, so C:\a is written as "C:\\a".
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

/// True when a REG_SZ's data can be written as quoted text and read back
/// as the same bytes: one terminating zero, no other zero, no line break.
bool FitsQuotedForm(const std::vector<std::uint8_t>& data) noexcept {
  // The empty case is refused first, which keeps back() and end() - 1 valid and lets FormatValue()
  // subtract the terminator from the size.
  if (data.empty() || data.back() != 0) return false;
  return std::none_of(data.begin(), data.end() - 1,
                      [](std::uint8_t b) { return b == 0 || b == '\n' || b == '\r'; });
}

// Adds the bytes to `line`, which already holds the name and type tag. Full lines move to `out`
// with a closing backslash, and the last one stays in `line` for the caller to add.
void AppendHexList(std::string& line, std::string& out, const std::vector<std::uint8_t>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::string item;
    item += kDigits[data[i] >> 4];
    item += kDigits[data[i] & 0x0F];
    const bool last = i + 1 == data.size();
    if (!last) item += ',';
    // A continuation line holds two blanks and 24 items of three characters, 74 in all; another
    // would make 77 and starts a new line. The last byte never wraps, so it may run past the
    // column.
    if (line.size() + item.size() > kWrapColumn && !last) {
      out += line;
      out += "\\\n";
      line = "  ";
    }
    line += item;
  }
}

std::string TypeTag(TRegType type) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (type == TRegType::Binary) return "hex:";
  auto number = static_cast<std::uint32_t>(type);
  std::string digits;
  // Builds the hex digits from the lowest up, so 16 becomes "hex(10):". The loop runs at least
  // once, which gives type 0 its digit.
  do {
    digits.insert(digits.begin(), kDigits[number & 0x0F]);
    number >>= 4;
  } while (number != 0);
  return "hex(" + digits + "):";
}

std::string FormatValue(const TRegFileValue& entry) {
  // An empty name stands for the key's default value, which the format writes as an unquoted @.
  std::string line = entry.Name.empty() ? std::string("@") : Quote(entry.Name);
  line += '=';
  const TRegValue& value = entry.Value;
  // The quoted form leaves out the terminating zero and ParseData() adds it back. String data that
  // does not fit this form goes out as a typed hex list, which keeps every byte.
  if (value.Type == TRegType::String && FitsQuotedForm(value.Data)) {
    line += Quote(std::string_view(reinterpret_cast<const char*>(value.Data.data()), value.Data.size() - 1));
    return line + '\n';
  }
  if (value.Type == TRegType::Dword && value.Data.size() == 4) {
    static constexpr char kDigits[] = "0123456789abcdef";
    line += "dword:";
    // The data is little-endian but the text begins with the highest digit, so the bytes are taken
    // backwards: 1f 00 00 00 becomes dword:0000001f. Dwords that are not four bytes long fall
    // through to the hex form.
    for (int i = 3; i >= 0; --i) {
      const std::uint8_t byte = value.Data[static_cast<std::size_t>(i)];
      line += kDigits[byte >> 4];
      line += kDigits[byte & 0x0F];
    }
    return line + '\n';
  }
  line += TypeTag(value.Type);
  std::string out;
  AppendHexList(line, out, value.Data);
  out += line;
  out += '\n';
  return out;
}

/// The data of a value line, after its "=". Nullopt when it is not understood
/// or is a deletion ("-").
std::optional<TRegValue> ParseData(std::string_view data) {
  data = Trim(data);
  TRegValue value;
  if (!data.empty() && data.front() == '"') {
    std::string_view rest;
    const std::optional<std::string> text = ParseQuoted(data, rest);
    // Text after the closing quote makes the whole value invalid.
    if (!text || !Trim(rest).empty()) return std::nullopt;
    value.Type = TRegType::String;
    value.Data.assign(text->begin(), text->end());
    value.Data.push_back(0);
    return value;
  }
  if (StartsWithNoCase(data, "dword:")) {
    const std::optional<std::uint32_t> number = ParseHex32(Trim(data.substr(6)));
    if (!number) return std::nullopt;
    value.Type = TRegType::Dword;
    // Stores the lowest byte first, the order FormatValue() expects.
    for (int shift = 0; shift < 32; shift += 8) value.Data.push_back(static_cast<std::uint8_t>(*number >> shift));
    return value;
  }
  if (StartsWithNoCase(data, "hex:")) {
    value.Type = TRegType::Binary;
    data.remove_prefix(4);
  } else if (StartsWithNoCase(data, "hex(")) {
    const std::size_t close = data.find("):");
    if (close == std::string_view::npos) return std::nullopt;
    // The type number is hexadecimal: for "hex(7):" close is 5, so one digit is read and seven
    // characters are removed below.
    const std::optional<std::uint32_t> type = ParseHex32(Trim(data.substr(4, close - 4)));
    if (!type) return std::nullopt;
    value.Type = static_cast<TRegType>(*type);
    data.remove_prefix(close + 2);
  } else {
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> bytes = ParseHexBytes(data);
  if (!bytes) return std::nullopt;
  value.Data = std::move(*bytes);
  return value;
}

/// Splits the text into lines at LF, dropping a CR before it.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // With <=, text that ends in LF yields a last empty line, and empty text yields one empty line.
  // The views point into `text`, which must outlive them.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

bool RegNamesEqual(std::string_view a, std::string_view b) noexcept {
  // The sizes are compared first because std::equal() takes its length from `a` and would read
  // past a shorter `b`.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

const TRegFileValue* TRegFileKey::FindValue(std::string_view name) const noexcept {
  for (const TRegFileValue& value : Values) {
    if (RegNamesEqual(value.Name, name)) return &value;
  }
  return nullptr;
}

void TRegFileKey::SetValue(std::string_view name, TRegValue value) {
  for (TRegFileValue& existing : Values) {
    if (RegNamesEqual(existing.Name, name)) {
      // The name keeps the spelling and position it was first stored with.
      existing.Value = std::move(value);
      return;
    }
  }
  Values.push_back(TRegFileValue{std::string(name), std::move(value)});
}

TRegFileKey* TRegFile::FindKey(std::string_view path) noexcept {
  for (TRegFileKey& key : Keys) {
    if (RegNamesEqual(key.Path, path)) return &key;
  }
  return nullptr;
}

const TRegFileKey* TRegFile::FindKey(std::string_view path) const noexcept {
  for (const TRegFileKey& key : Keys) {
    if (RegNamesEqual(key.Path, path)) return &key;
  }
  return nullptr;
}

// Returns the existing key when the path differs only in ASCII case, so each path added here has
// one entry. Adding another key may move the entries, so do not hold on to the reference.
TRegFileKey& TRegFile::AddKey(std::string_view path) {
  if (TRegFileKey* key = FindKey(path)) return *key;
  Keys.push_back(TRegFileKey{std::string(path), {}});
  return Keys.back();
}

TRegFileParse ParseRegFile(std::string_view text) {
  TRegFileParse result;
  // Skips a UTF-8 byte order mark, which would otherwise keep the header from matching.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::vector<std::string_view> lines = SplitLines(text);

  std::size_t i = 0;
  while (i < lines.size() && Trim(lines[i]).empty()) ++i;
  // The header must match exactly, case included. Without it the result goes back with no keys and
  // Recognised not set here.
  if (i == lines.size() || Trim(lines[i]) != kHeader) return result;
  result.Recognised = true;
  ++i;

  // The key that value lines go to; null before the first key line and after a skipped one. It is
  // set anew at each key line, so it does not outlast a growing key list.
  TRegFileKey* key = nullptr;
  for (; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i]);
    if (line.empty()) continue;
    if (line.front() == '[') {
      // The '-' is tested before the path is trimmed, so "[-a]" is a deletion while "[ -a]" is a
      // key named "-a". The size test comes before line[1] is read.
      if (line.back() != ']' || line.size() < 3 || line[1] == '-') {
        // A deletion or a broken key line: its values go nowhere.
        ++result.SkippedLines;
        key = nullptr;
        continue;
      }
      key = &result.File.AddKey(Trim(line.substr(1, line.size() - 2)));
      continue;
    }

    // A value line: its name, "=", its data.
    std::string name;
    std::string_view rest;
    if (line.front() == '@') {
      // The name stays empty, which marks the default value.
      rest = line.substr(1);
    } else {
      const std::optional<std::string> quoted = ParseQuoted(line, rest);
      if (!quoted) {
        ++result.SkippedLines;  // comments (";") included
        continue;
      }
      name = *quoted;
    }
    rest = Trim(rest);
    if (key == nullptr || rest.empty() || rest.front() != '=') {
      ++result.SkippedLines;
      continue;
    }
    std::string data(Trim(rest.substr(1)));
    // A hex list goes on over the following lines while a line ends in "".
    if (StartsWithNoCase(data, "hex")) {
      // Moving `i` on consumes the joined lines, so the outer loop does not read them as values.
      // On the last line of the text the backslash stays, and ParseData() then refuses the value.
      while (!data.empty() && data.back() == '\\' && i + 1 < lines.size()) {
        data.pop_back();
        data += Trim(lines[++i]);
      }
    }
    std::optional<TRegValue> value = ParseData(data);
    if (!value) {
      ++result.SkippedLines;
      continue;
    }
    // When a name occurs twice under a key, the later data wins.
    key->SetValue(name, std::move(*value));
  }
  return result;
}

// Writes keys and values in their stored order with LF line ends and a blank line after each key.
std::string FormatRegFile(const TRegFile& file) {
  std::string out(kHeader);
  out += "\n\n";
  for (const TRegFileKey& key : file.Keys) {
    out += '[';
    // The reader takes "[]" for a broken line and "[-" for a deletion, but
    // trims the path: a blank keeps an empty path, or one that begins with
    // '-', a key.
    if (key.Path.empty() || key.Path.front() == '-') out += ' ';
    out += key.Path;
    out += "]\n";
    for (const TRegFileValue& value : key.Values) out += FormatValue(value);
    out += '\n';
  }
  return out;
}

}  // namespace salvora
