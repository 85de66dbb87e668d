// SPDX-License-Identifier: GPL-3.0-or-later
#include "listing/tsk/TskFileSystemReader.h"

#include <tsk/libtsk.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <set>
#include <string_view>
#include <utility>

namespace salvora {

namespace tsk {
namespace {

// Sectors asked of the source in one read; the library reads 64 KiB at a time.
constexpr std::uint32_t kChunkSectors = 128;

/// The reading shared by the library's callbacks and the listing.
struct TReadContext {
  TSectorSource* Source = nullptr;
  std::uint32_t SectorBytes = 0;
  std::uint64_t TotalSectors = 0;
  std::vector<std::uint8_t> Buffer;
  std::exception_ptr Failure;  // what the source threw; every later read fails
};

/// The image the library sees. Allocated zeroed by calloc: the library takes
/// the leading TSK_IMG_INFO as its own and hands it back to CloseImage.
struct TSourceImage {
  TSK_IMG_INFO Info;
  TReadContext* Context;
};

/// Fills the context's buffer with sectors [first, first + count): one read,
/// else one read per sector with zeros for those that fail.
void ReadOrZeros(TReadContext& context, std::uint64_t first, std::uint32_t count) {
  const std::size_t bytes = static_cast<std::size_t>(count) * context.SectorBytes;
  std::uint8_t* dest = context.Buffer.data();
  if (context.Source->ReadSectors(first, count, dest, bytes)) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t* sector = dest + static_cast<std::size_t>(i) * context.SectorBytes;
    if (!context.Source->ReadSectors(first + i, 1, sector, context.SectorBytes)) {
      std::memset(sector, 0, context.SectorBytes);
    }
  }
}

ssize_t ReadImage(TSK_IMG_INFO* info, TSK_OFF_T offset, char* buf, size_t len) {
  TReadContext& context = *reinterpret_cast<TSourceImage*>(info)->Context;
  if (context.Failure || offset < 0) return -1;
  const std::uint64_t size = context.TotalSectors * context.SectorBytes;
  const auto start = static_cast<std::uint64_t>(offset);
  if (start >= size) return 0;
  len = static_cast<size_t>(std::min<std::uint64_t>(len, size - start));
  try {
    size_t done = 0;
    while (done < len) {
      const std::uint64_t pos = start + done;
      const std::uint64_t first = pos / context.SectorBytes;
      const std::size_t skip = pos % context.SectorBytes;
      const std::uint64_t wanted = (skip + (len - done) + context.SectorBytes - 1) / context.SectorBytes;
      const auto count = static_cast<std::uint32_t>(
          std::min<std::uint64_t>({wanted, kChunkSectors, context.TotalSectors - first}));
      ReadOrZeros(context, first, count);
      const size_t take =
          std::min<size_t>(static_cast<size_t>(count) * context.SectorBytes - skip, len - done);
      std::memcpy(buf + done, context.Buffer.data() + skip, take);
      done += take;
    }
  } catch (...) {
    context.Failure = std::current_exception();
    return -1;
  }
  return static_cast<ssize_t>(len);
}

void CloseImage(TSK_IMG_INFO* info) { std::free(reinterpret_cast<TSourceImage*>(info)); }

void StatImage(TSK_IMG_INFO* /*info*/, FILE* /*out*/) {}

struct TImageCloser {
  void operator()(TSK_IMG_INFO* info) const { tsk_img_close(info); }
};
struct TVolumeSystemCloser {
  void operator()(TSK_VS_INFO* vs) const { tsk_vs_close(vs); }
};
struct TFileSystemCloser {
  void operator()(TSK_FS_INFO* fs) const { tsk_fs_close(fs); }
};
struct TFileCloser {
  void operator()(TSK_FS_FILE* file) const { tsk_fs_file_close(file); }
};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

/// UTF-16LE to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(const std::uint8_t* bytes, std::size_t size) {
  std::string out;
  auto unit = [&](std::size_t i) { return static_cast<std::uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
  const std::size_t units = size / 2;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string FileSystemName(TSK_FS_TYPE_ENUM type) {
  const char* name = tsk_fs_type_toname(type);
  std::string text = name != nullptr ? name : "unknown";
  if (type == TSK_FS_TYPE_EXFAT) return "exFAT";
  if (TSK_FS_TYPE_ISFAT(type) || TSK_FS_TYPE_ISNTFS(type)) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  }
  return text;
}

/// The label in a FAT boot sector, or empty ("NO NAME" is none).
std::string FatBootLabel(TSK_FS_INFO* fs) {
  std::uint8_t boot[512] = {};
  if (tsk_fs_read(fs, 0, reinterpret_cast<char*>(boot), sizeof boot) != static_cast<ssize_t>(sizeof boot)) {
    return {};
  }
  const std::size_t extended = fs->ftype == TSK_FS_TYPE_FAT32 ? 64 : 36;  // the extended boot record
  if (boot[extended + 2] != 0x29) return {};
  std::string label = TrimRight(std::string(reinterpret_cast<const char*>(boot + extended + 7), 11));
  return label == "NO NAME" ? std::string() : label;
}

/// The volume name in an ext2/3/4 superblock.
std::string ExtLabel(TSK_FS_INFO* fs) {
  char name[16] = {};
  if (tsk_fs_read(fs, 1024 + 120, name, sizeof name) != static_cast<ssize_t>(sizeof name)) return {};
  return std::string(name, strnlen(name, sizeof name));
}

/// The name attribute of NTFS's $Volume record.
std::string NtfsLabel(TSK_FS_INFO* fs) {
  constexpr TSK_INUM_T kVolumeRecord = 3;
  std::unique_ptr<TSK_FS_FILE, TFileCloser> file(tsk_fs_file_open_meta(fs, nullptr, kVolumeRecord));
  if (!file) return {};
  const TSK_FS_ATTR* attr = tsk_fs_file_attr_get_type(file.get(), TSK_FS_ATTR_TYPE_NTFS_VNAME, 0, 0);
  if (attr == nullptr || (attr->flags & TSK_FS_ATTR_RES) == 0 || attr->rd.buf == nullptr || attr->size <= 0) {
    return {};
  }
  const auto size = std::min<std::size_t>(static_cast<std::size_t>(attr->size), attr->rd.buf_size);
  return Utf16LeToUtf8(attr->rd.buf, size);
}

/// One file system's walk: turns the library's entries into listed files.
class TWalk {
 public:
  TWalk(TSK_FS_INFO* fs, TReadContext& context, std::size_t volume, TFileListing& listing)
      : m_Fs(fs), m_Context(context), m_Volume(volume), m_Listing(listing) {}

