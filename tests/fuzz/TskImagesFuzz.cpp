// SPDX-License-Identifier: GPL-3.0-or-later
// The binding of The Sleuth Kit's library over damaged file systems. The
// input picks one of the small images tools/make-fuzz-images made (FAT12,
// FAT32, exFAT, NTFS, ext2, ext4) and patches its first megabytes: bytes at
// offsets it gives. The binding must list what the library makes of it
// without a fault of its own and place no run off the medium. The library
// is not instrumented: tools/fuzz records a fault inside it and goes on.
//
// The images' folder: SALVORA_FUZZ_IMAGES, else the build's fuzz-images.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "listing/tsk/TskFileSystemReader.h"

namespace {

constexpr const char* kImages[] = {"fat12", "fat32", "exfat", "ntfs", "ext2", "ext4"};
constexpr std::size_t kPatchedBytes = 4u << 20;  // the part of an image the patches reach

const std::vector<std::vector<std::uint8_t>>& Images() {
  static const std::vector<std::vector<std::uint8_t>> images = [] {
    const char* folder = std::getenv("SALVORA_FUZZ_IMAGES");
    const std::string base = folder != nullptr ? folder : SALVORA_FUZZ_IMAGES_DIR;
    std::vector<std::vector<std::uint8_t>> loaded;
    for (const char* name : kImages) {
      std::ifstream in(base + "/" + name + ".img", std::ios::binary | std::ios::ate);
      std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
      in.seekg(0);
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      loaded.push_back(std::move(bytes));
      if (loaded.back().empty() || !in) {
        std::fprintf(stderr, "fuzz_tsk_images: no image %s/%s.img (tools/make-fuzz-images makes them)\n",
                     base.c_str(), name);
        std::abort();
      }
    }
    return loaded;
  }();
  return images;
}

/// An image as the patches leave it, read without copying the image: each
/// read takes the image's bytes and lays the patches that touch them over them.
class TPatchedSource final : public salvora::TSectorSource {
 public:
  struct TPatch {
    std::size_t Offset;
    const std::uint8_t* Bytes;
    std::size_t Size;
  };
  TPatchedSource(const std::vector<std::uint8_t>& image, std::vector<TPatch> patches)
      : m_Image(image), m_Patches(std::move(patches)) {}

  bool ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest, std::size_t destBytes) override {
    const std::uint64_t total = m_Image.size() / 512;
    const std::size_t bytes = static_cast<std::size_t>(count) * 512;
    if (first > total || count > total - first || bytes > destBytes) return false;
    const std::size_t begin = static_cast<std::size_t>(first) * 512;
    std::memcpy(dest, m_Image.data() + begin, bytes);
    for (const TPatch& patch : m_Patches) {  // in input order: a later patch wins
      const std::size_t from = std::max(patch.Offset, begin);
      const std::size_t to = std::min(patch.Offset + patch.Size, begin + bytes);
      if (from < to) std::memcpy(dest + (from - begin), patch.Bytes + (from - patch.Offset), to - from);
    }
    return true;
  }
  bool GetDriveGeometry(salvora::TDriveGeometry& geometry) override {
    geometry = salvora::TDriveGeometry{};
    geometry.BytesPerSector = 512;
    geometry.TotalSectors = m_Image.size() / 512;
    return true;
  }
  bool HoldsFolder(const std::string& /*folder*/) const override { return false; }

 private:
  const std::vector<std::uint8_t>& m_Image;
  std::vector<TPatch> m_Patches;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace salvora;
  if (size == 0) return 0;
  const auto& images = Images();
  const std::vector<std::uint8_t>& image = images[data[0] % images.size()];
  // Patches: offset (3 bytes, within the first kPatchedBytes), length (1 byte), bytes.
  const std::size_t reach = std::min(image.size(), kPatchedBytes);
  std::vector<TPatchedSource::TPatch> patches;
  for (std::size_t at = 1; at + 4 <= size;) {
    const std::size_t offset = (data[at] | data[at + 1] << 8 | data[at + 2] << 16) % reach;
    const std::size_t length = std::min({std::size_t{data[at + 3]}, size - at - 4, image.size() - offset});
    patches.push_back({offset, data + at + 4, length});
    at += 4 + data[at + 3];
  }
  const std::uint64_t sectors = image.size() / 512;
  TPatchedSource source(image, std::move(patches));
  TDriveGeometry geometry;
  static_cast<void>(source.GetDriveGeometry(geometry));
  tsk::TTskFileSystemReader reader;
  TFileListing listing;
  std::string why;
  if (!reader.List(source, geometry, listing, why)) {
    SALVORA_REQUIRE(!why.empty());
    return 0;
  }
  for (const TListedFile& file : listing.Files) {
    SALVORA_REQUIRE(file.Volume < listing.Volumes.size());
    SALVORA_REQUIRE(!file.Resident || file.Data.size() == file.Size);
    std::uint64_t placed = 0;
    for (const TFileRun& run : file.Runs) {
      SALVORA_REQUIRE(run.Count > 0);
      SALVORA_REQUIRE(run.Hole || (run.First < sectors && run.Count <= sectors - run.First));
      placed += run.Count;
    }
    SALVORA_REQUIRE(file.Runs.empty() || placed * 512 >= file.Size);
  }
  return 0;
}
