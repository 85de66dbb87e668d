// SPDX-License-Identifier: GPL-3.0-or-later
// Registry-export text: what reading any text takes, writing gives back whole,
// and the written text reads without a skipped line; a file built by the calls
// of TRegFile, with what a line can hold, is written and read back whole too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "FuzzCheck.h"
#include "settings/RegFile.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The file that the same bytes describe as calls: keys, then values of each type.
salvora::TRegFile BuildFile(const std::uint8_t* data, std::size_t size) {
  using namespace salvora;
  FuzzedDataProvider provider(data, size);
  TRegFile file;
  TRegFileKey* key = nullptr;
  while (provider.remaining_bytes() > 0) {
    if (key == nullptr || provider.ConsumeIntegralInRange(0, 7) == 0) {
      std::string path = provider.ConsumeRandomLengthString(40);
      // What no key line holds: a line break, blanks at either end.
      for (char& c : path) {
        if (c == '\n') c = '|';
      }
      while (!path.empty() && IsBlank(path.front())) path.erase(path.begin());
      while (!path.empty() && IsBlank(path.back())) path.pop_back();
      key = &file.AddKey(path);
      continue;
    }
    std::string name = provider.ConsumeRandomLengthString(40);
    for (char& c : name) {
      if (c == '\n') c = '|';
    }
    TRegValue value;
    switch (provider.ConsumeIntegralInRange(0, 3)) {
      case 0: value.Type = TRegType::String; break;
      case 1: value.Type = TRegType::Dword; break;
      case 2: value.Type = TRegType::Binary; break;
      default: value.Type = static_cast<TRegType>(provider.ConsumeIntegral<std::uint32_t>()); break;
    }
    const std::string bytes = provider.ConsumeRandomLengthString(300);
    value.Data.assign(bytes.begin(), bytes.end());
    if (provider.ConsumeBool()) value.Data.push_back(0);
    key->SetValue(name, std::move(value));
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace salvora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const TRegFileParse first = ParseRegFile(text);
  if (!first.Recognised) SALVORA_REQUIRE(first.File.Keys.empty());
  const std::string written = FormatRegFile(first.File);
  const TRegFileParse again = ParseRegFile(written);
  SALVORA_REQUIRE(again.Recognised);
  SALVORA_REQUIRE(again.SkippedLines == 0);
  SALVORA_REQUIRE(again.File == first.File);
  SALVORA_REQUIRE(FormatRegFile(again.File) == written);

  // Names stay unique regardless of case, as the header promises.
  for (std::size_t k = 0; k < first.File.Keys.size(); ++k) {
    const TRegFileKey& key = first.File.Keys[k];
    SALVORA_REQUIRE(first.File.FindKey(key.Path) == &key);
    for (const TRegFileValue& value : key.Values) SALVORA_REQUIRE(key.FindValue(value.Name) == &value);
  }

  const TRegFile built = BuildFile(data, size);
  const TRegFileParse read = ParseRegFile(FormatRegFile(built));
  SALVORA_REQUIRE(read.Recognised && read.SkippedLines == 0);
  SALVORA_REQUIRE(read.File == built);
  return 0;
}
