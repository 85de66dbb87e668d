// SPDX-License-Identifier: GPL-3.0-or-later
// Disk images and devices the user names, served at drive letters in front of the system's own drives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/FileUtils.h"
#include "media/IORoutines.h"
#include "media/win32/WinApi.h"

namespace salvora::win32 {

/// One mapped letter: the file or device opened for reading only.
struct TMappedImage {
  std::string Path;
  TWinHandle Handle = kInvalidHandleValue;
  std::uint32_t BytesPerSector = 512;
  std::uint64_t Bytes = 0;  // a partial last sector is read as its bytes, then zeros
};

/// The survey's facts with the mapped letters in front of the system's.
class TMappedDriveFacts final : public TDriveFacts {
 public:
  /// `images` and `system` (may be null) must outlive the facts.
  TMappedDriveFacts(const std::map<char, TMappedImage>& images, TDriveFacts* system)
      : m_Images(images), m_System(system) {}

  [[nodiscard]] std::uint32_t LogicalDrives() override;
  /// Mapped letters: a fixed disk.
  [[nodiscard]] std::uint32_t DriveType(char letter) override;
  /// Mapped letters: false (no volume is mounted from them).
  [[nodiscard]] bool VolumeInformation(char letter, std::string& label, std::uint32_t& serial) override;
  /// Mapped letters: the image's bytes.
  [[nodiscard]] std::int64_t TotalSize(char letter) override;
  /// Mapped letters: false (they are open already).
  [[nodiscard]] bool AccessDenied(char letter) override;
  /// Mapped letters: -1.
  [[nodiscard]] std::int64_t FreeSize(char letter) override;
  /// Mapped letters: true; they are opened for reading only.
  [[nodiscard]] bool ReadOnlyFlag(char letter) override;
  /// Mapped letters: the path the user gave.
  [[nodiscard]] std::string Location(char letter) override;

 private:
  const std::map<char, TMappedImage>& m_Images;
  TDriveFacts* m_System;
};

/// The system's access with some letters taken by images or devices. A mapped
/// letter is read with seek and read calls straight into the caller's buffer;
/// every other letter goes to the system's access.
class TMappedDriveAccess final : public TDriveAccess {
 public:
  TMappedDriveAccess(std::shared_ptr<TWinApi> api, std::unique_ptr<TDriveAccess> system);
  TMappedDriveAccess(const TMappedDriveAccess&) = delete;
  TMappedDriveAccess& operator=(const TMappedDriveAccess&) = delete;

  /// Opens `mapping.Path` for reading only and takes its letter. False, with
  /// `error` one sentence, when the letter is taken, the sector size is not a
  /// power of two from 512 to 65,536 (0 means 512), or the path cannot be
  /// opened or its size found (a file's size, else a device's length control).
  [[nodiscard]] bool AddMapping(const TDriveMapping& mapping, std::string& error);

  /// Mapped letters: refused with ERROR_INSUFFICIENT_BUFFER when `count`
  /// sectors of the image do not fit in `bufferBytes`. A partial last sector
  /// of the image is read as its bytes followed by zeros.
  [[nodiscard]] bool ReadSectors(std::uint8_t drive, std::uint64_t first, std::uint32_t count,
                                 std::uint8_t* buffer, std::size_t bufferBytes) override;
  /// Mapped letters: Kind 3, Removable 0, BytesPerSector and TotalSectors of
  /// the image (a partial last sector counts as one), the rest 0.
  [[nodiscard]] bool GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) override;
  [[nodiscard]] bool HoldsFolder(std::uint8_t drive, const std::string& folder) const override;
  [[nodiscard]] int LastErrorCode() const override;
  /// Closes the images and the system's devices.
  void CloseDevices() override;
  [[nodiscard]] TDriveFacts* Facts() noexcept override { return &m_Facts; }

 private:
  std::shared_ptr<TWinApi> m_Api;
  std::unique_ptr<TDriveAccess> m_System;
  std::map<char, TMappedImage> m_Images;
  TMappedDriveFacts m_Facts{m_Images, m_System ? m_System->Facts() : nullptr};
  int m_LastError = 0;
  bool m_LastFromImage = false;  // whether LastErrorCode speaks for an image
};

/// A TMappedDriveAccess over `system` with every mapping added; null, with
/// `error` set, when one cannot be honoured (the images opened so far are closed).
[[nodiscard]] std::unique_ptr<TDriveAccess> NewMappedDriveAccess(std::shared_ptr<TWinApi> api,
                                                                 std::unique_ptr<TDriveAccess> system,
                                                                 const std::vector<TDriveMapping>& mappings,
                                                                 std::string& error);

}  // namespace salvora::win32
