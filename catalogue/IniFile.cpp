// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's INI reader and writer, the same on every operating system.
#include "catalogue/IniFile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace salvora {

namespace {

namespace fs = std::filesystem;

// Keeps an INI text as a list of lines, each classified once by MakeLine with its folded name and
// the position of its first "=". LoadFromText cuts the input into lines and endings, and Text
// joins the same pieces again, so lines that no write touches come out unchanged. Reads and writes
// take the same path: the caller's names are folded by IniNameKey, FindSection gives a header
// index, and FindEntry searches from there to SectionEnd. WriteString changes only the lines in
// memory; SaveToFile is the step that puts them on disk.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

[[nodiscard]] bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

[[nodiscard]] std::string_view TrimBlanks(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Only A to Z change, whatever the locale, so the bytes of UTF-8 letters outside ASCII pass
// through and compare exactly.
[[nodiscard]] std::string Fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// A name for the temporary file beside `target` that no file holds yet.
[[nodiscard]] fs::path TemporaryBeside(const fs::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (;;) {
    // Multiplying by an odd constant maps distinct counter values to distinct 64-bit products, so
    // two calls in this process that read the same tick still get different stamps.
    const std::uint64_t stamp = ticks ^ (++counter * 0x9E3779B97F4A7C15ULL);
    char suffix[17];
    // Highest four bits first: i = 15 writes bits 60 to 63 into suffix[0], and i = 0 writes the
    // lowest four into suffix[15].
    for (int i = 15; i >= 0; --i) suffix[15 - i] = "0123456789abcdef"[(stamp >> (4 * i)) & 0xF];
    suffix[16] = '\0';
    fs::path candidate = target;
    candidate += std::string(".") + suffix + ".tmp";
    std::error_code ec;
    // symlink_status does not follow links, so a link that points nowhere still counts as a taken
    // name. A failed query gives a status that exists() reports as false, so an error ends the
    // loop instead of repeating it.
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

}  // namespace

std::string_view RemoveQuotePair(std::string_view text) noexcept {
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::string IniLineText(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    // Stepping over the CR's partner makes the pair one space: "a\r\n\nb" becomes "a", two spaces,
    // "b".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    line += ' ';
  }
  return line;
}

// Breaks become blanks before trimming, so "Key\r\n" gives "key". The trimmed view points into a
// temporary that lives until Fold has copied it.
std::string IniNameKey(std::string_view name) { return Fold(TrimBlanks(IniLineText(name))); }

std::string QuoteIniValue(std::string_view value) {
  std::string line = IniLineText(value);
  const std::string_view text(line);
  // Trimming and unquoting can only shorten a text, so equal sizes prove that reading would change
  // nothing. A value already in quotes gets a second pair, since ReadString takes off just one.
  if (TrimBlanks(text).size() == text.size() && RemoveQuotePair(text).size() == text.size()) return line;
  // The insertion may move the string's buffer, so the view `text` must not be used from here on.
  line.insert(line.begin(), '"');
  line += '"';
  return line;
}

// The header test comes first, so "[a=b]" is a section, while "[a=b" has no closing bracket and
// falls through to become an entry.
TIniFile::TLine TIniFile::MakeLine(std::string text, std::string end) {
  TLine line;
  line.Text = std::move(text);
  line.End = std::move(end);
  const std::string_view trimmed = TrimBlanks(line.Text);
  if (!trimmed.empty() && trimmed.front() == '[') {
    // Searching from the back allows a "]" inside the name, and what follows the last one is
    // ignored: "[ Jpeg ] ; x" has it at index 7, and the six characters before it trim and fold to
    // "jpeg".
    const std::size_t close = trimmed.rfind(']');
    if (close != std::string_view::npos && close > 0) {
      line.Kind = TKind::Section;
      line.Name = Fold(TrimBlanks(trimmed.substr(1, close - 1)));
      return line;
    }
  }
  // The index counts from the start of the untrimmed text, so ReadRaw and WriteString can cut Text
  // with it directly: "  Ext = jpg" gives 6 and the name "ext". No comment sign is known here, so
  // "; a=1" is an entry named "; a".
  const std::size_t equals = line.Text.find('=');
  if (equals != std::string::npos) {
    line.Kind = TKind::Entry;
    line.Equals = equals;
    line.Name = Fold(TrimBlanks(std::string_view(line.Text).substr(0, equals)));
  }
  return line;
}

void TIniFile::LoadFromText(std::string_view text) {
  m_ByteOrderMark.clear();
  m_Lines.clear();
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    m_ByteOrderMark = kByteOrderMark;
    text.remove_prefix(kByteOrderMark.size());
  }
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    // The pair must be taken as one ending, or each CR LF would add an empty line. "a\r\n\rb"
    // gives three lines: "a" with CR LF, an empty one with CR, and "b" with no ending.
    const std::size_t endLength = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    m_Lines.push_back(MakeLine(std::string(text.substr(start, i - start)), std::string(text.substr(i, endLength))));
    i += endLength;
    start = i;
  }
  // A text that ends in a line break adds no empty last line. Only a last line without a break
  // gets an empty End, which WriteString must fill before it puts anything after it.
  if (start < text.size()) m_Lines.push_back(MakeLine(std::string(text.substr(start)), std::string()));
}

TIniLoad TIniFile::LoadFromFile(const std::string& path) {
  // Emptied first, so that each early return below leaves an empty document.
  LoadFromText({});
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Tested before `ec`, because a missing file may set the error code as well and would then be
  // reported as Unreadable.
  if (status.type() == fs::file_type::not_found) return TIniLoad::Missing;
  // On some platforms a folder opens as a stream without an error, so it is turned away before the
  // open.
  if (ec || fs::is_directory(status)) return TIniLoad::Unreadable;
  // Binary mode keeps CR LF as two bytes on Windows, so the line endings can be kept as they are.
  std::ifstream in(path, std::ios::binary);
  if (!in) return TIniLoad::Unreadable;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return TIniLoad::Unreadable;
  LoadFromText(text);
  return TIniLoad::Loaded;
}

std::string TIniFile::Text() const {
  std::size_t size = m_ByteOrderMark.size();
  for (const TLine& line : m_Lines) size += line.Text.size() + line.End.size();
  std::string text;
  text.reserve(size);
  text += m_ByteOrderMark;
  for (const TLine& line : m_Lines) {
    text += line.Text;
    text += line.End;
  }
  return text;
}

bool TIniFile::SaveToFile(const std::string& path) const {
  const fs::path target(path);
  // Being in the same folder as the target, the temporary file can replace it by a plain rename.
  const fs::path temporary = TemporaryBeside(target);
  std::error_code ec;
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out) {
      const std::string text = Text();
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      out.flush();
      written = static_cast<bool>(out);
      out.close();
      // Closing can still report a failed write, so the result is settled only after it. The
      // stream must also be closed before the rename, which Windows can refuse for an open file.
      written = written && !out.fail();
    }
  }
  if (written) {
    // The new file takes over the access rights of the one it replaces.
    const fs::file_status old = fs::status(target, ec);
    // A failure to copy the rights does not fail the save: the rename below sets `ec` afresh.
    if (!ec && fs::is_regular_file(old)) fs::permissions(temporary, old.permissions(), ec);
    fs::rename(temporary, target, ec);
    if (!ec) return true;
  }
  fs::remove(temporary, ec);
  return false;
}

