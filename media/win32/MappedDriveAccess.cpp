// SPDX-License-Identifier: GPL-3.0-or-later
// Disk images and devices the user names, served at drive letters in front of the system's own drives.
#include "media/win32/MappedDriveAccess.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "media/DriveRoot.h"
#include "media/win32/NtDriveAccess.h"
#include "media/win32/Vwin32Blocks.h"

namespace salvora::win32 {

namespace {

// The most bytes one ReadFile call asks for.
constexpr std::uint32_t kMaxImageRead = 1U << 24;

// Puts images and devices named by the user at drive letters in front of another drive access. A
// call first looks for the letter among the images and goes on to the system's access only when it
// is not there; that access may be null, which counts as having no drives. AddMapping opens and
// measures a medium before listing it, and reads then rely on the stored size and handle until
// CloseDevices. The access notes which side served the last read or geometry query, so that
// LastErrorCode asks the right one.
const TMappedImage* Find(const std::map<char, TMappedImage>& images, char letter) {
  const auto found = images.find(letter);
  return found == images.end() ? nullptr : &found->second;
}

// The sectors of an image; a partial last sector counts as one.
std::uint64_t SectorsOf(const TMappedImage& image) {
  // 1300 bytes in sectors of 512 are 2 whole sectors with 276 bytes left, so 3. Dividing first
  // avoids the overflow that rounding up by addition could cause near the 64-bit limit.
  const std::uint64_t whole = image.Bytes / image.BytesPerSector;
  return image.Bytes % image.BytesPerSector != 0 ? whole + 1 : whole;
}

}  // namespace

std::uint32_t TMappedDriveFacts::LogicalDrives() {
  std::uint32_t mask = m_System != nullptr ? m_System->LogicalDrives() : 0;
  // A is bit 0 and C is bit 2. An image at a letter the system also has sets the same bit, so the
  // letter appears once.
  for (const auto& [letter, image] : m_Images) mask |= 1U << (letter - 'A');
  return mask;
}

std::uint32_t TMappedDriveFacts::DriveType(char letter) {
  if (Find(m_Images, letter) != nullptr) return kDriveFixed;
  return m_System != nullptr ? m_System->DriveType(letter) : kDriveNoRootDir;
}

bool TMappedDriveFacts::VolumeInformation(char letter, std::string& label, std::uint32_t& serial) {
  // An image hides the system's volume at the same letter, so the system must not be asked for its
  // label and serial here.
  if (Find(m_Images, letter) != nullptr || m_System == nullptr) return false;
  return m_System->VolumeInformation(letter, label, serial);
}

std::int64_t TMappedDriveFacts::TotalSize(char letter) {
  if (const TMappedImage* image = Find(m_Images, letter)) {
    if (image->Bytes == 0) return -1;  // an empty image holds no medium
    // This is the exact byte count, not whole sectors: an image of 1300 bytes reports 1300, while
    // its geometry counts 3 sectors of 512. The cap keeps the conversion to a signed number from
    // turning negative.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(image->Bytes, std::numeric_limits<std::int64_t>::max()));
  }
  return m_System != nullptr ? m_System->TotalSize(letter) : -1;
}

bool TMappedDriveFacts::AccessDenied(char letter) {
  if (Find(m_Images, letter) != nullptr || m_System == nullptr) return false;
  return m_System->AccessDenied(letter);
}

std::int64_t TMappedDriveFacts::FreeSize(char letter) {
  if (Find(m_Images, letter) != nullptr || m_System == nullptr) return -1;
  return m_System->FreeSize(letter);
}

bool TMappedDriveFacts::ReadOnlyFlag(char letter) {
  // Images are opened with read access only and so count as read-only, as does a letter with no
  // system behind it.
  if (Find(m_Images, letter) != nullptr || m_System == nullptr) return true;
  return m_System->ReadOnlyFlag(letter);
}

std::string TMappedDriveFacts::Location(char letter) {
  if (const TMappedImage* image = Find(m_Images, letter)) return image->Path;
  return m_System != nullptr ? m_System->Location(letter) : std::string();
}

TMappedDriveAccess::TMappedDriveAccess(std::shared_ptr<TWinApi> api, std::unique_ptr<TDriveAccess> system)
    : m_Api(std::move(api)), m_System(std::move(system)) {}

// The medium enters m_Images only after every check has passed, and a handle whose size cannot be
// found is closed before returning. A refused mapping thus leaves neither an entry nor an open
// handle.
bool TMappedDriveAccess::AddMapping(const TDriveMapping& mapping, std::string& error) {
  // Going to a drive number and back keys the map by the same letter form that DriveLetterOf gives
  // in ReadSectors and GetDriveGeometry.
  const char letter = DriveLetterOf(DriveNumberOf(mapping.Letter));
  if (letter == '\0') {
    error = "the drive letter must be one of A to Z";
    return false;
  }
  if (m_Images.count(letter) != 0) {
    error = std::string("drive ") + letter + ": is given twice";
    return false;
  }
  TMappedImage image;
  image.Path = mapping.Path;
  image.BytesPerSector = mapping.SectorSize == 0 ? 512 : mapping.SectorSize;
  if (image.BytesPerSector < 512 || !SectorShiftOf(image.BytesPerSector)) {
    error = "the sector size of " + mapping.Path + " must be a power of two from 512 to 65536";
    return false;
  }
  // Sharing for writing lets the open succeed while another program holds the medium open for
  // writing; without it Windows reports a sharing violation.
  image.Handle = m_Api->CreateFileA(mapping.Path, kGenericRead, kFileShareRead | kFileShareWrite, kOpenExisting, 0);
  if (image.Handle == kInvalidHandleValue) {
    error = "cannot open " + mapping.Path + " (error " + std::to_string(m_Api->GetLastError()) + ")";
    return false;
  }
  // A file tells its size; a device (\\.\PhysicalDrive1) its length.
  const bool fileSized = m_Api->GetFileSizeEx(image.Handle, image.Bytes);
  bool sized = fileSized && image.Bytes > 0;
  if (!sized) {
    std::uint8_t length[kLengthInfoBytes] = {};
    std::uint32_t returned = 0;
    // The returned count must cover the whole structure, otherwise Get64 would read bytes that the
    // driver never filled.
    sized = m_Api->DeviceIoControl(image.Handle, kIoctlDiskGetLengthInfo, nullptr, 0, length, sizeof length, returned) &&
            returned >= sizeof length;
    image.Bytes = sized ? Get64(length, 0) : 0;
  }
  // An empty file is a drive without a medium, as on other systems; a device
  // that tells no length stays refused.
  if (!sized && fileSized && mapping.Path.rfind("\\\\.\\", 0) != 0) sized = true;
  if (!sized) {
    m_Api->CloseHandle(image.Handle);
    error = "cannot find the size of " + mapping.Path;
    return false;
  }
  m_Images[letter] = image;
  return true;
}

bool TMappedDriveAccess::ReadSectors(std::uint8_t drive, std::uint64_t first, std::uint32_t count,
                                     std::uint8_t* buffer, std::size_t bufferBytes) {
  const TMappedImage* image = Find(m_Images, DriveLetterOf(drive));
  m_LastFromImage = image != nullptr;
  if (image == nullptr) return m_System != nullptr && m_System->ReadSectors(drive, first, count, buffer, bufferBytes);
  m_LastError = 0;
  // The product is formed in 64 bits: 8388608 sectors of 512 bytes are 4294967296, which would
  // wrap to 0 in 32 bits and pass the test.
  if (std::uint64_t{count} * image->BytesPerSector > bufferBytes) {
    m_LastError = static_cast<int>(kErrorInsufficientBuffer);
    return false;
  }
  const std::uint64_t sectors = SectorsOf(*image);
  // Comparing `count` with what is left avoids the overflow of first + count, and the first test
  // keeps the subtraction from wrapping. m_LastError stays 0 here.
  if (first > sectors || count > sectors - first) return false;  // past the end: nothing to seek to
  const std::uint64_t offset = first * image->BytesPerSector;
  std::uint64_t remaining = std::uint64_t{count} * image->BytesPerSector;
  // A partial last sector: the image's bytes, then zeros to the sector's end.
  if (remaining > image->Bytes - offset) {
    const std::uint64_t stored = image->Bytes - offset;
    // Sector 2 of a 1300-byte image starts at 1024 and has 276 stored bytes, so bytes 276 to 511
    // of the buffer become zero. This must come before the read loop, which moves `buffer`
    // forward.
    std::fill(buffer + stored, buffer + remaining, std::uint8_t{0});
    remaining = stored;
  }
  auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset >> 32));
  const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset & 0xFFFFFFFFU));
  // The low half of a valid position can equal the failure value, so only a last error other than
  // success confirms that the seek failed.
  if (m_Api->SetFilePointer(image->Handle, low, &high, kFileBegin) == kInvalidSetFilePointer &&
      m_Api->GetLastError() != kErrorSuccess) {
    m_LastError = static_cast<int>(m_Api->GetLastError());
    return false;
  }
  while (remaining > 0) {
    // Each ReadFile continues where the one before ended, so a single seek is enough. 40 MiB is
    // read in pieces of 16, 16 and 8 MiB.
    const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, kMaxImageRead));
    std::uint32_t got = 0;
    if (!m_Api->ReadFile(image->Handle, buffer, piece, got)) {
      m_LastError = static_cast<int>(m_Api->GetLastError());
      return false;
    }
    // A short read without a system error means the medium ended before its recorded size. The
    // call fails with m_LastError still 0, and the buffer may be partly filled.
    if (got != piece) return false;
    buffer += piece;
    remaining -= piece;
  }
  return true;
}

