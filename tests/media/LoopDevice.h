// SPDX-License-Identifier: GPL-3.0-or-later
// Real loop devices and mounts for tests that need root: attached, mounted,
// and taken down again when the test is done.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace salvora::test {

/// Runs `command` through the shell with the system folders on PATH (losetup
/// and mkfs live in /usr/sbin, which a user's PATH may lack). Its first line
/// of output, and whether it exited 0.
inline bool RunCommand(const std::string& command, std::string& firstLine) {
  firstLine.clear();
  FILE* pipe = ::popen(("PATH=\"$PATH:/usr/sbin:/sbin\"; " + command).c_str(), "r");
  if (pipe == nullptr) return false;
  char line[512] = {};
  if (std::fgets(line, sizeof line, pipe) != nullptr) firstLine = line;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
  }
  while (!firstLine.empty() && (firstLine.back() == '\n' || firstLine.back() == ' ')) firstLine.pop_back();
  return ::pclose(pipe) == 0;
}

/// A file system of `bytes` bytes made by mkfs.`type` in a new file; false
/// when the tool is missing or fails.
inline bool MakeFileSystemImage(const std::filesystem::path& path, std::uintmax_t bytes, const std::string& type,
                                const std::string& options = "") {
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  std::error_code ec;
  std::filesystem::resize_file(path, bytes, ec);
  if (ec) return false;
  std::string output;
  return RunCommand("mkfs." + type + " " + options + " '" + path.string() + "' >/dev/null 2>&1", output);
}

/// A loop device attached to an image file with losetup.
class TLoopDevice {
 public:
  TLoopDevice() = default;
  TLoopDevice(const TLoopDevice&) = delete;
  TLoopDevice& operator=(const TLoopDevice&) = delete;
  ~TLoopDevice() { Detach(); }

  /// Attaches `image` to a free loop device; false, with `why`, when it cannot.
  bool Attach(const std::filesystem::path& image, bool readOnly, std::string& why) {
    std::string device;
    const std::string command = std::string("losetup ") + (readOnly ? "--read-only " : "") + "--find --show '" +
                                image.string() + "' 2>/dev/null";
    if (!RunCommand(command, device) || device.empty()) {
      why = "cannot attach a loop device (losetup)";
      return false;
    }
    m_Path = device;
    return true;
  }
  /// Detaches the device; true when there was none or it went.
  bool Detach() {
    if (m_Path.empty()) return true;
    std::string output;
    const bool detached = RunCommand("losetup -d '" + m_Path + "' 2>&1", output);
    m_Path.clear();
    return detached;
  }

  /// "/dev/loopN"; empty while nothing is attached.
  [[nodiscard]] const std::string& Path() const noexcept { return m_Path; }
  /// "loopN".
  [[nodiscard]] std::string Name() const { return std::filesystem::path(m_Path).filename().string(); }

 private:
  std::string m_Path;
};

/// A file system mounted read-only, unmounted when done.
class TReadOnlyMount {
 public:
  TReadOnlyMount() = default;
  TReadOnlyMount(const TReadOnlyMount&) = delete;
  TReadOnlyMount& operator=(const TReadOnlyMount&) = delete;
  ~TReadOnlyMount() { Unmount(); }

  /// Mounts the file system of `type` on `device` at `folder`; false, with
  /// `why`, when it cannot.
  bool Mount(const std::string& device, const std::filesystem::path& folder, const std::string& type,
             std::string& why) {
    if (::mount(device.c_str(), folder.c_str(), type.c_str(), MS_RDONLY, nullptr) != 0) {
      why = "cannot mount " + type + " from " + device + ": " + std::strerror(errno);
      return false;
    }
    m_Folder = folder;
    return true;
  }
  /// True when nothing was mounted or it is unmounted now.
  bool Unmount() {
    if (m_Folder.empty()) return true;
    const bool unmounted = ::umount2(m_Folder.c_str(), 0) == 0 || ::umount2(m_Folder.c_str(), MNT_DETACH) == 0;
    m_Folder.clear();
    return unmounted;
  }

 private:
  std::filesystem::path m_Folder;
};

}  // namespace salvora::test
