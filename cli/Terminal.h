// SPDX-License-Identifier: GPL-3.0-or-later
// What salvora-cli needs of the system's console, one file per platform.
#pragma once

namespace salvora::cli {

/// Makes the console's stop requests (POSIX: SIGINT and SIGTERM) ask the run to
/// stop instead of ending the program. The first request only sets a flag; a
/// second one ends the program at once.
void InstallStopHandlers();
/// A closed standard output (a pipe whose reader left, `| head`) makes writes
/// fail with an error instead of ending the program, so that a run goes on.
void IgnoreBrokenPipe() noexcept;
/// The signal that requested a stop (SIGINT, SIGTERM ...), or 0.
[[nodiscard]] int StopSignal() noexcept;

/// Whether standard input, or standard error, is a terminal a person reads.
[[nodiscard]] bool StdinIsTerminal() noexcept;
[[nodiscard]] bool StderrIsTerminal() noexcept;

/// How this platform gives its drives their letters, for --help: a
/// paragraph of lines of at most 80 columns, ending in an empty line.
[[nodiscard]] const char* DrivesHelp() noexcept;

}  // namespace salvora::cli
