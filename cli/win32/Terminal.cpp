// SPDX-License-Identifier: GPL-3.0-or-later
// What salvora-cli needs of the Windows console: Ctrl-C, terminal tests, drive help.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <io.h>

#include <csignal>
#include <cstdio>

#include "cli/Terminal.h"

namespace salvora::cli {

namespace {

volatile LONG g_StopSignal = 0;

// The first request only asks the run to stop; a later one is left to the
// system, which ends the program.
BOOL WINAPI OnConsoleControl(DWORD event) {
  const LONG signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
  return InterlockedCompareExchange(&g_StopSignal, signal, 0) == 0 ? TRUE : FALSE;
}

}  // namespace

void InstallStopHandlers() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

// Windows has no SIGPIPE: a write to a closed pipe fails with an error already.
void IgnoreBrokenPipe() noexcept {}

int StopSignal() noexcept { return static_cast<int>(g_StopSignal); }

bool StdinIsTerminal() noexcept { return _isatty(_fileno(stdin)) != 0; }
bool StderrIsTerminal() noexcept { return _isatty(_fileno(stderr)) != 0; }

const char* DrivesHelp() noexcept {
  return "Drives: the system's own drive letters (C:, D: ...), read as raw volumes.\n"
         "Disk images and physical disks named with --drive L=PATH (an image file or\n"
         "\\\\.\\PhysicalDriveN) take their letters in front of them. Nothing is written\n"
         "to any drive: Access shows the volume's read-only flag.\n\n";
}

}  // namespace salvora::cli
