// SPDX-License-Identifier: GPL-3.0-or-later
// Drive access and survey facts on POSIX: lettered disk images and block devices.
#include "media/posix/PosixDriveAccess.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "media/posix/MountTable.h"
#include "media/posix/VolumeInfo.h"

namespace salvora::posix {

namespace {

// Serves reads and geometry for lettered images and block devices, and answers the survey's
// questions about them. The access turns a drive number into a letter, finds it in its table, and
// keeps the opened source in a cache shared by reads, geometry and folder checks. The facts look
// at the same table but open a medium for themselves whenever a question needs it, so they neither
// use nor fill that cache. For a device, the geometry query also asks the facts for the drive
// type.
std::string SysDir(const TDriveTable& table, const TPosixDrive& drive) {
  return table.Paths().SysClassBlock + "/" + drive.SysName;
}

// The errors of a medium that is there but closed to this user.
bool IsDenial(int error) { return error == EACCES || error == EPERM; }

// Where the file system on the block device `device` is mounted; empty when
// it is not.
std::string MountPointOf(std::uint64_t device) {
  for (const TMountEntry& mount : ReadMountTable()) {
    // A bind mount of a subfolder has the same device number but another root, so it is passed
    // over. The first match in table order wins, and the table is read anew on each call.
    if (mount.Device == device && mount.Root == "/") return mount.Target;
  }
  return {};
}

}  // namespace

TPosixDriveFacts::TPosixDriveFacts(const TDriveTable& table, TOpenMedium open)
    : m_Table(table), m_Open(std::move(open)) {
  if (!m_Open) {
    m_Open = [](const std::string& path, std::uint32_t sectorSize, int& error) {
      return TImageFileSource::Open(path, sectorSize, error);
    };
  }
}

std::uint32_t TPosixDriveFacts::DriveType(char letter) {
  const TPosixDrive* drive = m_Table.Find(letter);
  if (drive == nullptr) return kDriveNoRootDir;
  if (drive->SysName.empty()) return kDriveFixed;  // an image file, or a device sysfs does not list
  // The name tests come before the sysfs removable flag, so sr0 is reported as an optical drive
  // even though its flag is usually 1.
  if (IsOpticalName(drive->SysName)) return kDriveCdrom;
  if (IsRamDiskName(drive->SysName)) return kDriveRamDisk;
  if (IsFloppyName(drive->SysName) || SysRemovable(SysDir(m_Table, *drive))) return kDriveRemovable;
  return kDriveFixed;
}

bool TPosixDriveFacts::VolumeInformation(char letter, std::string& label, std::uint32_t& serial) {
  // Cleared before anything can fail, so a false return leaves an empty label and serial 0, not
  // the caller's old values. True with serial 0 is normal too: an ext4 volume has no 32-bit
  // serial.
  label.clear();
  serial = 0;
  const TPosixDrive* drive = m_Table.Find(letter);
  TVolumeId volume;
  if (drive == nullptr || !ProbeVolume(drive->Path, volume)) return false;
  label = volume.Label;
  serial = VolumeSerialOf(volume.Type, volume.Uuid);
  return true;
}

std::int64_t TPosixDriveFacts::TotalSize(char letter) {
  const TPosixDrive* drive = m_Table.Find(letter);
  if (drive == nullptr) return -1;
  int error = 0;
  const std::unique_ptr<TImageFileSource> source = m_Open(drive->Path, drive->SectorSize, error);
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Only a refusal falls back to sysfs. Any other failed open, such as a card reader without a
  // card, goes on to the -1 below, and so does a refused image, which has no sysfs name.
  if (source == nullptr && IsDenial(error) && !drive->SysName.empty()) {
    // Closed to this user: the size the kernel lists, in 512-byte units.
    const std::uint64_t units = ReadSysNumber(SysDir(m_Table, *drive) + "/size").value_or(0);
    if (units == 0) return -1;
    // Dividing the limit keeps the test itself from overflowing. 2097152 units give 1073741824
    // bytes; a size beyond the signed range is held at the largest value.
    return units > kLargest / 512 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(units * 512);
  }
  TDriveGeometry geometry;
  if (source == nullptr || !source->GetDriveGeometry(geometry) || geometry.TotalSectors == 0) return -1;
  if (geometry.TotalSectors > kLargest / geometry.BytesPerSector) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(geometry.TotalSectors * geometry.BytesPerSector);
}

bool TPosixDriveFacts::AccessDenied(char letter) {
  const TPosixDrive* drive = m_Table.Find(letter);
  if (drive == nullptr) return false;
  int error = 0;
  // The opened source is a temporary, destroyed within this statement, so the check leaves no
  // device open.
  return m_Open(drive->Path, drive->SectorSize, error) == nullptr && IsDenial(error);
}

std::int64_t TPosixDriveFacts::FreeSize(char letter) {
  const TPosixDrive* drive = m_Table.Find(letter);
  struct stat st {};
  // st_rdev is the device the node stands for, while st_dev would be the file system holding the
  // node. Only a block device has a useful st_rdev here, so image files stop at this line.
  if (drive == nullptr || ::stat(drive->Path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return -1;
  const std::string mountPoint = MountPointOf(st.st_rdev);
  struct statvfs fs {};
  if (mountPoint.empty() || ::statvfs(mountPoint.c_str(), &fs) != 0) return -1;
  // f_bavail leaves out the blocks reserved for root and counts in units of f_frsize, not f_bsize:
  // 1000 blocks of 4096 give 4096000 bytes. The cast comes first so that the product is formed in
  // 64 bits.
  const auto bytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  return bytes > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(bytes);
}

bool TPosixDriveFacts::ReadOnlyFlag(char letter) {
  const TPosixDrive* drive = m_Table.Find(letter);
  if (drive == nullptr) return true;
  if (!drive->SysName.empty()) {
    // A missing or unreadable "ro" file decides nothing; the question then goes to the node
    // itself.
    if (const auto readOnly = ReadSysNumber(SysDir(m_Table, *drive) + "/ro")) return *readOnly != 0;
  }
  struct stat st {};
  if (::stat(drive->Path.c_str(), &st) != 0) return true;
  if (S_ISREG(st.st_mode)) return ::access(drive->Path.c_str(), W_OK) != 0;
  // O_NONBLOCK lets the open succeed on an optical drive without a disc, where a plain open would
  // fail and the flag could not be asked for.
  const int fd = ::open(drive->Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  int readOnly = 1;
  const bool known = ::ioctl(fd, BLKROGET, &readOnly) == 0;
  ::close(fd);
  return !known || readOnly != 0;
}

std::string TPosixDriveFacts::Location(char letter) {
  const TPosixDrive* drive = m_Table.Find(letter);
  return drive != nullptr ? drive->Path : std::string();
}

// m_Facts holds a reference to the member m_Table, not to the argument. Members are built in
// declaration order, so m_Table must stay declared before m_Facts, and the deleted copy operations
// keep that reference from pointing into another object.
TPosixDriveAccess::TPosixDriveAccess(TDriveTable table) : m_Table(std::move(table)) {}

TImageFileSource* TPosixDriveAccess::Source(std::uint8_t drive) const {
  const auto cached = m_Sources.find(drive);
  if (cached != m_Sources.end()) return cached->second.get();
  const TPosixDrive* entry = m_Table.Find(DriveLetterOf(drive));
  if (entry == nullptr) {
    m_LastError = ENXIO;
    return nullptr;
  }
  int error = 0;
  std::unique_ptr<TImageFileSource> source = TImageFileSource::Open(entry->Path, entry->SectorSize, error);
  if (source == nullptr) {
    m_LastError = error;
    return nullptr;
  }
  // The map owns the source. A std::map does not move its elements on insertion, so the returned
  // pointer stays good while other drives are opened, until CloseDevices clears the map.
  return m_Sources.emplace(drive, std::move(source)).first->second.get();
}

bool TPosixDriveAccess::ReadSectors(std::uint8_t drive, std::uint64_t first, std::uint32_t count,
                                    std::uint8_t* buffer, std::size_t bufferBytes) {
  TImageFileSource* source = Source(drive);
  if (source == nullptr) return false;
  const bool read = source->ReadSectors(first, count, buffer, bufferBytes);
  // Taken over after a successful read too, so that it replaces what an earlier call on another
  // drive left behind.
  m_LastError = source->LastErrorCode();
  return read;
}

bool TPosixDriveAccess::GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) {
  geometry = TDriveGeometry{};
  TImageFileSource* source = Source(drive);
  if (source == nullptr) return false;
  if (!source->GetDriveGeometry(geometry)) {
    m_LastError = source->LastErrorCode();
    // Zeroed a second time because the source was handed the record and may have filled part of it
    // before failing.
    geometry = TDriveGeometry{};
    return false;
  }
  if (source->IsBlockDevice()) {
    switch (m_Facts.DriveType(DriveLetterOf(drive))) {
      case kDriveCdrom:
        geometry.Kind = 4;
        geometry.Removable = 1;
        break;
      case kDriveRemovable:
        // Find cannot give null here: DriveType answers kDriveRemovable only for a letter that is
        // in the table and has a sysfs name.
        geometry.Kind = IsFloppyName(m_Table.Find(DriveLetterOf(drive))->SysName) ? 1 : 2;
        geometry.Removable = 1;
        break;
      default:
        geometry.Kind = 3;
        geometry.Removable = 0;
        break;
    }
  }
  m_LastError = 0;
  return true;
}

bool TPosixDriveAccess::HoldsFolder(std::uint8_t drive, const std::string& folder) const {
  // This can open the medium, so a drive that fails to open answers false and leaves its error in
  // m_LastError, although the method is const.
  const TImageFileSource* source = Source(drive);
  return source != nullptr && source->HoldsFolder(folder);
}

}  // namespace salvora::posix

namespace salvora {

std::unique_ptr<TDriveAccess> NewPlatformDriveAccess(const std::vector<TDriveMapping>& mappings, std::string& error) {
  std::optional<posix::TDriveTable> table = posix::TDriveTable::Build(mappings, posix::TSystemPaths{}, error);
  if (!table) return nullptr;
  return std::make_unique<posix::TPosixDriveAccess>(std::move(*table));
}

}  // namespace salvora
