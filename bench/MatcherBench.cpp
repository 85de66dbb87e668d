// SPDX-License-Identifier: GPL-3.0-or-later
// How long the matcher takes per sector, over the catalogue we ship.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/FileDetection.h"

namespace {

constexpr std::size_t kSectorBytes = 512;
constexpr std::size_t kMediumBytes = std::size_t{64} << 20;

std::string ShippedCatalogue() {
  if (const char* path = std::getenv("SALVORA_CATALOGUE")) return path;
  return std::string(SALVORA_BIN_DIR) + "/Salvora.ini";
}

const std::vector<std::uint8_t>& RandomMedium() {
  // Built at the first call and shared afterwards, since the benchmark library may run the
  // function several times while it settles the number of iterations.
  static const std::vector<std::uint8_t> medium = [] {
    std::vector<std::uint8_t> bytes(kMediumBytes);
    // The fixed seed gives the same bytes in every run, so timings can be compared.
    std::mt19937_64 random(0x5A17A0BA);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      const std::uint64_t word = random();
      // Shifting takes the low byte first whatever the machine's byte order. The size is a
      // multiple of 8, so the last word ends exactly at the end of the buffer.
      for (std::size_t b = 0; b < 8; ++b) bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    return bytes;
  }();
  return medium;
}

// Every shipped format searched, over 64 MiB of pseudo-random sectors.
void BM_DetectFileStart(benchmark::State& state) {
  salvora::TDataStorage storage;
  storage.LoadFromIni(ShippedCatalogue());
  // LoadFromIni reports no error; an unreadable file shows only as an empty list.
  if (storage.Formats.Empty()) {
    state.SkipWithError("the shipped catalogue could not be read");
    return;
  }
  // Overrides the Search values of the file, and has to come before Prepare is given the storage.
  for (int i = 0; i < storage.Formats.Count(); ++i) storage.Formats[i].Search = true;
  salvora::TFileMatcher matcher;
  matcher.Prepare(storage);

  const std::vector<std::uint8_t>& medium = RandomMedium();
  const std::size_t sectors = medium.size() / kSectorBytes;
  std::string prefix, extension;
  std::size_t starts = 0;
  for (auto _ : state) {
    for (std::size_t s = 0; s < sectors; ++s) {
      starts += matcher.DetectFileStart(medium.data() + s * kSectorBytes, kSectorBytes, prefix, extension) ? 1 : 0;
    }
    benchmark::DoNotOptimize(starts);
  }
  state.counters["formats"] = storage.Formats.Count();
  // `starts` adds up over all iterations, hence the division.
  state.counters["starts_per_pass"] = static_cast<double>(starts) / static_cast<double>(state.iterations());
  // The two flags turn the value into time / (value * iterations). With 131072 sectors the value
  // is 0.000131072, so a pass of 0.131072 s shows as 1000 ns per sector.
  state.counters["ns_per_sector"] = benchmark::Counter(
      static_cast<double>(sectors) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(medium.size()));
}
BENCHMARK(BM_DetectFileStart)->Unit(benchmark::kMillisecond);

}  // namespace
