// SPDX-License-Identifier: GPL-3.0-or-later
// Output files through the Windows file calls: created exclusively, links never followed.
#include <windows.h>

#include <filesystem>
#include <limits>

#include "recovery/OutputSink.h"

namespace salvora {
namespace {

// Creates output files through Win32 handles and reports failures as std::error_code values. The
// sink claims the name and passes the new handle to a file object, which owns it until Close() or
// destruction. Write() appends at the file pointer and keeps m_Written equal to it; Truncate() and
// ReadBack() accept nothing beyond that count and leave the pointer at the end of the data when
// they succeed. ErrorOf() turns system codes into error codes, with a taken name becoming
// std::errc::file_exists so that callers can compare it portably.
[[nodiscard]] std::error_code ErrorOf(DWORD code) noexcept {
  // The standard library may not map every system code; the caller tests this one.
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return std::make_error_code(std::errc::file_exists);
  return {static_cast<int>(code), std::system_category()};
}

class TWin32OutputFile final : public TOutputFile {
 public:
  explicit TWin32OutputFile(HANDLE handle) noexcept : m_Handle(handle) {}
  // A copy would close the same handle twice.
  TWin32OutputFile(const TWin32OutputFile&) = delete;
  TWin32OutputFile& operator=(const TWin32OutputFile&) = delete;
  ~TWin32OutputFile() override {
    if (m_Handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_Handle);
  }

  // Repeats until the whole buffer is taken; a size of zero on an open file succeeds without a
  // system call.
  [[nodiscard]] bool Write(const std::uint8_t* data, std::size_t size) override {
    if (m_Handle == INVALID_HANDLE_VALUE) {
      m_Error = ErrorOf(ERROR_INVALID_HANDLE);
      return false;
    }
    while (size > 0) {
      // WriteFile() takes a 32-bit length, so larger buffers go in pieces of at most 1 GiB: 2.5
      // GiB becomes 1, 1 and 0.5 GiB if each call takes its full piece.
      const DWORD piece = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
      DWORD put = 0;
      if (!::WriteFile(m_Handle, data, piece, &put, nullptr)) {
        m_Error = ErrorOf(::GetLastError());
        // Bytes taken before the failure are in the file, so they are counted too.
        m_Written += put;
        return false;
      }
      if (put == 0) {
        m_Error = ErrorOf(ERROR_DISK_FULL);
        return false;
      }
      m_Written += put;
      data += put;
      size -= put;
    }
    return true;
  }

  // SetEndOfFile() cuts at the current file pointer, so the pointer has to move first. The same
  // move makes the next Write() start at the new end.
  [[nodiscard]] bool Truncate(std::uint64_t size) override {
    if (m_Handle == INVALID_HANDLE_VALUE || size > m_Written) {
      m_Error = ErrorOf(ERROR_INVALID_PARAMETER);
      return false;
    }
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(m_Handle, position, nullptr, FILE_BEGIN) || !::SetEndOfFile(m_Handle)) {
      m_Error = ErrorOf(::GetLastError());
      return false;
    }
    m_Written = size;
    return true;
  }

  // ReadFile() moves the pointer that Write() relies on, so it is set back to m_Written whether or
  // not the reading worked. In the final expression the move stands before read, because && would
  // otherwise skip it after a failed read.
  [[nodiscard]] bool ReadBack(std::uint64_t offset, std::uint8_t* data, std::size_t size) override {
    // The offset is checked first, so the subtraction cannot wrap below zero.
    if (m_Handle == INVALID_HANDLE_VALUE || offset > m_Written || size > m_Written - offset) return false;
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(m_Written);
    bool read = ::SetFilePointerEx(m_Handle, position, nullptr, FILE_BEGIN) != 0;
    while (read && size > 0) {
      const DWORD piece = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
      DWORD got = 0;
      // A successful read of zero bytes means the end of the file; it ends the loop as a failure
      // instead of repeating forever.
      read = ::ReadFile(m_Handle, data, piece, &got, nullptr) != 0 && got != 0;
      data += got;
      size -= got;
    }
    // The next write goes on at the end, as before.
    return ::SetFilePointerEx(m_Handle, end, nullptr, FILE_BEGIN) != 0 && read;
  }

