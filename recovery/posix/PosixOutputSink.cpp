// SPDX-License-Identifier: GPL-3.0-or-later
// Output files through POSIX calls: created exclusively, links never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "recovery/OutputSink.h"

namespace salvora {
namespace {

// Creates output files and reports failures as std::error_code values. The sink claims the name
// and opens a descriptor, and the file object it returns owns that descriptor until Close() or
// destruction. Bytes are appended through Write(), whose running count m_Written is also the file
// position and the limit for Truncate() and ReadBack(). LastError() reads errno, so it has to run
// straight after the failed call, before another call can change it.
[[nodiscard]] std::error_code LastError() noexcept { return {errno, std::generic_category()}; }

class TPosixOutputFile final : public TOutputFile {
 public:
  explicit TPosixOutputFile(int fd) noexcept : m_Fd(fd) {}
  // A copy would close the same descriptor a second time, perhaps after the number had been given
  // to another file.
  TPosixOutputFile(const TPosixOutputFile&) = delete;
  TPosixOutputFile& operator=(const TPosixOutputFile&) = delete;
  // Discards the result of close(); a caller that must know whether closing failed calls Close()
  // first.
  ~TPosixOutputFile() override {
    if (m_Fd >= 0) static_cast<void>(::close(m_Fd));
  }

  // write() may take less than asked, so the loop goes on with the rest: if 4 of 10 bytes are
  // taken, 6 remain at data + 4. After a failure m_Written still counts the bytes taken before it.
  [[nodiscard]] bool Write(const std::uint8_t* data, std::size_t size) override {
    if (m_Fd < 0) {
      m_Error = std::make_error_code(std::errc::bad_file_descriptor);
      return false;
    }
    while (size > 0) {
      const ssize_t put = ::write(m_Fd, data, size);
      if (put < 0) {
        if (errno == EINTR) continue;
        m_Error = LastError();
        return false;
      }
      if (put == 0) {  // nothing taken and no reason given: the medium is full
        m_Error = std::make_error_code(std::errc::no_space_on_device);
        return false;
      }
      m_Written += static_cast<std::uint64_t>(put);
      data += put;
      size -= static_cast<std::size_t>(put);
    }
    return true;
  }

  // Shrinks the file or keeps its length. ftruncate() leaves the file position alone, so lseek()
  // moves it to the new end; otherwise the next Write() would leave a gap of zeros.
  [[nodiscard]] bool Truncate(std::uint64_t size) override {
    if (m_Fd < 0 || size > m_Written) {
      m_Error = std::make_error_code(std::errc::invalid_argument);
      return false;
    }
    if (::ftruncate(m_Fd, static_cast<off_t>(size)) != 0 || ::lseek(m_Fd, static_cast<off_t>(size), SEEK_SET) < 0) {
      m_Error = LastError();
      return false;
    }
    m_Written = size;
    return true;
  }

  // pread() does not move the file position, so writing goes on at the end afterwards. Failures
  // here leave m_Error as it was.
  [[nodiscard]] bool ReadBack(std::uint64_t offset, std::uint8_t* data, std::size_t size) override {
    // Subtracting avoids the overflow that offset + size could have. With 100 bytes written,
    // offset 90 allows size 10 but not 11.
    if (m_Fd < 0 || offset > m_Written || size > m_Written - offset) return false;
    while (size > 0) {
      const ssize_t got = ::pread(m_Fd, data, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      data += got;
      offset += static_cast<std::uint64_t>(got);
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }

  // Call it after the last Write(), since writing updates the modification time again.
  [[nodiscard]] bool SetModifiedTime(std::int64_t unixSeconds) override {
    if (m_Fd < 0) return false;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(unixSeconds);
    times[1].tv_nsec = 0;
    if (::futimens(m_Fd, times) != 0) {
      m_Error = LastError();
      return false;
    }
    return true;
  }

  [[nodiscard]] bool Close() override {
    if (m_Fd < 0) return false;
    // A failed close is not repeated: on Linux the descriptor is gone either way.
    const bool closed = ::close(m_Fd) == 0;
    if (!closed) m_Error = LastError();
    m_Fd = -1;
    return closed;
  }

  [[nodiscard]] std::uint64_t Written() const noexcept override { return m_Written; }
  [[nodiscard]] std::error_code Error() const noexcept override { return m_Error; }

 private:
  int m_Fd;  // -1 once closed
  std::uint64_t m_Written = 0;
  // The latest recorded failure; a later success does not clear it.
  std::error_code m_Error;
};

class TPosixOutputSink final : public TOutputSink {
 public:
  bool CreateFolders(const std::string& folder, std::error_code& error) override {
    error.clear();
    std::filesystem::create_directories(folder, error);
    std::error_code ignored;
    if (std::filesystem::is_directory(folder, ignored)) {
      error.clear();  // a trailing separator may be reported as a failure after the folder was made
      return true;
    }
    // Makes sure that a false result comes with an error, even if create_directories() reported
    // none.
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }

  // lstat() looks at the link itself, so a link whose target is gone still counts as a taken name.
  [[nodiscard]] bool Exists(const std::string& path) override {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  // If another process takes the name between unlink() and open(), the open fails instead of using
  // that file. Reading is requested as well because ReadBack() needs it.
  [[nodiscard]] std::unique_ptr<TOutputFile> Create(const std::string& path, TCreateMode mode,
                                                    std::error_code& error) override {
    error.clear();
    // unlink() removes a link itself, never its target; it refuses a folder.
    if (mode == TCreateMode::Replace && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
      error = LastError();
      return nullptr;
    }
    // O_EXCL: a name taken by anything, a link included, fails with EEXIST.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = LastError();
      return nullptr;
    }
    return std::make_unique<TPosixOutputFile>(fd);
  }

  // A missing file is a failure here, whereas Create() in Replace mode accepts it.
  bool Remove(const std::string& path, std::error_code& error) override {
    error.clear();
    if (::unlink(path.c_str()) == 0) return true;
    error = LastError();
    return false;
  }
};

}  // namespace

std::unique_ptr<TOutputSink> NewPlatformOutputSink() { return std::make_unique<TPosixOutputSink>(); }

}  // namespace salvora
