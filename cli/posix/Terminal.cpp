// SPDX-License-Identifier: GPL-3.0-or-later
// What salvora-cli needs of a POSIX system: stop signals, terminal tests, drive help.
#include "cli/Terminal.h"

#include <unistd.h>

#include <csignal>

namespace salvora::cli {

namespace {

// Turns SIGINT and SIGTERM into a number the program can ask for, and tests whether standard input
// and error are terminals. The handler does nothing but store the signal in this variable, whose
// type C++ lets a handler write; StopSignal() reads it, and 0 means none has come.
volatile std::sig_atomic_t g_StopSignal = 0;

extern "C" void OnStopSignal(int signal) { g_StopSignal = signal; }

}  // namespace

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // The reset is per signal. SA_RESTART is left out, so a blocking read can return early with
  // EINTR.
  action.sa_flags = SA_RESETHAND;  // a second signal ends the program
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// With SIGPIPE ignored, writing to a closed pipe fails with EPIPE.
void IgnoreBrokenPipe() noexcept { std::signal(SIGPIPE, SIG_IGN); }

int StopSignal() noexcept { return static_cast<int>(g_StopSignal); }

bool StdinIsTerminal() noexcept { return ::isatty(STDIN_FILENO) != 0; }
bool StderrIsTerminal() noexcept { return ::isatty(STDERR_FILENO) != 0; }

const char* DrivesHelp() noexcept {
  return "Drives: disk images and devices named with --drive keep their letters; then\n"
         "come the block devices of /sys/class/block in natural order of their names\n"
         "(sda, sda1, sda2, sdb, sr0), at the free letters from C: upward. Devices with\n"
         "no sectors that can never take a medium (idle loop devices, unused RAM disks)\n"
         "are left out. Nothing is written to any drive: Access shows the device's\n"
         "read-only flag, or for an image file whether you may write it.\n\n";
}

}  // namespace salvora::cli
