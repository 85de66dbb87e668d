// SPDX-License-Identifier: GPL-3.0-or-later
// The user's folders on freedesktop systems: configuration home and the XDG
// user directories (Documents, Pictures...), found as xdg-user-dir finds them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace salvora::posix {

/// $HOME, else the home folder of the user's password entry; empty when neither is known.
[[nodiscard]] std::string HomeFolder();

/// $XDG_CONFIG_HOME when it is an absolute path, else HomeFolder() + "/.config";
/// empty when no home folder is known.
[[nodiscard]] std::string ConfigHome();

/// The folder that the text of a user-dirs.dirs file gives for `name`
/// ("DOCUMENTS" for the line XDG_DOCUMENTS_DIR="$HOME/Documents"). The value
/// must be quoted and either absolute or begin with "$HOME" (then replaced by
/// `home`); backslash escapes are taken literally. The last line for the name
/// wins. Nullopt when no usable line names it.
[[nodiscard]] std::optional<std::string> ParseUserDirsEntry(std::string_view fileText, std::string_view name,
                                                            std::string_view home);

/// The XDG user directory `name`: the entry of ConfigHome()/user-dirs.dirs,
/// else HomeFolder() + "/" + `fallbackLeaf`; empty when no home is known.
[[nodiscard]] std::string XdgUserDir(std::string_view name, std::string_view fallbackLeaf);

/// Where the settings file lives: ConfigHome() + "/Salvora/settings.reg";
/// empty when no home folder is known.
[[nodiscard]] std::string SettingsFilePath();

}  // namespace salvora::posix
