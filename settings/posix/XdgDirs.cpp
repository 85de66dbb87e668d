// SPDX-License-Identifier: GPL-3.0-or-later
// The user's folders on freedesktop systems.
#include "settings/posix/XdgDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace salvora::posix {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (!home.empty()) return home;
  // sysconf() answers -1 when the system sets no limit; the buffer is then 16384 bytes.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384U);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives status 0 with a null `found`, so both are tested.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    // pw_dir points into `buffer`; the returned string copies it before the buffer goes.
    return found->pw_dir;
  }
  return {};
}

std::string ConfigHome() {
  const std::string configured = Environment("XDG_CONFIG_HOME");
  if (!configured.empty() && configured.front() == '/') return configured;  // relative paths are ignored
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.config";
}

std::optional<std::string> ParseUserDirsEntry(std::string_view fileText, std::string_view name,
                                              std::string_view home) {
  const std::string variable = "XDG_" + std::string(name) + "_DIR";
  std::optional<std::string> result;
  std::size_t start = 0;
  while (start < fileText.size()) {
    std::size_t end = fileText.find('\n', start);
    if (end == std::string_view::npos) end = fileText.size();
    std::string_view line = TrimBlanks(fileText.substr(start, end - start));
    // Steps past the line before any `continue`, so a skipped line cannot be read again forever.
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    // This tests a prefix only; in XDG_DOCUMENTS_DIRX="/a" the X left over is not '=', and the
    // line is dropped below.
    if (line.substr(0, variable.size()) != variable) continue;
    line = TrimBlanks(line.substr(variable.size()));
    if (line.empty() || line.front() != '=') continue;
    line = TrimBlanks(line.substr(1));
    // The size test keeps a lone quote from passing as both the opening and the closing one.
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    line = line.substr(1, line.size() - 2);
    // Backslash escapes as the shell would read them inside double quotes.
    std::string value;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The backslash is dropped and the next character kept, so a\"b gives a"b; a backslash at
      // the very end stays.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    if (value.compare(0, 5, "$HOME") == 0) {
      const std::string tail = value.substr(5);
      // "$HOME" and "$HOME/x" pass, "$HOMEX/x" does not. A rejected line leaves an earlier result
      // standing.
      if (!tail.empty() && tail.front() != '/') continue;
      result = std::string(home) + tail;
    } else if (!value.empty() && value.front() == '/') {
      result = std::move(value);
    }
  }
  return result;
}

std::string XdgUserDir(std::string_view name, std::string_view fallbackLeaf) {
  const std::string home = HomeFolder();
  const std::string config = ConfigHome();
  if (!config.empty()) {
    std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
    if (file) {
      std::ostringstream text;
      text << file.rdbuf();
      if (std::optional<std::string> folder = ParseUserDirsEntry(text.str(), name, home)) return *folder;
    }
  }
  if (home.empty()) return {};
  return home + "/" + std::string(fallbackLeaf);
}

std::string SettingsFilePath() {
  const std::string config = ConfigHome();
  return config.empty() ? std::string() : config + "/Salvora/settings.reg";
}

}  // namespace salvora::posix
