// SPDX-License-Identifier: GPL-3.0-or-later
// Sectors of a disk image file or a block device, read through POSIX calls.
#include "media/posix/ImageFileSource.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "media/posix/MountTable.h"
#include "media/posix/SysBlock.h"

namespace salvora::posix {

namespace {

namespace fs = std::filesystem;

// The folder itself when it exists, else its nearest existing ancestor.
fs::path NearestExisting(const std::string& folder) {
  std::error_code ec;
  // A relative folder is taken from the current directory, which gives the walk below real
  // ancestors to climb through.
  fs::path path = fs::absolute(fs::path(folder), ec).lexically_normal();
  if (ec) path = fs::path(folder);
  while (!path.empty()) {
    struct stat st {};
    // Any failure of stat counts as not existing. For /mnt/usb/new/out with only /mnt/usb present,
    // two steps up give /mnt/usb.
    if (::stat(path.c_str(), &st) == 0) return path;
    const fs::path parent = path.parent_path();
    // The root is its own parent, so without this test the loop would never end there.
    if (parent == path) break;
    path = parent;
  }
  return path;
}

// Block devices named as the source of the mounts whose file system has the
// device number `fsDevice`. A btrfs volume, for one, reports an anonymous
// device number in stat() that only the mount table ties to its disk.
std::vector<std::uint64_t> MountSourcesOf(std::uint64_t fsDevice) {
  std::vector<std::uint64_t> sources;
  for (const TMountEntry& mount : ReadMountTable()) {
    if (mount.Device != fsDevice) continue;
    struct stat st {};
    // Sources that are no device node, such as "tmpfs" or "proc", are dropped here.
    if (::stat(mount.Source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) sources.push_back(st.st_rdev);
  }
  return sources;
}

}  // namespace

// Until the object is built, this method owns the descriptor, so each early return after the open
// must close it. The error is stored before closing, since close may change errno.
std::unique_ptr<TImageFileSource> TImageFileSource::Open(const std::string& path, std::uint32_t sectorSize,
                                                         int& error, const std::string& sysRoot) {
  error = 0;
  if (sectorSize != 0 && !IsValidSectorSize(sectorSize)) {
    error = EINVAL;
    return nullptr;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat st {};
  // Asks the open descriptor rather than the path, so the checks apply to the very file that will
  // be read.
  if (::fstat(fd, &st) != 0) {
    error = errno;
    ::close(fd);
    return nullptr;
  }
  const bool blockDevice = S_ISBLK(st.st_mode);
  if (!blockDevice && !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return nullptr;
  }
  std::uint32_t size = sectorSize;
  // Stays false for a size the caller chose and for the 512-byte fallback. ReadSectors then skips
  // its check for a swapped medium, as there is no reported size to compare with.
  bool ownSize = false;  // the device's logical sector size
  if (size == 0) {
    size = kDefaultImageSectorSize;
    int logical = 0;
    if (blockDevice && ::ioctl(fd, BLKSSZGET, &logical) == 0 && logical > 0 &&
        IsValidSectorSize(static_cast<std::uint32_t>(logical))) {
      size = static_cast<std::uint32_t>(logical);
      ownSize = true;
    }
  }
  return std::unique_ptr<TImageFileSource>(
      new TImageFileSource(fd, path, blockDevice, blockDevice ? st.st_rdev : 0, size, ownSize, sysRoot));
}

TImageFileSource::TImageFileSource(int fd, std::string path, bool blockDevice, std::uint64_t device,
                                   std::uint32_t sectorSize, bool ownSectorSize, std::string sysRoot)
    : m_Fd(fd),
      m_Path(std::move(path)),
      m_BlockDevice(blockDevice),
      m_Device(device),
      m_SectorSize(sectorSize),
      m_OwnSectorSize(ownSectorSize),
      m_SysRoot(std::move(sysRoot)) {}

// Open builds the object only around a valid descriptor, and copying is deleted, so it is closed
// exactly once.
TImageFileSource::~TImageFileSource() { ::close(m_Fd); }

bool TImageFileSource::IsValidSectorSize(std::uint32_t size) noexcept {
  // A power of two has a single bit set: 4096 & 4095 is 0, while 1000 & 999 is 992. The lower
  // bound also keeps out 0, which would pass the bit test.
  return size >= kMinSectorSize && size <= kMaxSectorSize && (size & (size - 1)) == 0;
}

// The size is asked anew at each call, because an image can grow or shrink and a medium can be
// changed. Block devices need the ioctl, as their st_size does not give the capacity.
bool TImageFileSource::QuerySize(std::uint64_t& bytes) {
  if (m_BlockDevice) {
    std::uint64_t size = 0;
    if (::ioctl(m_Fd, BLKGETSIZE64, &size) != 0) {
      m_LastError = errno;
      return false;
    }
    bytes = size;
    return true;
  }
  struct stat st {};
  if (::fstat(m_Fd, &st) != 0) {
    m_LastError = errno;
    return false;
  }
  bytes = static_cast<std::uint64_t>(st.st_size);
  return true;
}

std::uint64_t TImageFileSource::SectorsIn(std::uint64_t bytes) const noexcept {
  const std::uint64_t whole = bytes / m_SectorSize;
  // An image of 1300 bytes with 512-byte sectors has 2 whole sectors and 276 bytes over, which
  // makes 3; a device of that size would count 2.
  return !m_BlockDevice && bytes % m_SectorSize != 0 ? whole + 1 : whole;
}

bool TImageFileSource::GetDriveGeometry(TDriveGeometry& geometry) {
  // Cleared before the query, so a failure leaves TotalSectors 0 and no values from an earlier
  // call.
  geometry = TDriveGeometry{};
  std::uint64_t bytes = 0;
  if (!QuerySize(bytes)) return false;
  geometry.BytesPerSector = m_SectorSize;
  geometry.TotalSectors = SectorsIn(bytes);
  if (m_BlockDevice) {
    std::uint64_t removable = 0;
    std::ifstream in(SysDevBlockDir(m_Device, m_SysRoot) + "/removable");
    // A file that is missing or unreadable counts as not removable, so the drive is then reported
    // as a fixed disk.
    const bool isRemovable = (in >> removable) && removable != 0;
    geometry.Removable = isRemovable ? 1 : 0;
    geometry.Kind = isRemovable ? 2 : 3;
  }
  return true;
}

bool TImageFileSource::ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest,
                                   std::size_t destBytes) {
  // Widened before multiplying: 65536 sectors of 65536 bytes are 2^32, which would wrap to 0 in 32
  // bits and pass the test.
  if (static_cast<std::uint64_t>(count) * m_SectorSize > destBytes) {
    m_LastError = ENOBUFS;
    return false;
  }
  if (m_OwnSectorSize) {
    int logical = 0;
    // If the query itself fails, the read goes on; only a size that differs stops it.
    if (::ioctl(m_Fd, BLKSSZGET, &logical) == 0 && static_cast<std::uint32_t>(logical) != m_SectorSize) {
      m_LastError = EMEDIUMTYPE;
      return false;
    }
  }
  std::uint64_t bytes = 0;
  if (!QuerySize(bytes)) return false;
  const std::uint64_t total = SectorsIn(bytes);
  // Comparing with total - first avoids the overflow that first + count could have, and the test
  // before it keeps the subtraction from wrapping. With 3 sectors, first 2 and count 2 are
  // refused, as 2 > 1.
  if (count == 0 || dest == nullptr || first >= total || count > total - first) {
    m_LastError = EINVAL;
    return false;
  }
  // first < total <= 2^63 / sector size + 1, so the offset cannot overflow.
  std::uint64_t offset = first * m_SectorSize;
  std::size_t left = static_cast<std::size_t>(count) * m_SectorSize;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - left) {
    m_LastError = EOVERFLOW;
    return false;
  }
  // An image's partial last sector: its bytes, then zeros to the sector's end.
  if (left > bytes - offset) {
    // For sector 2 of a 1300-byte image, the offset is 1024: 276 bytes are stored and the other
    // 236 become zeros. `left` then shrinks to 276, so the loop below does not run into the end of
    // the file.
    const auto stored = static_cast<std::size_t>(bytes - offset);
    std::memset(dest + stored, 0, left - stored);
    left = stored;
  }
  while (left > 0) {
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped. It takes
    // the offset as an argument and leaves the descriptor's file position alone.
    const ssize_t got = ::pread(m_Fd, dest, left, static_cast<off_t>(offset));
    if (got < 0) {
      // A signal interrupted the call before anything was read; the same piece is asked for again.
      if (errno == EINTR) continue;
      m_LastError = errno;
      return false;
    }
    if (got == 0) {  // the medium shrank under us
      m_LastError = EIO;
      return false;
    }
    dest += got;
    offset += static_cast<std::uint64_t>(got);
    left -= static_cast<std::size_t>(got);
  }
  m_LastError = 0;
  return true;
}

bool TImageFileSource::HoldsFolder(const std::string& folder) const {
  // The devices this medium is read through: the block device itself, or the
  // loop devices an image backs.
  std::vector<std::uint64_t> devices;
  if (m_BlockDevice) {
    devices.push_back(m_Device);
  } else {
    struct stat image {};
    // Without a loop device on top, the image list is empty and the answer is false, even for a
    // folder beside the image.
    if (::fstat(m_Fd, &image) == 0) devices = LoopDevicesBackedBy(image.st_dev, image.st_ino, m_SysRoot);
  }
  if (devices.empty()) return false;
  const fs::path existing = NearestExisting(folder);
  struct stat st {};
  if (existing.empty() || ::stat(existing.c_str(), &st) != 0) return false;
  const std::vector<std::uint64_t> sources = MountSourcesOf(st.st_dev);
  for (const std::uint64_t device : devices) {
    // Checks the file system's own device number first, then the devices its mounts name as
    // source; one match with one of this medium's devices is enough.
    if (DeviceContains(device, st.st_dev, m_SysRoot)) return true;
    for (const std::uint64_t source : sources) {
      if (DeviceContains(device, source, m_SysRoot)) return true;
    }
  }
  return false;
}

}  // namespace salvora::posix