  [[nodiscard]] bool SetModifiedTime(std::int64_t unixSeconds) override {
    if (m_Handle == INVALID_HANDLE_VALUE) return false;
    // FILETIME counts 100-nanosecond intervals since 1601-01-01 UTC.
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    const std::int64_t seconds = unixSeconds + kSecondsFrom1601To1970;
    // Refuses times before 1601 and those whose tick count would exceed a signed 64-bit number.
    if (seconds < 0 || seconds > INT64_MAX / 10000000) {
      m_Error = ErrorOf(ERROR_INVALID_PARAMETER);
      return false;
    }
    // For unixSeconds 0 this gives 11644473600 * 10000000 = 116444736000000000 ticks, stored as
    // high half 0x019DB1DE and low half 0xD53E8000.
    const auto ticks = static_cast<std::uint64_t>(seconds) * 10000000u;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    // The two null pointers leave the creation and last access times unchanged.
    if (!::SetFileTime(m_Handle, nullptr, nullptr, &time)) {
      m_Error = ErrorOf(::GetLastError());
      return false;
    }
    return true;
  }

  // The handle is given up even when closing fails, so a second call returns false and the
  // destructor does nothing.
  [[nodiscard]] bool Close() override {
    if (m_Handle == INVALID_HANDLE_VALUE) return false;
    const bool closed = ::CloseHandle(m_Handle) != 0;
    if (!closed) m_Error = ErrorOf(::GetLastError());
    m_Handle = INVALID_HANDLE_VALUE;
    return closed;
  }

  [[nodiscard]] std::uint64_t Written() const noexcept override { return m_Written; }
  [[nodiscard]] std::error_code Error() const noexcept override { return m_Error; }

 private:
  HANDLE m_Handle;
  std::uint64_t m_Written = 0;
  std::error_code m_Error;
};

class TWin32OutputSink final : public TOutputSink {
 public:
  // Success is judged by whether the folder exists afterwards, so one that was already there is
  // fine.
  bool CreateFolders(const std::string& folder, std::error_code& error) override {
    error.clear();
    std::filesystem::create_directories(folder, error);
    std::error_code ignored;
    if (std::filesystem::is_directory(folder, ignored)) {
      error.clear();  // a trailing separator may be reported as a failure after the folder was made
      return true;
    }
    if (!error) error = ErrorOf(ERROR_DIRECTORY);
    return false;
  }

  [[nodiscard]] bool Exists(const std::string& path) override {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  // The share mode of 0 keeps others from opening the file until the handle is closed.
  [[nodiscard]] std::unique_ptr<TOutputFile> Create(const std::string& path, TCreateMode mode,
                                                    std::error_code& error) override {
    error.clear();
    // DeleteFileA removes a link itself, never its target; it refuses a folder.
    if (mode == TCreateMode::Replace && !::DeleteFileA(path.c_str())) {
      const DWORD code = ::GetLastError();
      // A missing file is what Replace hopes for. Other codes, a missing parent folder among them,
      // end the call here.
      if (code != ERROR_FILE_NOT_FOUND) {
        error = ErrorOf(code);
        return nullptr;
      }
    }
    // CREATE_NEW fails on any name that is taken, a link or junction included.
    const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = ErrorOf(::GetLastError());
      return nullptr;
    }
    return std::make_unique<TWin32OutputFile>(handle);
  }

  bool Remove(const std::string& path, std::error_code& error) override {
    error.clear();
    if (::DeleteFileA(path.c_str())) return true;
    error = ErrorOf(::GetLastError());
    return false;
  }
};

}  // namespace

// The POSIX sink defines the same function, so a program links just one of the two.
std::unique_ptr<TOutputSink> NewPlatformOutputSink() { return std::make_unique<TWin32OutputSink>(); }

}  // namespace salvora
