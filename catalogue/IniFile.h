// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's INI file as an in-memory document: read once, read and write keys, save once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace salvora {

/// How TIniFile::LoadFromFile found its file.
enum class TIniLoad {
  Loaded,      // the document holds the file's text
  Missing,     // no such file: the document is empty
  Unreadable,  // the path exists but cannot be read (a folder, no access): the document is empty
};

/// An INI text held line by line, with the same rules on every operating system:
///  - A section header is a line whose text, without blanks (spaces and tabs)
///    around it, begins with "[" and holds a "]" after it; its name is the text
///    between the "[" and the last "]", without blanks around it.
///  - An entry is a line inside a section that holds "="; its key is the text
///    before the first "=", without blanks around it. A line without "=" is no
///    key; lines before the first section header belong to no section.
///  - Section names and keys compare without regard to case (ASCII letters).
///    A name given to ReadRaw, ReadString or WriteString is taken as a line
///    holds it (IniLineText): a line break in it stands for a space.
///  - Where a section, or a key inside its section, appears twice, the first one
///    counts, for reading and for writing; the later one is never looked at.
///  - Lines end in CR LF, LF or a lone CR; every line keeps its own ending, and
///    lines the writer adds end in CR LF. A UTF-8 byte order mark at the very
///    start is kept and is not part of the first line.
/// Every line that no write touches stays byte for byte as it was read.
class TIniFile {
 public:
  /// Replaces the document with the text of the file at `path`. Missing and
  /// Unreadable leave the document empty. Never throws for I/O failures.
  TIniLoad LoadFromFile(const std::string& path);
  /// Replaces the document with `text`.
  void LoadFromText(std::string_view text);
  /// The whole document as it would be saved.
  [[nodiscard]] std::string Text() const;

  /// Writes the document to `path` in one step: the whole text goes to a new
  /// file beside `path`, which then replaces `path` by a rename. True when
  /// `path` now holds Text(). False leaves `path` as it was (or absent) and no
  /// temporary file behind.
  [[nodiscard]] bool SaveToFile(const std::string& path) const;

  /// The value of `key` in `section`, read whole and without the blanks around
  /// it, but with any quotes kept; nullopt when the section or key is absent.
  [[nodiscard]] std::optional<std::string> ReadRaw(std::string_view section, std::string_view key) const;
  /// As ReadRaw, then one pair of enclosing quotes (both " or both ') removed;
  /// `defaultValue` when the section or key is absent.
  [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key,
                                       std::string_view defaultValue) const;

  /// Sets `key` in `section` to `value`: replaces the value in the key's line
  /// (the text up to and with the "=" stays), or adds "key=value" after the last
  /// entry of the section (right after its header when it has none, so blank
  /// lines that end the section stay behind the new key), or adds the section
  /// with the key at the end of the document, after one blank line unless the
  /// document is empty or already ends in a blank line. `value` is written as
  /// given, but for line breaks, which no line can hold: in `section`, `key`
  /// and `value` each CR LF, lone CR and lone LF is written as one space (see
  /// IniLineText), so a write never breaks a line in two or adds a line of its
  /// own. `key` must hold no "=" and must not begin, after blanks, with "[":
  /// the line would be read otherwise. To have ReadString give a value back, write
  /// QuoteIniValue(value).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

 private:
  enum class TKind { Other, Section, Entry };
  struct TLine {
    std::string Text;   // the line without its ending
    std::string End;    // "\r\n", "\n", "\r", or "" for a last line without one
    TKind Kind = TKind::Other;
    std::string Name;   // Section, Entry: the name, trimmed and lower-cased
    std::size_t Equals = 0;  // Entry: index of the first "=" in Text
  };

  [[nodiscard]] static TLine MakeLine(std::string text, std::string end);
  [[nodiscard]] std::size_t FindSection(const std::string& foldedName) const noexcept;
  [[nodiscard]] std::size_t SectionEnd(std::size_t header) const noexcept;
  [[nodiscard]] std::size_t FindEntry(std::size_t header, const std::string& foldedKey) const noexcept;

  std::string m_ByteOrderMark;  // "" or the three bytes EF BB BF
  std::vector<TLine> m_Lines;
};

/// `text` without one pair of enclosing quotes: removed only when it is at least
/// two characters long and begins and ends with the same quote, " or '.
[[nodiscard]] std::string_view RemoveQuotePair(std::string_view text) noexcept;

/// The form in which section names and keys are compared: `name` as a line
/// holds it (IniLineText), without blanks around it, ASCII letters in lower
/// case. Two names reach the same section, or the same key of a section,
/// exactly when these are equal.
[[nodiscard]] std::string IniNameKey(std::string_view name);

/// `text` as one line of the file holds it: each CR LF, lone CR and lone LF
/// becomes one space. Any other text comes back as it is.
[[nodiscard]] std::string IniLineText(std::string_view text);

/// What to write so that ReadString gives `value` back: IniLineText(value)
/// itself when reading that gives it back, and it between double quotes when
/// reading would change it, that is when it begins or ends with a blank, or
/// begins and ends with the same quote (" padded " gives "\" padded \"",
/// "\"\"" gives "\"\"\"\""). A value with a line break comes back with
/// each line break as one space.
[[nodiscard]] std::string QuoteIniValue(std::string_view value);

}  // namespace salvora
