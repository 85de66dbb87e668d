// SPDX-License-Identifier: GPL-3.0-or-later
// Where the running program lives, from the kernel's /proc/self/exe link.
#include "app/ExePath.h"

#include <unistd.h>

#include <vector>

namespace salvora {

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

std::string GetExeDir() {
  const std::string path = GetExePath();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

}  // namespace salvora