  static TSK_WALK_RET_ENUM Visit(TSK_FS_FILE* file, const char* path, void* self) {
    auto& walk = *static_cast<TWalk*>(self);
    if (walk.m_Context.Failure) return TSK_WALK_STOP;
    try {
      walk.Add(file, path != nullptr ? path : "");
    } catch (...) {
      walk.m_Failure = std::current_exception();
      return TSK_WALK_STOP;
    }
    return TSK_WALK_CONT;
  }

  /// Rethrows what a visit threw.
  void Finish() {
    if (m_Failure) std::rethrow_exception(m_Failure);
  }

  /// The entries from now on are those of the orphans' folder, walked from it.
  void WalkingOrphans() noexcept { m_InOrphans = true; }

  /// The label FAT keeps as an entry of its root folder, empty when it had none.
  [[nodiscard]] const std::string& LabelEntry() const noexcept { return m_LabelEntry; }

 private:
  void Add(TSK_FS_FILE* file, std::string_view path) {
    if (file == nullptr || file->name == nullptr || file->name->name == nullptr || file->meta == nullptr) return;
    const std::string_view name = file->name->name;
    if (name.empty() || name == "." || name == "..") return;

    std::vector<std::string> folders;
    for (std::size_t at = 0; at < path.size();) {
      const std::size_t slash = std::min(path.find('/', at), path.size());
      if (slash > at) folders.emplace_back(path.substr(at, slash - at));
      at = slash + 1;
    }
    if (m_InOrphans) folders.insert(folders.begin(), "$OrphanFiles");
    const bool fat = TSK_FS_TYPE_ISFAT(m_Fs->ftype) && m_Fs->ftype != TSK_FS_TYPE_EXFAT;
    constexpr std::string_view kLabelSuffix = " (Volume Label Entry)";
    if (fat && folders.empty() && file->meta->size == 0 && EndsWith(name, kLabelSuffix)) {
      if ((file->name->flags & TSK_FS_NAME_FLAG_ALLOC) != 0) {
        m_LabelEntry = TrimRight(std::string(name.substr(0, name.size() - kLabelSuffix.size())));
      }
      return;
    }
    if (file->meta->type != TSK_FS_META_TYPE_REG) return;

    // The library's own entries: the records NTFS and exFAT keep at their
    // root, and the virtual folder of files no folder holds.
    const std::string_view top = folders.empty() ? name : std::string_view(folders.front());
    if (!folders.empty() && top == "$OrphanFiles") {
      folders.front() = "Orphans";
    } else if (!fat && StartsWith(top, "$")) {
      return;
    }

    const bool nameAllocated = (file->name->flags & TSK_FS_NAME_FLAG_ALLOC) != 0;
    const bool metaAllocated = (file->meta->flags & TSK_FS_META_FLAG_ALLOC) != 0;
    if (nameAllocated != metaAllocated) return;  // a deleted name whose record serves another file now
    // A deleted name is listed once per record: folders keep stale copies of
    // entries (NTFS index slack, ext directory blocks) besides the live one.
    const TSK_INUM_T record = file->name->meta_addr;
    if (!nameAllocated && m_Listed.contains(record)) return;

    TListedFile listed;
    listed.Volume = m_Volume;
    listed.Size = file->meta->size > 0 ? static_cast<std::uint64_t>(file->meta->size) : 0;
    listed.ModifiedTime = file->meta->mtime > 0 ? static_cast<std::int64_t>(file->meta->mtime) : 0;
    listed.Allocated = nameAllocated;
    // A deleted file of no bytes has nothing left to recover: the records
    // NTFS reserves and ext4's emptied inodes.
    if (!nameAllocated && listed.Size == 0) return;
    // A file whose bytes cannot be placed is listed all the same, without runs.
    if (!PlaceData(file, listed)) {
      listed.Runs.clear();
      listed.Resident = false;
      listed.Data.clear();
    }
    tsk_error_reset();
    folders.emplace_back(name);
    listed.Path = std::move(folders);
    m_Listing.Files.push_back(std::move(listed));
    m_Listed.insert(record);
  }

