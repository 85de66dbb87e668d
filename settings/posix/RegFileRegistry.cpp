// SPDX-License-Identifier: GPL-3.0-or-later
// The registry kept in a registry-export text file.
#include "settings/posix/RegFileRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "settings/RegFile.h"

namespace salvora::posix {

namespace {

// Ends in a backslash, so CreateKey can append its path directly: "Software\Varrow" becomes
// "HKEY_CURRENT_USER\Software\Varrow".
constexpr std::string_view kHiveName = "HKEY_CURRENT_USER\\";

/// The whole file; nullopt when it exists but cannot be read. A missing file is empty.
std::optional<std::string> ReadWholeFile(const std::string& file, bool& exists) {
  exists = false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only these two errors mean there is no file yet. Others, such as a denied permission, must
    // not pass for an empty file, or the next save would replace settings that are still there.
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    exists = true;
    return std::nullopt;
  }
  exists = true;
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      // Drops what was read so far; a partial text would be parsed and later written back as the
      // whole file.
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write() may take fewer bytes than offered: of 10000, a first call taking 4096 leaves 5904 to
    // send from offset 4096.
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Works on a private copy of the whole file: reads and writes touch memory only, and Close()
// writes everything back. Of two handles open together, the one closed last overwrites the other's
// changes, so writers go one after the other.
class TRegFileKeyHandle final : public TRegistryKey {
 public:
  TRegFileKeyHandle(std::string file, TRegFileParse parse, bool fileExists, std::string path, bool created)
      : m_File(std::move(file)),
        m_Parse(std::move(parse)),
        m_FileExists(fileExists),
        m_Path(std::move(path)),
        m_Dirty(created) {}
  ~TRegFileKeyHandle() override {
    if (!m_Closed) (void)Close();
  }

  std::optional<TRegValue> QueryValue(const std::string& name) override {
    const TRegFileKey* key = m_Parse.File.FindKey(m_Path);
    if (key == nullptr) return std::nullopt;
    const TRegFileValue* value = key->FindValue(name);
    if (value == nullptr) return std::nullopt;
    return value->Value;
  }

  bool SetValue(const std::string& name, TRegType type, std::span<const std::uint8_t> data) override {
    // AddKey returns the existing key when there is one. Success here means only that the value is
    // in memory.
    m_Parse.File.AddKey(m_Path).SetValue(name, TRegValue{type, {data.begin(), data.end()}});
    m_Dirty = true;
    return true;
  }

  bool Close() override {
    // Set before any work, so the destructor does not try again after a failed save.
    m_Closed = true;
    // Reading a key that already existed leaves the file untouched.
    if (!m_Dirty) return true;
    m_Dirty = false;
    const bool lossy = !m_Parse.Recognised || m_Parse.SkippedLines > 0;
    // A missing file parses as unrecognised too; without the m_FileExists test the copy would fail
    // for want of a source and the first save could never succeed.
    if (lossy && m_FileExists) {
      // Keep what could not be read where the user finds it.
      std::error_code error;
      std::filesystem::copy_file(m_File, m_File + ".bak", std::filesystem::copy_options::overwrite_existing,
                                 error);
      // Without the backup the original stays as it is, and the changes are given up.
      if (error) return false;
    }
    return ReplaceFileContents(m_File, FormatRegFile(m_Parse.File));
  }

 private:
  std::string m_File;
  TRegFileParse m_Parse;  // the whole file as read at opening, with this key's changes
  bool m_FileExists;
  std::string m_Path;     // "HKEY_CURRENT_USER\..."
  bool m_Dirty;           // the key was created or written since the file was read
  bool m_Closed = false;
};

}  // namespace

std::unique_ptr<TRegistryKey> TRegFileRegistry::CreateKey(const std::string& path) {
  // A leading backslash would double the one that ends kHiveName.
  if (m_File.empty() || path.empty() || path.front() == '\\') return nullptr;
  bool exists = false;
  std::optional<std::string> text = ReadWholeFile(m_File, exists);
  if (!text) return nullptr;
  TRegFileParse parse = ParseRegFile(*text);
  std::string fullPath(kHiveName);
  fullPath += path;
  // Looked up before AddKey, which would make the key exist. A new key starts out dirty, so merely
  // reading a setting on a fresh system writes the file.
  const bool created = parse.File.FindKey(fullPath) == nullptr;
  if (created) parse.File.AddKey(fullPath);
  return std::make_unique<TRegFileKeyHandle>(m_File, std::move(parse), exists, std::move(fullPath), created);
}

bool ReplaceFileContents(const std::string& file, const std::string& text) {
  const std::filesystem::path target(file);
  std::error_code error;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  if (error) return false;

  // Placed beside the target because rename() cannot cross file systems; the process number keeps
  // two processes off the same temporary file.
  const std::string temporary = file + ".new-" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Flushed before the rename, so that a crash does not leave the final name on incomplete data.
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  // The rename is tried only after a full write and a clean close. Until it succeeds the old file
  // stays whole.
  if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself last; a folder that cannot be flushed changes nothing.
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace salvora::posix
