// SPDX-License-Identifier: GPL-3.0-or-later
// Audio files built byte by byte for the end readers' tests and the run's
// (Ogg pages, an ID3v2 tag holding a picture), and the check for readers
// whose end is known only once the bytes after the file are seen.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/recovery/end/EndSamples.h"

namespace salvora::test {

/// An Ogg page holding the bytes of `data` as one packet (continued from the
/// page before when `flags` has 1; 2: the stream's first page, 4: its last),
/// its checksum made.
inline std::vector<std::uint8_t> OggPage(std::uint32_t serial, std::uint32_t page, std::uint8_t flags,
                                         const std::vector<std::uint8_t>& data, std::uint64_t granule = 0) {
  std::vector<std::uint8_t> bytes{'O', 'g', 'g', 'S', 0, flags};
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(granule >> (8 * i)));
  for (const std::uint32_t value : {serial, page, std::uint32_t{0}}) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  const std::size_t segments = data.size() / 255 + 1;
  EXPECT_LE(segments, 255u);
  bytes.push_back(static_cast<std::uint8_t>(segments));
  for (std::size_t i = 0; i + 1 < segments; ++i) bytes.push_back(255);
  bytes.push_back(static_cast<std::uint8_t>(data.size() % 255));
  bytes.insert(bytes.end(), data.begin(), data.end());
  std::uint32_t crc = 0;
  for (const std::uint8_t byte : bytes) {
    crc ^= static_cast<std::uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
  }
  for (int i = 0; i < 4; ++i) bytes[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
  return bytes;
}

/// A page of `size` bytes in all (28 to 282): its data fills the rest.
inline std::vector<std::uint8_t> OggPageOfSize(std::uint32_t serial, std::uint32_t page, std::uint8_t flags,
                                               std::size_t size) {
  const std::size_t data = size - 28;  // one segment
  std::vector<std::uint8_t> bytes(data);
  for (std::size_t i = 0; i < data; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + page);
  std::vector<std::uint8_t> built = OggPage(serial, page, flags, bytes, page * 1000);
  EXPECT_EQ(built.size(), size);
  return built;
}

/// A chained Ogg file whose first link (a stream of five pages) ends at
/// 1024, where the second (a stream of three pages) begins.
inline std::vector<std::uint8_t> OggChainOnASectorBoundary() {
  std::vector<std::uint8_t> chain = OggPageOfSize(0x51, 0, 2, 58);
  for (std::uint32_t page = 1; page <= 3; ++page) chain = Joined(chain, OggPageOfSize(0x51, page, 0, 282));
  chain = Joined(chain, OggPageOfSize(0x51, 4, 4, 120));
  EXPECT_EQ(chain.size(), 1024u);
  chain = Joined(chain, OggPageOfSize(0x52, 0, 2, 58));
  chain = Joined(chain, OggPageOfSize(0x52, 1, 0, 200));
  return Joined(chain, OggPageOfSize(0x52, 2, 4, 100));
}

/// Bytes that begin as a JPEG does (SOI, then an APP0 marker) and end with
/// its EOI, `size` bytes in all.
inline std::vector<std::uint8_t> JpegLike(std::size_t size) {
  std::vector<std::uint8_t> bytes{0xFF, 0xD8, 0xFF, 0xE0};
  while (bytes.size() + 2 < size) bytes.push_back(static_cast<std::uint8_t>(bytes.size() * 29 % 251));
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  return bytes;
}

/// An ID3v2.3 tag of `size` bytes in all whose APIC frame holds `picture`,
/// the picture beginning `pictureAt` bytes into the tag (34 or more: the
/// description fills the bytes before it); zeros after the frame.
inline std::vector<std::uint8_t> Id3v2WithPicture(const std::vector<std::uint8_t>& picture, std::size_t pictureAt,
                                                  std::size_t size) {
  const std::string mime = "image/jpeg";
  std::vector<std::uint8_t> content{0};  // text encoding
  content.insert(content.end(), mime.begin(), mime.end());
  content.push_back(0);
  content.push_back(3);  // the front cover
  content.resize(pictureAt - 20 - 1, 'd');
  content.push_back(0);  // the description's end
  content.insert(content.end(), picture.begin(), picture.end());
  const std::size_t frameSize = content.size();
  std::vector<std::uint8_t> tag{'I', 'D', '3', 3, 0, 0};
  const std::size_t tagSize = size - 10;
  for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<std::uint8_t>(tagSize >> shift & 0x7F));
  tag.insert(tag.end(), {'A', 'P', 'I', 'C'});
  for (int shift = 24; shift >= 0; shift -= 8) tag.push_back(static_cast<std::uint8_t>(frameSize >> shift));
  tag.insert(tag.end(), {0, 0});
  tag.insert(tag.end(), content.begin(), content.end());
  EXPECT_LE(tag.size(), size);
  tag.resize(size, 0);
  return tag;
}

}  // namespace salvora::test
