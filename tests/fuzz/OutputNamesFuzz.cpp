// SPDX-License-Identifier: GPL-3.0-or-later
// Output names: whatever the prefix and extension, the name stays one plain
// file name inside the destination folder, on POSIX and on Windows.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "recovery/OutputNames.h"

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The names Windows keeps for its devices, whatever their case.
bool IsWindowsDevice(std::string_view word) {
  static const std::array<std::string, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  const std::string upper = Upper(word);
  for (const std::string& device : kPlain) {
    if (upper == device) return true;
  }
  for (const std::string head : {"COM", "LPT"}) {
    for (const std::string tail : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "\xB9", "\xB2", "\xB3", "\xC2\xB9",
                                   "\xC2\xB2", "\xC2\xB3"}) {
      if (upper == head + tail) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace salvora;
  FuzzedDataProvider provider(data, size);
  const std::uint64_t number = provider.ConsumeIntegral<std::uint64_t>();
  const std::string prefix = provider.ConsumeRandomLengthString(64);
  const std::string extension = provider.ConsumeRemainingBytesAsString();

  const TNameParts parts = SafeNameParts(prefix, extension);
  const std::string name = OutputFileName(parts, number);
  const std::string dotExtension = parts.Extension.empty() ? "" : "." + parts.Extension;
  SALVORA_REQUIRE(name == parts.Prefix + std::to_string(number) + dotExtension);

  SALVORA_REQUIRE(!name.empty() && name.front() != '.');
  SALVORA_REQUIRE(name.back() != '.' && name.back() != ' ');  // Windows would drop them
  SALVORA_REQUIRE(name.find("..") == std::string::npos);
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    SALVORA_REQUIRE(code >= 32 && code != 127);
    SALVORA_REQUIRE(std::string_view("/\\<>:\"|?*").find(c) == std::string_view::npos);
  }
  // Windows takes the text before the first dot, less trailing spaces, for a device.
  std::string_view stem = std::string_view(name).substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  SALVORA_REQUIRE(!IsWindowsDevice(stem));
  return 0;
}
