// SPDX-License-Identifier: GPL-3.0-or-later
// salvora-listing: The Sleuth Kit's library in a process of its own. It never
// opens the medium: it asks the run that started it for sectors over its
// standard input and output, and sends back what the file systems list. Before
// anything else it closes every other descriptor and limits itself (memory,
// CPU time, no file of any size written), so that a damaged file system that
// makes the library crash, hang or run wild costs the run nothing but the
// names.
//
//   salvora-listing BYTES_PER_SECTOR TOTAL_SECTORS
//
// For the tests only: SALVORA_LISTING_TEST_FAULT=crash|hang|memory|garbage|write
// makes it crash, hang, use memory until refused, reply garbage, or try to
// write a file (SALVORA_LISTING_TEST_FILE) and reply with what happened.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "listing/ListingWire.h"
#include "listing/tsk/TskFileSystemReader.h"

namespace {

using namespace salvora;

constexpr rlim_t kDataLimit = rlim_t{1} << 30;  // 1 GiB beyond what the program holds at start
constexpr rlim_t kCpuSeconds = 30 * 60;

bool WriteAll(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool ReadAll(std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(STDIN_FILENO, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

/// The medium, asked of the run sector request by sector request.
class TPipeSectorSource final : public TSectorSource {
 public:
  TPipeSectorSource(std::uint32_t bytesPerSector, std::uint64_t totalSectors, const TFileListing& listing)
      : m_BytesPerSector(bytesPerSector), m_TotalSectors(totalSectors), m_Listing(listing) {}

  bool ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest, std::size_t destBytes) override {
    if (count == 0 || count > wire::kMaxSectorsPerRequest || first >= m_TotalSectors ||
        count > m_TotalSectors - first || static_cast<std::uint64_t>(count) * m_BytesPerSector > destBytes) {
      return false;
    }
    std::vector<std::uint8_t> out;
    wire::AppendProgress(out, m_Listing.Files.size());
    wire::AppendRead(out, first, count);
    if (!WriteAll(out)) throw std::runtime_error("the run no longer listens");
    std::uint8_t header[wire::kHeaderBytes];
    if (!ReadAll(header, sizeof header)) throw std::runtime_error("the run no longer answers");
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(header[1 + i]) << (8 * i);
    const std::size_t bytes = static_cast<std::size_t>(count) * m_BytesPerSector;
    if (header[0] != static_cast<std::uint8_t>(wire::TKind::Sectors) || (length != 1 && length != 1 + bytes)) {
      throw std::runtime_error("the run's answer is malformed");
    }
    std::uint8_t delivered = 0;
    if (!ReadAll(&delivered, 1)) throw std::runtime_error("the run no longer answers");
    if (length == 1) return false;
    return ReadAll(dest, bytes);
  }

  bool GetDriveGeometry(TDriveGeometry& geometry) override {
    geometry = TDriveGeometry{};
    geometry.BytesPerSector = m_BytesPerSector;
    geometry.TotalSectors = m_TotalSectors;
    return true;
  }

  bool HoldsFolder(const std::string& /*folder*/) const override { return false; }

 private:
  std::uint32_t m_BytesPerSector;
  std::uint64_t m_TotalSectors;
  const TFileListing& m_Listing;
};

// The process's data already mapped (VmData of /proc/self/status), in bytes; 0
// when it cannot be read. A sanitizer's shadow memory is mapped before main()
// and counts as data.
rlim_t DataInUse() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmData: %llu kB", &kib) == 1) break;
  }
  std::fclose(status);
  return static_cast<rlim_t>(kib) * 1024;
}

void LimitItself() {
  // Nothing but the pipes to the run: no other file can be reached or written.
  ::close_range(3, std::numeric_limits<unsigned>::max(), 0);
  const rlim_t dataLimit = DataInUse() + kDataLimit;  // 1 GiB more than it holds at start
  const rlimit data{dataLimit, dataLimit};
  const rlimit cpu{kCpuSeconds, kCpuSeconds};
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_DATA, &data);
  ::setrlimit(RLIMIT_CPU, &cpu);
  ::setrlimit(RLIMIT_FSIZE, &none);
  ::setrlimit(RLIMIT_CORE, &none);
}

[[noreturn]] void Hang() {
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  LimitItself();
  if (argc != 3) {
    std::fputs("usage: salvora-listing BYTES_PER_SECTOR TOTAL_SECTORS\n", stderr);
    return 2;
  }
  char* end = nullptr;
  const unsigned long long bytesPerSector = std::strtoull(argv[1], &end, 10);
  const bool sectorsOk = *end == '\0';
  const unsigned long long totalSectors = std::strtoull(argv[2], &end, 10);
  if (!sectorsOk || *end != '\0' || bytesPerSector == 0 || bytesPerSector > 65536 || totalSectors == 0) {
    std::fputs("salvora-listing: bad geometry\n", stderr);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::uint8_t> out;
  wire::AppendGreeting(out);
  if (!WriteAll(out)) return 1;

  const char* fault = std::getenv("SALVORA_LISTING_TEST_FAULT");
  const std::string test = fault != nullptr ? fault : "";
  if (test == "crash") std::raise(SIGSEGV);
  if (test == "hang") Hang();
  if (test == "memory") {
    std::vector<std::vector<std::uint8_t>> hoard;
    for (;;) hoard.emplace_back(std::size_t{64} << 20, std::uint8_t{1});  // until refused
  }
  if (test == "garbage") {
    out.assign(4096, 0xA5);
    WriteAll(out);
    Hang();
  }
  if (test == "write") {
    // The limits at work: the file cannot be written, and the run is told what happened.
    const char* path = std::getenv("SALVORA_LISTING_TEST_FILE");
    std::string what = "the test names no file";
    if (path != nullptr) {
      std::signal(SIGXFSZ, SIG_IGN);
      std::FILE* file = std::fopen(path, "wb");
      if (file == nullptr) {
        what = std::string("the test file was not created: ") + std::strerror(errno);
      } else {
        const bool written = std::fputs("written by the listing", file) >= 0 && std::fflush(file) == 0;
        what = written ? "the test file was written" : std::string("the test file was not written: ") + std::strerror(errno);
        std::fclose(file);
      }
    }
    out.clear();
    wire::AppendDone(out, false, what, true);
    return WriteAll(out) ? 0 : 1;
  }

  TFileListing listing;
  std::string why;
  bool found = false;
  bool failed = false;
  try {
    TPipeSectorSource source(static_cast<std::uint32_t>(bytesPerSector), totalSectors, listing);
    TDriveGeometry geometry;
    static_cast<void>(source.GetDriveGeometry(geometry));
    tsk::TTskFileSystemReader reader;
    found = reader.List(source, geometry, listing, why);
  } catch (const std::bad_alloc&) {
    found = false;
    failed = true;
    why = "the listing needs more memory than it may have";
  } catch (const std::exception& error) {
    found = false;
    failed = true;
    why = error.what();
  }
  if (!found) listing = TFileListing{};
  out.clear();
  for (const TListedVolume& volume : listing.Volumes) wire::AppendVolume(out, volume);
  for (const TListedFile& file : listing.Files) {
    wire::AppendFile(out, file);
    if (out.size() > (std::size_t{4} << 20)) {
      if (!WriteAll(out)) return 1;
      out.clear();
    }
  }
  wire::AppendDone(out, found, why, failed);
  return WriteAll(out) ? 0 : 1;
}
