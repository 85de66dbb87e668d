// SPDX-License-Identifier: GPL-3.0-or-later
// Environment services on POSIX systems: /proc/self/exe, version strings
// built into the program, the desktop's opener (xdg-open) and freedesktop
// icon names.
#include "app/Utils.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "app/VersionInfo.h"

extern char** environ;

namespace salvora {

namespace {

// How long ExecuteFile waits for the opener to say whether it found an application.
constexpr std::chrono::milliseconds kOpenerWait{5000};
constexpr std::chrono::milliseconds kOpenerPoll{10};

/// Waits for `pid` in the background, so that it leaves no zombie behind.
void ReapLater(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

/// Starts `arguments[0]` (looked up on PATH when it holds no "/") with
/// `arguments`, never through a shell. False when it cannot be started.
bool Spawn(const std::vector<std::string>& arguments, pid_t& pid) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return false;
  sigset_t noSignals;
  sigemptyset(&noSignals);
  (void)::posix_spawnattr_setsigmask(&attributes, &noSignals);
  (void)::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const int error = ::posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  return error == 0;
}

/// Runs the opener on `target`. True when it ended with status 0, or is still
/// running when the wait is over (it then stays in charge of the application).
bool RunOpener(const std::string& target) {
  // A name that begins with "-" would read as an option of the opener.
  const std::string argument = (!target.empty() && target.front() == '-') ? "./" + target : target;
  pid_t pid = 0;
  if (!Spawn({OpenerProgram(), argument}, pid)) return false;
  const auto deadline = std::chrono::steady_clock::now() + kOpenerWait;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      ReapLater(pid);
      return true;
    }
    std::this_thread::sleep_for(kOpenerPoll);
  }
}

}  // namespace

std::string GetExePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (got < 0) return {};
    if (static_cast<std::size_t>(got) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(got));
    if (buffer.size() >= (1U << 20)) return {};
    buffer.resize(buffer.size() * 2);  // the path may have been cut: try a larger buffer
  }
}

std::string GetExeDir() { return DirectoryOf(GetExePath(), false); }

std::string GetExeBaseName() { return BaseNameOf(GetExePath(), false); }

void ReadVersionInfo() {
  SetVersionGlobals(TVersionStrings{SALVORA_FILE_DESCRIPTION, SALVORA_FILE_VERSION, SALVORA_PRODUCT_NAME,
                                    SALVORA_PRODUCT_VERSION});
}

bool ExecuteFile(const std::string& fileName, const std::string& parameters) {
  bool started = false;
  try {
    if (parameters.empty()) {
      started = RunOpener(fileName);
    } else {
      std::vector<std::string> arguments{fileName};
      for (std::string& argument : SplitParameters(parameters)) arguments.push_back(std::move(argument));
      pid_t pid = 0;
      started = Spawn(arguments, pid);
      if (started) ReapLater(pid);
    }
  } catch (...) {
    started = false;
  }
  if (!started) ShowMessageBox(TMessageBox{ExecuteFileErrorText(fileName), "Error", TMessageIcon::Error});
  return started;
}

const char* FolderSeparator() noexcept { return "/"; }

bool OpenFolder(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    ShowMessageBox(TMessageBox{MissingFolderText(folder), "Error", TMessageIcon::Error});
    return false;
  }
  return ExecuteFile(folder);
}

void FailCriticalErrorsQuietly() noexcept {}

TFileTypeIcon GetFileTypeIcon(const std::string& fileName, [[maybe_unused]] bool small) {
  // The size is the user interface's to choose when it loads the named icon.
  return IconOfMimeType(MimeTypeOfFileName(fileName));
}

std::string DefaultHelpFileName() { return "help/index.html"; }

bool HelpStartup() { return true; }

void HelpShutdown() noexcept {}

void SetHelpOwnerWindow([[maybe_unused]] std::uintptr_t window) noexcept {}

std::string InstalledHelpFile(const std::string& file) {
  const std::string folder = GetExeDir();
  std::error_code error;
  if (folder.empty() || file.compare(0, folder.size(), folder) != 0 || std::filesystem::is_regular_file(file, error)) {
    return file;
  }
  const std::filesystem::path installed =
      (std::filesystem::path(folder) / ".." / "share" / "salvora" / file.substr(folder.size())).lexically_normal();
  return std::filesystem::is_regular_file(installed, error) ? installed.string() : file;
}

void ShowHelpContents() {
  const std::string file = InstalledHelpFile(HelpFile());
  std::error_code error;
  if (file.empty() || !std::filesystem::is_regular_file(file, error)) return;
  static_cast<void>(ExecuteFile(file));  // says so when no application opens it
}

}  // namespace salvora
