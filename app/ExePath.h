// SPDX-License-Identifier: GPL-3.0-or-later
// Where the running program lives: its catalogue and help file lie beside it.
#pragma once

#include <string>

namespace salvora {

/// The full path of the running executable as the system reports it; empty
/// when it cannot be found out.
[[nodiscard]] std::string GetExePath();

/// The folder of GetExePath() with a trailing separator ("/" on POSIX); empty
/// when the path is unknown.
[[nodiscard]] std::string GetExeDir();

}  // namespace salvora
