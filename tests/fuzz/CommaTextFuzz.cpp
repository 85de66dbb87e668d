// SPDX-License-Identifier: GPL-3.0-or-later
// Comma text: any text read, written and read again gives the same list; any
// list written and read gives itself back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "catalogue/CommaText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace salvora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // text -> list -> text -> list
  const std::vector<std::string> list = SplitCommaText(text);
  const std::string written = JoinCommaText(list);
  SALVORA_REQUIRE(SplitCommaText(written) == list);
  SALVORA_REQUIRE(JoinCommaText(SplitCommaText(written)) == written);

  // The same bytes taken as a list of titles.
  FuzzedDataProvider provider(data, size);
  std::vector<std::string> titles;
  while (provider.remaining_bytes() > 0 && titles.size() < 64) titles.push_back(provider.ConsumeRandomLengthString(64));
  const std::string joined = JoinCommaText(titles);
  SALVORA_REQUIRE(SplitCommaText(joined) == titles);
  return 0;
}