bool TMappedDriveAccess::GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) {
  const TMappedImage* image = Find(m_Images, DriveLetterOf(drive));
  m_LastFromImage = image != nullptr;
  if (image == nullptr) return m_System != nullptr && m_System->GetDriveGeometry(drive, geometry);
  // Filled from the stored record without using the handle, so it still answers after
  // CloseDevices.
  geometry = TDriveGeometry{};
  geometry.Kind = 3;
  geometry.BytesPerSector = image->BytesPerSector;
  geometry.TotalSectors = SectorsOf(*image);
  return true;
}

bool TMappedDriveAccess::HoldsFolder(std::uint8_t drive, const std::string& folder) const {
  const char letter = DriveLetterOf(drive);
  // m_LastFromImage is left alone here, so a folder check does not change which side LastErrorCode
  // asks.
  if (Find(m_Images, letter) != nullptr) return letter != '\0' && DriveRootInFolder(letter, folder);
  return m_System != nullptr && m_System->HoldsFolder(drive, folder);
}

int TMappedDriveAccess::LastErrorCode() const {
  if (m_LastFromImage) return m_LastError;
  return m_System != nullptr ? m_System->LastErrorCode() : 0;
}

void TMappedDriveAccess::CloseDevices() {
  for (auto& [letter, image] : m_Images) {
    if (image.Handle != kInvalidHandleValue) m_Api->CloseHandle(image.Handle);
    // The entry stays in the map, so its letter still hides the system's drive. The invalid handle
    // keeps a second call from closing the same one twice.
    image.Handle = kInvalidHandleValue;
  }
  if (m_System != nullptr) m_System->CloseDevices();
}

std::unique_ptr<TDriveAccess> NewMappedDriveAccess(std::shared_ptr<TWinApi> api, std::unique_ptr<TDriveAccess> system,
                                                   const std::vector<TDriveMapping>& mappings, std::string& error) {
  auto access = std::make_unique<TMappedDriveAccess>(std::move(api), std::move(system));
  for (const TDriveMapping& mapping : mappings) {
    if (!access->AddMapping(mapping, error)) {
      // One refused mapping fails the whole set. The images already opened are closed here,
      // because their handles are plain values that this function must release itself.
      access->CloseDevices();
      return nullptr;
    }
  }
  return access;
}

}  // namespace salvora::win32
