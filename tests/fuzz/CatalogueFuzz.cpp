// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue file: whatever it holds, the formats it loads save and load
// back the same, and saving them once more changes no byte. The matcher built
// from them reads only inside each sector and picks the format that walking the
// scripts line by line picks.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "catalogue/Catalogue.h"
#include "catalogue/FileDetection.h"

namespace {

using namespace salvora;

// A folder of this process for the catalogue file, under TMPDIR, removed at
// exit (tools/fuzz points TMPDIR at memory: every input writes the file twice).
const std::string& WorkFile() {
  static const std::string file = [] {
    const char* parent = std::getenv("TMPDIR");
    static std::string folder =
        std::string(parent != nullptr && *parent != '\0' ? parent : "/tmp") + "/salvora-fuzz-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    std::atexit([] {
      std::remove((folder + "/Salvora.ini").c_str());
      ::rmdir(folder.c_str());
    });
    return folder + "/Salvora.ini";
  }();
  return file;
}

void WriteText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool SameFormats(const TDataStorage& a, const TDataStorage& b) {
  if (a.Formats.Count() != b.Formats.Count()) return false;
  for (int i = 0; i < a.Formats.Count(); ++i) {
    const TFormat& x = a.Formats[i];
    const TFormat& y = b.Formats[i];
    if (x.Title != y.Title || x.Category != y.Category || x.Order != y.Order || x.FileExtension != y.FileExtension ||
        x.TypeDescription != y.TypeDescription || x.FilePrefix != y.FilePrefix || x.Search != y.Search ||
        x.ScanBytes != y.ScanBytes) {
      return false;
    }
  }
  return true;
}

// ---- The scripts walked the plain way, one line after another -----------------

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::vector<std::string_view> ScriptLines(std::string_view script) {
  while (!script.empty() && IsBlank(script.front())) script.remove_prefix(1);
  while (!script.empty() && IsBlank(script.back())) script.remove_suffix(1);
  std::vector<std::string_view> lines;
  if (script.empty()) return lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '\r' && script[i] != '\n') continue;
    lines.push_back(script.substr(start, i - start));
    if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(script.substr(start));
  return lines;
}

std::vector<std::string_view> LineEntries(std::string_view line) {
  std::vector<std::string_view> entries;
  if (line.empty()) return entries;
  std::size_t start = 0;
  for (std::size_t comma; (comma = line.find(',', start)) != std::string_view::npos; start = comma + 1) {
    entries.push_back(line.substr(start, comma - start));
  }
  if (start < line.size()) entries.push_back(line.substr(start));
  return entries;
}

struct TCompare {
  std::int32_t Offset;
  std::uint8_t Value;
};

enum class TOutcome { Matches, Fails, EndsTest };

// Walks one line over the sector; with `wanted`, collects its comparisons instead.
TOutcome WalkLine(std::string_view line, const std::uint8_t* sector, std::uint32_t size,
                  std::vector<TCompare>* wanted = nullptr) {
  bool lastCompares = false;
  for (const std::string_view entry : LineEntries(line)) {
    lastCompares = false;
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    std::int32_t offset = 0;
    if (!ParseScriptInteger(entry.substr(0, equals), offset)) return TOutcome::EndsTest;
    const std::size_t hash = entry.find('#', equals + 1);
    if (hash == std::string_view::npos) continue;
    std::int32_t value = 0;
    if (!ParseScriptInteger(entry.substr(hash + 1), value)) return TOutcome::EndsTest;
    const auto byte = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
    if (wanted != nullptr) {
      wanted->push_back({offset, byte});
    } else if (offset < 0 || static_cast<std::uint32_t>(offset) >= size || sector[offset] != byte) {
      return TOutcome::Fails;
    }
    lastCompares = true;
  }
  return lastCompares ? TOutcome::Matches : TOutcome::Fails;
}

const TFormat* WalkCatalogue(const TDataStorage& storage, const std::uint8_t* sector, std::uint32_t size) {
  for (int i = 0; i < storage.Formats.Count(); ++i) {
    const TFormat& format = storage.Formats[i];
    if (!format.Search) continue;
    for (const std::string_view line : ScriptLines(format.ScanBytes)) {
      const TOutcome outcome = WalkLine(line, sector, size);
      if (outcome == TOutcome::Matches) return &format;
      if (outcome == TOutcome::EndsTest) return nullptr;
    }
  }
  return nullptr;
}

// The sector of `size` bytes in a block of its own, so that a read past it stops the run.
void CheckSector(const TFileMatcher& matcher, const TDataStorage& storage, const std::vector<std::uint8_t>& bytes,
                 std::uint32_t size) {
  const std::unique_ptr<std::uint8_t[]> sector(new std::uint8_t[size]);
  for (std::uint32_t i = 0; i < size; ++i) sector[i] = i < bytes.size() ? bytes[i] : 0;
  const TFormat* found = matcher.Detect(sector.get(), size);
  SALVORA_REQUIRE(found == WalkCatalogue(storage, sector.get(), size));
  std::string prefix = "p";
  std::string extension = "e";
  const bool started = matcher.DetectFileStart(sector.get(), size, prefix, extension);
  SALVORA_REQUIRE(started == (found != nullptr));
  SALVORA_REQUIRE(started ? prefix == found->FilePrefix && extension == found->FileExtension
                          : prefix == "p" && extension == "e");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string& path = WorkFile();

  WriteText(path, text);
  TDataStorage loaded;
  loaded.LoadFromIni(path);
  loaded.Modified = true;
  SALVORA_REQUIRE(loaded.SaveToIni(path).Ok);
  const std::string saved = ReadText(path);

  TDataStorage again;
  again.LoadFromIni(path);
  SALVORA_REQUIRE(SameFormats(loaded, again));
  again.Modified = true;
  SALVORA_REQUIRE(again.SaveToIni(path).Ok);
  SALVORA_REQUIRE(ReadText(path) == saved);

  // The matcher over sectors made of the input, cut to a few sizes, and over
  // sectors that carry what each of the first lines compares.
  TFileMatcher matcher;
  matcher.Prepare(again);
  const std::vector<std::uint8_t> bytes(data, data + size);
  for (const std::uint32_t sectorSize : {0U, 1U, 2U, 3U, 16U, 512U, static_cast<std::uint32_t>(size)}) {
    CheckSector(matcher, again, bytes, sectorSize);
  }
  int lines = 0;
  for (int i = 0; i < again.Formats.Count() && lines < 16; ++i) {
    for (const std::string_view line : ScriptLines(again.Formats[i].ScanBytes)) {
      if (++lines > 16) break;
      std::vector<TCompare> wanted;
      (void)WalkLine(line, nullptr, 0, &wanted);
      std::vector<std::uint8_t> sector(512, 0);
      std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), sector.size()), sector.begin());
      for (const TCompare& compare : wanted) {
        if (compare.Offset >= 0 && compare.Offset < 512) {
          sector[static_cast<std::size_t>(compare.Offset)] = compare.Value;
        }
      }
      for (const std::uint32_t sectorSize : {2U, 512U}) CheckSector(matcher, again, sector, sectorSize);
    }
  }
  return 0;
}
