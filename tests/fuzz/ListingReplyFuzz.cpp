// SPDX-License-Identifier: GPL-3.0-or-later
// The run's reader of the listing helper's reply: whatever bytes a helper the
// medium has taken over sends, the reader refuses them or takes a listing
// that, written again, reads back the same. It never faults.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "listing/ListingWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace salvora;
  const std::span<const std::uint8_t> reply(data, size);
  for (const std::uint32_t bytesPerSector : {512u, 4096u}) {
    TFileListing listing;
    bool found = false;
    std::string why;
    std::string error;
    if (!wire::ReadListingReply(reply, bytesPerSector, listing, found, why, error)) {
      SALVORA_REQUIRE(!error.empty());
      continue;
    }
    // Taken: every file belongs to a volume sent, holds what its runs say, and round-trips.
    for (const TListedFile& file : listing.Files) {
      SALVORA_REQUIRE(file.Volume < listing.Volumes.size());
      SALVORA_REQUIRE(!file.Path.empty());
      SALVORA_REQUIRE(!file.Resident || file.Data.size() == file.Size);
    }
    std::vector<std::uint8_t> again;
    wire::AppendGreeting(again);
    for (const TListedVolume& volume : listing.Volumes) wire::AppendVolume(again, volume);
    for (const TListedFile& file : listing.Files) wire::AppendFile(again, file);
    wire::AppendDone(again, found, why);
    TFileListing second;
    bool foundAgain = false;
    std::string whyAgain;
    SALVORA_REQUIRE(wire::ReadListingReply(again, bytesPerSector, second, foundAgain, whyAgain, error));
    SALVORA_REQUIRE(foundAgain == found && whyAgain == why);
    SALVORA_REQUIRE(second.Files.size() == listing.Files.size() && second.Volumes.size() == listing.Volumes.size());
    for (std::size_t i = 0; i < listing.Files.size(); ++i) {
      SALVORA_REQUIRE(second.Files[i].Path == listing.Files[i].Path);
      SALVORA_REQUIRE(second.Files[i].Runs == listing.Files[i].Runs);
      SALVORA_REQUIRE(second.Files[i].Data == listing.Files[i].Data);
    }
  }
  return 0;
}
