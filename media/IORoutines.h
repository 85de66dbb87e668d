// SPDX-License-Identifier: GPL-3.0-or-later
// Raw sectors of logical drives, named by drive number (1 = A: ... 26 = Z:).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/SectorSource.h"

namespace salvora {

class TDriveFacts;  // media/FileUtils.h

/// Drive numbers: 1 for A:, 2 for B: ... 26 for Z:; 0 is no drive.
[[nodiscard]] constexpr std::uint8_t DriveNumberOf(char letter) noexcept {
  return (letter >= 'A' && letter <= 'Z') ? static_cast<std::uint8_t>(letter - 'A' + 1)
         : (letter >= 'a' && letter <= 'z') ? static_cast<std::uint8_t>(letter - 'a' + 1)
                                            : std::uint8_t{0};
}
[[nodiscard]] constexpr char DriveLetterOf(std::uint8_t drive) noexcept {
  return (drive >= 1 && drive <= 26) ? static_cast<char>('A' + drive - 1) : '\0';
}

/// One platform's way to the drives, settled once at start-up. Every call
/// answers a Boolean and never shows anything; nothing here writes to a drive.
class TDriveAccess {
 public:
  virtual ~TDriveAccess() = default;
  /// True: `count` sectors from `first` now lie in `buffer`, in order, from its
  /// first byte. False: `buffer` may hold part of them. Never retries. A read
  /// whose sectors, at the size the medium has now, would not fit in
  /// `bufferBytes` is refused before anything is read.
  [[nodiscard]] virtual bool ReadSectors(std::uint8_t drive, std::uint64_t first, std::uint32_t count,
                                         std::uint8_t* buffer, std::size_t bufferBytes) = 0;
  /// Fills `geometry`; which fields a failure leaves alone is the back-end's to say.
  [[nodiscard]] virtual bool GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) = 0;
  /// True when `folder` lies on the drive, so that writing there would
  /// overwrite what is being recovered.
  [[nodiscard]] virtual bool HoldsFolder(std::uint8_t drive, const std::string& folder) const = 0;
  /// The system's error code of the last failure, or 0.
  [[nodiscard]] virtual int LastErrorCode() const { return 0; }
  /// Releases every handle; runs once at exit, after the last read.
  virtual void CloseDevices() {}
  /// What the drive survey asks about this access's drives; null when the
  /// platform tells nothing. Owned by the access and valid as long as it.
  [[nodiscard]] virtual TDriveFacts* Facts() noexcept { return nullptr; }
};

/// A drive letter the user gives a disk image or a device ("E=PATH").
struct TDriveMapping {
  char Letter = 0;               // 'A'..'Z'
  std::string Path;              // disk image file or block device
  std::uint32_t SectorSize = 0;  // bytes; 0: the medium's own (512 for an image)
};

/// Parses "E=PATH"; the letter may be lower case and may carry its colon
/// ("e:=PATH"). Empty, with `error` set to one sentence, when the "=" is
/// missing, the letter is not A to Z or the path is empty.
[[nodiscard]] std::optional<TDriveMapping> ParseDriveMapping(const std::string& text, std::string& error);

/// The letter named by "E:" (either case); '\0' for any other text, which
/// is then a path.
[[nodiscard]] char DriveLetterOfText(const std::string& text) noexcept;

/// The first letter from C: upward that no mapping takes; '\0' when every
/// one is taken. A: and B: are only ever given by the user.
[[nodiscard]] char FirstFreeLetter(const std::vector<TDriveMapping>& mappings) noexcept;

/// This platform's access: the drives the user mapped, at their letters, then
/// the system's own drives. Null, with `error` set to one sentence, when a
/// mapping cannot be honoured (a letter given twice, a path that is neither a
/// disk image nor a device, a bad sector size). Defined by each platform's
/// back-end (media/posix/, media/win32/). The caller owns the result.
[[nodiscard]] std::unique_ptr<TDriveAccess> NewPlatformDriveAccess(const std::vector<TDriveMapping>& mappings,
                                                                   std::string& error);

/// The system's own words for `code`, an error code as LastErrorCode() gives
/// it (errno on POSIX, GetLastError() on Windows): the system's message for it
/// (strerror, FormatMessage) shaped by SystemMessageLine. Defined by each
/// platform's back-end.
[[nodiscard]] std::string SystemErrorText(int code);
/// `message`, the system's text for `code`, as a part of one line: without
/// the blanks, line breaks and the one full stop at its end. "the system gave
/// no reason" for code 0, and "error N" when nothing is left of `message`.
[[nodiscard]] std::string SystemMessageLine(int code, std::string_view message);
/// True when `code` (as for SystemErrorText) says that the user may not open
/// the medium: EACCES or EPERM on POSIX, ERROR_ACCESS_DENIED on Windows.
/// Defined by each platform's back-end.
[[nodiscard]] bool IsAccessDeniedError(int code) noexcept;

/// Start-up hook: installs this platform's access (or `access`, for tests) as the
/// program's; a null `access` takes NewPlatformDriveAccess with no mappings.
/// Any access installed before is shut down first. Shut-down hook: closes the
/// devices and releases it.
void IORoutinesStartup(std::unique_ptr<TDriveAccess> access);
void IORoutinesShutdown();
/// The program's access; null before start-up and after shut-down.
[[nodiscard]] TDriveAccess* DriveAccess() noexcept;

/// The program's operations over the installed access; false when none is
/// installed or `drive` is not 1 to 26.
[[nodiscard]] bool ReadSectors(std::uint8_t drive, std::uint64_t first, std::uint32_t count, std::uint8_t* buffer,
                               std::size_t bufferBytes);
[[nodiscard]] bool GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry);

/// A drive of the installed access as the sector source of a recovery run.
/// Every call goes to the access installed at the time of the call; with none,
/// reads and geometry fail and no folder is held. A failed geometry query
/// leaves TotalSectors 0 whatever the back-end left there.
class TDriveSectorSource final : public TSectorSource {
 public:
  explicit TDriveSectorSource(std::uint8_t drive) : m_Drive(drive) {}
  [[nodiscard]] bool ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest,
                                 std::size_t destBytes) override;
  [[nodiscard]] bool GetDriveGeometry(TDriveGeometry& geometry) override;
  [[nodiscard]] bool HoldsFolder(const std::string& folder) const override;
  [[nodiscard]] int LastErrorCode() const override;

 private:
  std::uint8_t m_Drive;
};

}  // namespace salvora
