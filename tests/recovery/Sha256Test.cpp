// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 against the standard's own examples, fed whole and in pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "recovery/Sha256.h"

namespace salvora {
namespace {

// Checks TSha256 in two ways: one-shot digests against fixed values, and piecewise digests against
// that of the same bytes fed whole. HexOf does the one-shot hashing for the table, with a new
// object per text so that no state carries over.
std::string HexOf(const std::string& text) {
  TSha256 hash;
  hash.Update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return hash.Hex();
}

TEST(Sha256Test, StandardExamples) {
  struct TCase {
    std::string Text;
    const char* Digest;
  };
  const TCase cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Lengths about the padding's edges: 55, 56 and 64 bytes.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const TCase& c : cases) {
    // Traces the length, not the text, as one case is a million characters long.
    SCOPED_TRACE(c.Text.size());
    EXPECT_EQ(HexOf(c.Text), c.Digest);
  }
}

TEST(Sha256Test, PiecesOfAnySizeGiveTheDigestOfTheWholeAndDigestLeavesTheStateAsItWas) {
  // The fixed seed gives the same bytes and piece sizes on every run.
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(10000);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  TSha256 whole;
  whole.Update(bytes.data(), bytes.size());
  for (int round = 0; round < 20; ++round) {
    TSha256 pieces;
    std::size_t at = 0;
    while (at < bytes.size()) {
      // Sizes run from 0 to 199, so pieces fall short of, cross and span several 64-byte blocks;
      // an empty piece leaves `at` in place and the loop draws again.
      const std::size_t size = std::min<std::size_t>(random() % 200, bytes.size() - at);
      pieces.Update(bytes.data() + at, size);
      at += size;
      if (round == 0) static_cast<void>(pieces.Digest());  // asked on the way: changes nothing
    }
    // Hex is asked of `whole` in all twenty rounds, so it too must leave the state unchanged.
    EXPECT_EQ(pieces.Hex(), whole.Hex());
    EXPECT_EQ(pieces.Length(), bytes.size());
  }
  // After Reset the digest must be that of the empty message, with nothing left of the 10000
  // bytes.
  whole.Reset();
  EXPECT_EQ(whole.Hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace salvora