  /// Places the listed file's Size bytes: its default data's runs as sectors
  /// of the medium (holes for unwritten and sparse parts), or the data its
  /// record holds. False when they cannot be placed as whole sectors there.
  bool PlaceData(TSK_FS_FILE* file, TListedFile& listed) const {
    const std::uint64_t size = listed.Size;
    if (size == 0) return true;
    const TSK_FS_ATTR* attr = tsk_fs_file_attr_get(file);
    if (attr == nullptr || (attr->flags & (TSK_FS_ATTR_COMP | TSK_FS_ATTR_ENC)) != 0) return false;
    if ((attr->flags & TSK_FS_ATTR_RES) != 0) {
      if (attr->rd.buf == nullptr || attr->size < 0 || static_cast<std::uint64_t>(attr->size) < size ||
          attr->rd.buf_size < size) {
        return false;
      }
      listed.Resident = true;
      listed.Data.assign(attr->rd.buf, attr->rd.buf + size);
      return true;
    }
    if ((attr->flags & TSK_FS_ATTR_NONRES) == 0 || attr->nrd.skiplen != 0) return false;

    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t block = m_Fs->block_size;
    const auto base = static_cast<std::uint64_t>(m_Fs->offset);
    // Byte extents on the medium, neighbours joined; a hole's begin is unused.
    struct TExtent {
      std::uint64_t Begin;
      std::uint64_t Length;
      bool Hole;
    };
    std::vector<TExtent> extents;
    for (const TSK_FS_ATTR_RUN* run = attr->nrd.run; run != nullptr; run = run->next) {
      if ((run->flags & TSK_FS_ATTR_RUN_FLAG_ENCRYPTED) != 0) return false;
      if (run->len == 0) continue;
      if (block == 0 || run->len > kMax / block) return false;
      const std::uint64_t length = run->len * block;
      // Zeros: a sparse part, an extent allocated but never written (the
      // library marks it sparse), or a gap between extents (a filler), all of
      // which the library itself reads as zeros.
      if ((run->flags & (TSK_FS_ATTR_RUN_FLAG_SPARSE | TSK_FS_ATTR_RUN_FLAG_FILLER)) != 0) {
        if (!extents.empty() && extents.back().Hole) {
          extents.back().Length += length;
        } else {
          extents.push_back({0, length, true});
        }
        continue;
      }
      if (run->addr > (kMax - base) / block) return false;
      const std::uint64_t begin = base + run->addr * block;
      if (length > kMax - begin) return false;
      if (!extents.empty() && !extents.back().Hole && extents.back().Begin + extents.back().Length == begin) {
        extents.back().Length += length;
      } else {
        extents.push_back({begin, length, false});
      }
    }
    // FAT keeps no chain for a deleted file: the library follows free
    // clusters from the first one and stops at one in use. The guess it stands
    // for runs on, contiguous, to the file's size; the reader of the listing
    // weighs it.
    std::uint64_t placed = 0;
    for (const TExtent& extent : extents) placed += extent.Length;
    const bool fat = TSK_FS_TYPE_ISFAT(m_Fs->ftype);
    const bool deleted = (file->meta->flags & TSK_FS_META_FLAG_UNALLOC) != 0;
    if (fat && deleted && !extents.empty() && !extents.back().Hole && placed < size) {
      const std::uint64_t missing = (size - placed + block - 1) / block * block;
      const std::uint64_t fsEnd = base + (static_cast<std::uint64_t>(m_Fs->last_block) + 1) * block;
      TExtent& last = extents.back();
      if (last.Begin + last.Length > fsEnd || missing > fsEnd - (last.Begin + last.Length)) return false;
      last.Length += missing;
    }
    const std::uint64_t sector = m_Context.SectorBytes;
    std::uint64_t offset = 0;  // file bytes placed so far
    for (const TExtent& extent : extents) {
      if (offset >= size) break;
      const std::uint64_t length = std::min(extent.Length, size - offset);
      if (offset + length < size && length % sector != 0) return false;  // the next byte would not begin a sector
      const std::uint64_t count = (length + sector - 1) / sector;
      if (extent.Hole) {
        AddHole(listed.Runs, count);
      } else {
        if (extent.Begin % sector != 0) return false;
        const std::uint64_t first = extent.Begin / sector;
        if (first > m_Context.TotalSectors || count > m_Context.TotalSectors - first) return false;
        listed.Runs.push_back({first, count, false});
      }
      offset += length;
    }
    if (offset < size) return false;
    // Bytes past the initialized size (NTFS) read as zeros: a hole from there on.
    if (attr->nrd.initsize >= 0 && static_cast<std::uint64_t>(attr->nrd.initsize) < size) {
      const auto initialized = static_cast<std::uint64_t>(attr->nrd.initsize);
      if (initialized % sector != 0) return false;  // zeros from inside a sector
      std::uint64_t keep = initialized / sector;
      std::vector<TFileRun> runs;
      std::uint64_t total = 0;
      for (const TFileRun& run : listed.Runs) {
        total += run.Count;
        if (keep == 0) continue;
        TFileRun head = run;
        head.Count = std::min(run.Count, keep);
        keep -= head.Count;
        runs.push_back(head);
      }
      const std::uint64_t zeros = total - initialized / sector;
      listed.Runs = std::move(runs);
      AddHole(listed.Runs, zeros);
    }
    return true;
  }