// Compares exactly, so the name must already have gone through IniNameKey.
std::size_t TIniFile::FindSection(const std::string& foldedName) const noexcept {
  for (std::size_t i = 0; i < m_Lines.size(); ++i) {
    if (m_Lines[i].Kind == TKind::Section && m_Lines[i].Name == foldedName) return i;
  }
  return kNone;
}

std::size_t TIniFile::SectionEnd(std::size_t header) const noexcept {
  std::size_t i = header + 1;
  while (i < m_Lines.size() && m_Lines[i].Kind != TKind::Section) ++i;
  return i;
}

// `header` must be a real header index. kNone + 1 wraps to 0 and would search the lines before the
// first section, which is why callers test for kNone first.
std::size_t TIniFile::FindEntry(std::size_t header, const std::string& foldedKey) const noexcept {
  const std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (m_Lines[i].Kind == TKind::Entry && m_Lines[i].Name == foldedKey) return i;
  }
  return kNone;
}

std::optional<std::string> TIniFile::ReadRaw(std::string_view section, std::string_view key) const {
  const std::size_t header = FindSection(IniNameKey(section));
  if (header == kNone) return std::nullopt;
  const std::size_t entry = FindEntry(header, IniNameKey(key));
  if (entry == kNone) return std::nullopt;
  const TLine& line = m_Lines[entry];
  // Equals + 1 is at most the text's size, so "key=" yields an empty string. That differs from
  // nullopt: ReadString then returns "" and not the default.
  return std::string(TrimBlanks(std::string_view(line.Text).substr(line.Equals + 1)));
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  const std::optional<std::string> raw = ReadRaw(section, key);
  if (!raw) return std::string(defaultValue);
  return std::string(RemoveQuotePair(*raw));
}

