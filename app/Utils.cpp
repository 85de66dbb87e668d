// SPDX-License-Identifier: GPL-3.0-or-later
// Environment services: the parts that are the same on every platform.
#include "app/Utils.h"

#include <algorithm>
#include <array>
#include <utility>

namespace salvora {

// Holds the process-wide state of the environment services and does the text work that needs no
// platform call. SetVersionGlobals fills the version strings, the caption builders read them and
// ReleaseVersionInfo empties them, so captions must be built between those two. Icon names come in
// two steps: a file name gives a MIME type from the table, and the type gives an exact and a
// generic icon name. The globals are plain variables without a lock, so one thread must not change
// them while another uses them.
std::string FileDescription;
std::string FileVersion;
std::string ProductName;
std::string ProductVersion;
std::string BuildNumber;

namespace {

TMessageBoxHandler g_MessageBoxHandler;
std::string g_HelpFile;  // empty: GetExeDir() + DefaultHelpFileName()
std::string g_OpenerProgram = "xdg-open";

// Folds A to Z whatever the locale; other bytes, such as those of UTF-8 letters, pass unchanged.
char LowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Extensions are written without the dot and in lower case, because the lookup folds the file's
// extension and then compares byte for byte.
struct TMimeRow {
  std::string_view Extension;
  std::string_view MimeType;
};

// Extensions of the kinds of files the catalogue recovers, and a few more.
constexpr std::array kMimeTable{
    TMimeRow{"jpg", "image/jpeg"},        TMimeRow{"jpeg", "image/jpeg"},
    TMimeRow{"jpe", "image/jpeg"},        TMimeRow{"png", "image/png"},
    TMimeRow{"gif", "image/gif"},         TMimeRow{"bmp", "image/bmp"},
    TMimeRow{"psd", "image/vnd.adobe.photoshop"},
    TMimeRow{"webp", "image/webp"},       TMimeRow{"heic", "image/heic"},
    TMimeRow{"avif", "image/avif"},       TMimeRow{"jp2", "image/jp2"},
    TMimeRow{"tif", "image/tiff"},        TMimeRow{"tiff", "image/tiff"},
    TMimeRow{"cr2", "image/x-canon-cr2"}, TMimeRow{"cr3", "image/x-canon-cr3"},
    TMimeRow{"crw", "image/x-canon-crw"}, TMimeRow{"nef", "image/x-nikon-nef"},
    TMimeRow{"orf", "image/x-olympus-orf"},
    TMimeRow{"rw2", "image/x-panasonic-rw2"},
    TMimeRow{"raf", "image/x-fuji-raf"},  TMimeRow{"mp3", "audio/mpeg"},
    TMimeRow{"wav", "audio/x-wav"},       TMimeRow{"flac", "audio/flac"},
    TMimeRow{"ogg", "audio/ogg"},         TMimeRow{"mid", "audio/midi"},
    TMimeRow{"midi", "audio/midi"},       TMimeRow{"aif", "audio/x-aiff"},
    TMimeRow{"aiff", "audio/x-aiff"},     TMimeRow{"m4a", "audio/mp4"},
    TMimeRow{"wma", "audio/x-ms-wma"},    TMimeRow{"avi", "video/x-msvideo"},
    TMimeRow{"mov", "video/quicktime"},   TMimeRow{"3gp", "video/3gpp"},
    TMimeRow{"webm", "video/webm"},       TMimeRow{"asf", "video/x-ms-asf"},
    TMimeRow{"wmv", "video/x-ms-wmv"},    TMimeRow{"mpg", "video/mpeg"},
    TMimeRow{"mpeg", "video/mpeg"},       TMimeRow{"mp4", "video/mp4"},
    TMimeRow{"mkv", "video/x-matroska"},  TMimeRow{"pdf", "application/pdf"},
    TMimeRow{"rtf", "application/rtf"},   TMimeRow{"doc", "application/msword"},
    TMimeRow{"xls", "application/vnd.ms-excel"},
    TMimeRow{"ppt", "application/vnd.ms-powerpoint"},
    TMimeRow{"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    TMimeRow{"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    TMimeRow{"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    TMimeRow{"odt", "application/vnd.oasis.opendocument.text"},
    TMimeRow{"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    TMimeRow{"odp", "application/vnd.oasis.opendocument.presentation"},
    TMimeRow{"epub", "application/epub+zip"},
    TMimeRow{"ps", "application/postscript"},
    TMimeRow{"sqlite", "application/vnd.sqlite3"},
    TMimeRow{"rar", "application/vnd.rar"},
    TMimeRow{"7z", "application/x-7z-compressed"},
    TMimeRow{"gz", "application/gzip"},   TMimeRow{"bz2", "application/x-bzip2"},
    TMimeRow{"xz", "application/x-xz"},   TMimeRow{"zip", "application/zip"},
    TMimeRow{"elf", "application/x-executable"},
    TMimeRow{"exe", "application/x-ms-dos-executable"},
    TMimeRow{"txt", "text/plain"},        TMimeRow{"htm", "text/html"},
    TMimeRow{"html", "text/html"},        TMimeRow{"xml", "application/xml"},
};

/// The generic icon of a MIME type, as the shared MIME database names them.
std::string GenericIconOf(std::string_view mimeType) {
  // Without a slash, find gives npos and substr takes the whole text; an empty type therefore
  // matches nothing and reaches the last return.
  const std::string_view media = mimeType.substr(0, mimeType.find('/'));
  if (media == "image") return "image-x-generic";
  if (media == "audio") return "audio-x-generic";
  if (media == "video") return "video-x-generic";
  if (mimeType == "application/pdf" || mimeType == "application/rtf" || mimeType == "application/msword" ||
      mimeType == "application/postscript" || mimeType == "application/epub+zip" ||
      mimeType.find("opendocument.text") != std::string_view::npos ||
      mimeType.find("wordprocessingml") != std::string_view::npos) {
    return "x-office-document";
  }
  // The word "spreadsheet" occurs in both the xlsx and the ods type; the xls type lacks it and is
  // compared in full. Presentations below work the same way.
  if (mimeType.find("spreadsheet") != std::string_view::npos || mimeType == "application/vnd.ms-excel") {
    return "x-office-spreadsheet";
  }
  if (mimeType.find("presentation") != std::string_view::npos || mimeType == "application/vnd.ms-powerpoint") {
    return "x-office-presentation";
  }
  if (mimeType == "application/zip" || mimeType == "application/gzip" || mimeType == "application/vnd.rar" ||
      mimeType == "application/x-7z-compressed" || mimeType == "application/x-bzip2" ||
      mimeType == "application/x-xz") {
    return "package-x-generic";
  }
  if (mimeType == "application/x-executable" || mimeType == "application/x-ms-dos-executable") {
    return "application-x-executable";
  }
  // Types without a group of their own end here, such as text/plain, application/xml and
  // application/vnd.sqlite3.
  return "text-x-generic";
}

}  // namespace

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
  // Handing back the old handler lets a caller install one for a while and then restore it.
  return std::exchange(g_MessageBoxHandler, std::move(handler));
}

void ShowMessageBox(const TMessageBox& message) noexcept {
  try {
    if (g_MessageBoxHandler) g_MessageBoxHandler(message);
  } catch (...) {
    // A handler that fails shows nothing more.
  }
}

std::string DirectoryOf(std::string_view path, bool backslashIsSeparator) {
  const std::size_t slash = path.find_last_of(backslashIsSeparator ? std::string_view("/\\") : "/");
  // The separator is kept, so a file name can be appended directly: "/usr/bin/tool" gives
  // "/usr/bin/".
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string BaseNameOf(std::string_view path, bool backslashIsSeparator) {
  const std::size_t slash = path.find_last_of(backslashIsSeparator ? std::string_view("/\\") : "/");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Searched in the name alone, so a dot in a folder does not count: "/opt/v1.2/tool" gives
  // "tool". A name whose single dot comes first, such as ".profile", gives an empty text.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

int PosFrom(std::string_view sub, std::string_view s, int start) noexcept {
  if (sub.empty() || s.empty() || start < 1) return 0;
  // Signed lengths let the difference below go negative when `sub` is longer than `s`; unsigned
  // ones would wrap to a huge limit.
  const auto length = static_cast<long long>(s.size());
  const auto subLength = static_cast<long long>(sub.size());
  // The last place where a match can begin is length - subLength + 1: "de" in "abcde" can begin no
  // later than 5 - 2 + 1 = 4.
  if (start > length - subLength + 1) return 0;
  for (long long position = start; position <= length - subLength + 1; ++position) {
    if (s.compare(static_cast<std::size_t>(position - 1), sub.size(), sub) == 0) return static_cast<int>(position);
  }
  return 0;
}

int PosNth(std::string_view s, std::string_view sub, int n) noexcept {
  int position = PosFrom(sub, s, 1);
  for (int found = 2; found <= n; ++found) {
    // Going on one byte after the last hit lets matches overlap: "aa" in "aaaa" is found at 1, 2
    // and 3. If the first search gave 0, this one starts at 1 again, finds nothing and ends the
    // loop.
    position = PosFrom(sub, s, position + 1);
    if (position == 0) return 0;
  }
  return position;
}

std::string BuildNumberOf(std::string_view fileVersion) {
  // With fewer than three dots PosNth gives 0, so the whole text is taken.
  const int dot = PosNth(fileVersion, ".", 3);
  return std::string(fileVersion.substr(static_cast<std::size_t>(dot)));
}

void SetVersionGlobals(const TVersionStrings& strings) {
  FileDescription = strings.FileDescription;
  FileVersion = strings.FileVersion;
  ProductName = strings.ProductName;
  ProductVersion = strings.ProductVersion;
  BuildNumber = BuildNumberOf(FileVersion);
}

void ReleaseVersionInfo() noexcept {
  // Moving in a fresh empty string allocates nothing, which suits the noexcept.
  FileDescription = std::string();
  FileVersion = std::string();
  ProductName = std::string();
  ProductVersion = std::string();
  BuildNumber = std::string();
}

std::string VersionCaption() { return ProductName + " v. " + ProductVersion; }

std::string VersionWithBuild() { return ProductVersion + " (Build: " + BuildNumber + ")"; }

std::string ExplorerParameters(const std::string& folder) { return "\"" + folder + "\""; }

std::string MissingFolderText(std::string_view folder) {
  return "The folder \"" + std::string(folder) + "\" does not exist.";
}

std::string ExecuteFileErrorText(std::string_view fileName) {
  constexpr std::string_view kFormat = "Unable to execute external program \"%s\".";
  // The place is found at compile time and the name is inserted as plain text, so a percent sign
  // in a file name has no special meaning.
  constexpr std::size_t kAt = kFormat.find("%s");
  std::string text(kFormat.substr(0, kAt));
  text += fileName;
  text += kFormat.substr(kAt + 2);
  return text;
}

std::vector<std::string> SplitParameters(std::string_view parameters) {
  std::vector<std::string> arguments;
  std::string current;
  // Tells an empty argument written as "" from no argument at all: a "b c" "" gives three
  // arguments, the last one empty, while extra blanks add none.
  bool inArgument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const char c = parameters[i];
    if (c == '\\') {
      std::size_t slashes = 0;
      while (i < parameters.size() && parameters[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < parameters.size() && parameters[i] == '"') {
        // Before a quote, each pair of backslashes gives one, and an odd one left over makes the
        // quote literal. Three backslashes and a quote give one backslash and a quote character;
        // two give one backslash, and the quote opens or closes a group.
        current.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          current += '"';
        } else {
          quoted = !quoted;
        }
      } else {
        // Backslashes with no quote after them are ordinary characters, so C:\dir comes through
        // unchanged.
        current.append(slashes, '\\');
        // The inner loop stopped one past the run; stepping back lets the outer loop's increment
        // land on that character instead of skipping it.
        --i;
      }
      inArgument = true;
    } else if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) arguments.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is emptied before the next argument.
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  // The end of the text also closes an open quote, so the last argument is kept without its
  // closing mark.
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

std::string MimeTypeOfFileName(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  // Whatever follows the last dot is looked up, so "*.JPG" becomes "jpg" and is found, while a
  // name ending in a dot gives an empty extension that no row holds.
  std::string extension(fileName.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(), LowerAscii);
  for (const TMimeRow& row : kMimeTable) {
    if (row.Extension == extension) return std::string(row.MimeType);
  }
  return {};
}

TFileTypeIcon IconOfMimeType(std::string_view mimeType) {
  TFileTypeIcon icon;
  icon.GenericName = GenericIconOf(mimeType);
  // An empty type has no exact name to build, so the generic name stands in for both.
  if (mimeType.empty()) {
    icon.Name = icon.GenericName;
    return icon;
  }
  icon.Name = std::string(mimeType);
  std::replace(icon.Name.begin(), icon.Name.end(), '/', '-');
  return icon;
}

// The default is worked out at each call, so setting an empty path brings it back.
std::string HelpFile() { return g_HelpFile.empty() ? GetExeDir() + DefaultHelpFileName() : g_HelpFile; }

void SetHelpFile(std::string path) { g_HelpFile = std::move(path); }

std::string OpenerProgram() { return g_OpenerProgram; }

std::string SetOpenerProgram(std::string program) { return std::exchange(g_OpenerProgram, std::move(program)); }

}  // namespace salvora