  static void AddHole(std::vector<TFileRun>& runs, std::uint64_t count) {
    if (count == 0) return;
    if (!runs.empty() && runs.back().Hole) {
      runs.back().Count += count;
    } else {
      runs.push_back({0, count, true});
    }
  }

  TSK_FS_INFO* m_Fs;
  TReadContext& m_Context;
  std::size_t m_Volume;
  TFileListing& m_Listing;
  std::set<TSK_INUM_T> m_Listed;  // records of the files listed so far
  std::string m_LabelEntry;
  std::exception_ptr m_Failure;
  bool m_InOrphans = false;
};

/// Reads the file system at byte `offset` of the image as the listing's next
/// volume of `sectors` sectors (0: as many as the file system says). False when
/// none is there.
bool ListVolume(TSK_IMG_INFO* image, TReadContext& context, std::uint64_t offset, std::uint64_t sectors,
                TFileListing& listing) {
  std::unique_ptr<TSK_FS_INFO, TFileSystemCloser> fs(
      tsk_fs_open_img(image, static_cast<TSK_OFF_T>(offset), TSK_FS_TYPE_DETECT));
  if (!fs) {
    tsk_error_reset();
    return false;
  }
  TListedVolume volume;
  volume.Number = static_cast<std::uint32_t>(listing.Volumes.size() + 1);
  volume.FileSystem = FileSystemName(fs->ftype);
  volume.FirstSector = offset / context.SectorBytes;
  if (sectors == 0) {
    sectors = static_cast<std::uint64_t>(fs->block_count) * fs->block_size / context.SectorBytes;
  }
  volume.Sectors = std::min(sectors, context.TotalSectors - volume.FirstSector);
  if (TSK_FS_TYPE_ISEXT(fs->ftype)) {
    volume.Label = ExtLabel(fs.get());
  } else if (TSK_FS_TYPE_ISNTFS(fs->ftype)) {
    volume.Label = NtfsLabel(fs.get());
  }
  tsk_error_reset();

  const std::size_t index = listing.Volumes.size();
  listing.Volumes.push_back(volume);
  TWalk walk(fs.get(), context, index, listing);
  // The library finds FAT's and exFAT's orphans by reading every free cluster
  // for stray folder entries, which costs another read of the whole volume:
  // they are hunted only where the folders list no file (a quick format).
  // Other file systems keep their orphans in records read anyway.
  const bool costlyOrphans = TSK_FS_TYPE_ISFAT(fs->ftype);
  const std::size_t before = listing.Files.size();
  auto flags = static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(TSK_FS_DIR_WALK_FLAG_RECURSE | TSK_FS_DIR_WALK_FLAG_ALLOC |
                                                       TSK_FS_DIR_WALK_FLAG_UNALLOC);
  if (costlyOrphans) flags = static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(flags | TSK_FS_DIR_WALK_FLAG_NOORPHAN);
  (void)tsk_fs_dir_walk(fs.get(), fs->root_inum, flags, &TWalk::Visit, &walk);  // what it found before a fault stays
  tsk_error_reset();
  walk.Finish();
  if (costlyOrphans && listing.Files.size() == before && !context.Failure) {
    walk.WalkingOrphans();
    (void)tsk_fs_dir_walk(fs.get(), TSK_FS_ORPHANDIR_INUM(fs.get()), flags, &TWalk::Visit, &walk);
    tsk_error_reset();
    walk.Finish();
  }
  if (TSK_FS_TYPE_ISFAT(fs->ftype) && fs->ftype != TSK_FS_TYPE_EXFAT) {
    listing.Volumes[index].Label = !walk.LabelEntry().empty() ? walk.LabelEntry() : FatBootLabel(fs.get());
    tsk_error_reset();
  }
  return true;
}

}  // namespace

bool TTskFileSystemReader::List(TSectorSource& source, const TDriveGeometry& geometry, TFileListing& listing,
                                std::string& why) {
  listing = TFileListing{};
  why.clear();
  const std::uint32_t sectorBytes = geometry.BytesPerSector;
  if (sectorBytes == 0 || sectorBytes % 512 != 0 || geometry.TotalSectors == 0 ||
      geometry.TotalSectors > static_cast<std::uint64_t>(std::numeric_limits<TSK_OFF_T>::max()) / sectorBytes) {
    why = "No file system was found: the medium's sectors cannot be read as a disk.";
    return false;
  }
  TReadContext context;
  context.Source = &source;
  context.SectorBytes = sectorBytes;
  context.TotalSectors = geometry.TotalSectors;
  context.Buffer.resize(static_cast<std::size_t>(kChunkSectors) * sectorBytes);

  tsk_error_reset();
  auto* raw = static_cast<TSourceImage*>(std::calloc(1, sizeof(TSourceImage)));
  if (raw == nullptr) throw std::bad_alloc();
  raw->Context = &context;
  std::unique_ptr<TSK_IMG_INFO, TImageCloser> image(
      tsk_img_open_external(raw, static_cast<TSK_OFF_T>(geometry.TotalSectors * sectorBytes), sectorBytes,
                            &ReadImage, &CloseImage, &StatImage));
  if (!image) {
    std::free(raw);
    tsk_error_reset();
    why = "No file system was found: the medium could not be opened.";
    return false;
  }

  {
    std::unique_ptr<TSK_VS_INFO, TVolumeSystemCloser> vs(tsk_vs_open(image.get(), 0, TSK_VS_TYPE_GPT));
    if (!vs) vs.reset(tsk_vs_open(image.get(), 0, TSK_VS_TYPE_DOS));
    tsk_error_reset();
    if (vs) {
      for (TSK_PNUM_T i = 0; i < vs->part_count && !context.Failure; ++i) {
        const TSK_VS_PART_INFO* part = tsk_vs_part_get(vs.get(), i);
        if (part == nullptr || (part->flags & TSK_VS_PART_FLAG_ALLOC) == 0) continue;
        const std::uint64_t offset = static_cast<std::uint64_t>(part->start) * vs->block_size;
        const std::uint64_t sectors = static_cast<std::uint64_t>(part->len) * vs->block_size / sectorBytes;
        if (offset % sectorBytes != 0 || offset / sectorBytes >= geometry.TotalSectors) continue;
        ListVolume(image.get(), context, offset, sectors, listing);
      }
    }
  }
  if (listing.Volumes.empty() && !context.Failure) ListVolume(image.get(), context, 0, geometry.TotalSectors, listing);
  tsk_error_reset();
  image.reset();
  if (context.Failure) std::rethrow_exception(context.Failure);
  if (listing.Volumes.empty()) {
    why = "No file system was found on the medium.";
    return false;
  }
  return true;
}

}  // namespace tsk
}  // namespace salvora