void TIniFile::WriteString(std::string_view sectionText, std::string_view keyText, std::string_view valueText) {
  // Breaks are removed before MakeLine, which does not split its text; one left inside would turn
  // into a second line at the next load.
  const std::string section = IniLineText(sectionText);
  const std::string key = IniLineText(keyText);
  const std::string value = IniLineText(valueText);
  std::string entryText;
  entryText.reserve(key.size() + 1 + value.size());
  entryText.append(key).append("=").append(value);

  const std::size_t header = FindSection(IniNameKey(section));
  if (header == kNone) {
    // A new section at the end of the file, set off by one blank line.
    if (!m_Lines.empty()) {
      // Without an ending the old last line would run into the new text. Writing y=2 to section B
      // after "[A]\nx=1" gives "[A]\nx=1\r\n\r\n[B]\r\ny=2\r\n".
      if (m_Lines.back().End.empty()) m_Lines.back().End = kLineEnd;
      if (!TrimBlanks(m_Lines.back().Text).empty()) m_Lines.push_back(MakeLine({}, std::string(kLineEnd)));
    }
    std::string headerText;
    headerText.reserve(section.size() + 2);
    headerText.append("[").append(section).append("]");
    m_Lines.push_back(MakeLine(std::move(headerText), std::string(kLineEnd)));
    m_Lines.push_back(MakeLine(std::move(entryText), std::string(kLineEnd)));
    return;
  }

  const std::string foldedKey = IniNameKey(key);
  const std::size_t entry = FindEntry(header, foldedKey);
  if (entry != kNone) {
    TLine& line = m_Lines[entry];
    // Blanks after the "=" go with the old value: "Ext = jpg" set to "png" becomes "Ext =png".
    // Kind, Name and Equals depend only on the part that stays, so they need no update.
    line.Text.resize(line.Equals + 1);
    line.Text.append(value);
    return;
  }

  // After the section's last entry, so the blank lines and comments that close
  // the section (often a note on the next one) stay where they are.
  std::size_t insertAfter = header;
  const std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (m_Lines[i].Kind == TKind::Entry) insertAfter = i;
  }
  // Matters when the section's last entry, or its bare header, is the document's last line and has
  // no ending.
  if (m_Lines[insertAfter].End.empty()) m_Lines[insertAfter].End = kLineEnd;
  m_Lines.insert(m_Lines.begin() + static_cast<std::ptrdiff_t>(insertAfter + 1),
                 MakeLine(std::move(entryText), std::string(kLineEnd)));
}

}  // namespace salvora
