// SPDX-License-Identifier: GPL-3.0-or-later
// A file's start followed by bytes that are not its own, as on a used card:
// the first 8 KiB of a real file of each end rule's format, then megabytes
// of pseudo-random bytes, of zeros or of text. Trim mode must end the file
// near where its own bytes end, never run it on through the medium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "tests/recovery/end/EndSamples.h"
#include "tests/recovery/end/TrimRunTesting.h"

namespace salvora {
namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr std::size_t kPrefix = 8 * 1024;
constexpr std::size_t kBackground = 6 * 1024 * 1024;
// What a reader may keep of the bytes after the file's own before it knows
// they are none: at most this much. (A megabyte of low bytes ends JPEG coded
// data; DEFLATE's bits have no check before a member's trailer, and text
// decodes as blocks of it for a few megabytes.)
constexpr std::size_t kSlack = 4 * 1024 * 1024;

enum class TBackground { Random, Zeros, Text };

TBytes Background(TBackground kind) {
  TBytes bytes(kBackground, 0);
  if (kind == TBackground::Random) {
    std::mt19937_64 random(20240504);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      const std::uint64_t value = random();
      for (std::size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
  } else if (kind == TBackground::Text) {
    const std::string text =
        "The card was full of pictures, and the folder was gone. Invoice 2024, total amount due. "
        "Meeting notes: agenda, chapter one; it was a bright cold day in April.\n";
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(text[i % text.size()]);
  }
  return bytes;
}

struct TForeignCase {
  const char* Rule;
  const char* Sample;  // in tests/data/samples/whole
  const char* Title;   // the format the shipped catalogue detects there
};

const TForeignCase kCases[] = {
    {"7z", "archive.7z", "7-Zip Archive"},       {"asf", "asf-video.wmv", "Windows Media"},
    {"bmp", "bmp-v3.bmp", "Windows Bitmap"},      {"ebml", "webm.webm", "WebM Video"},
    {"flac", "flac.flac", "FLAC Audio"},          {"gif", "gif87a.gif", "GIF Image"},
    {"gzip", "gzip-archive.tgz", "Gzip Archive"}, {"isobmff", "mp4.mp4", "MPEG-4 Video"},
    {"jpeg", "motion-photo.jpg", "JPEG"},         {"mp3", "song.mp3", "MP3 Audio"},
    {"mpeg-ps", "mpeg2.vob", "MPEG Program Stream"}, {"netpbm", "netpbm.ppm", "PPM Image"},
    {"ogg", "ogg-theora.ogv", "Ogg Media"},       {"ole2", "v4.ole", ""},
    {"pdf", "updated.pdf", "PDF Document"},       {"png", "png-rgb.png", "PNG Image"},
    {"psd", "psd-layers.psd", "Photoshop Image"}, {"riff", "wav.wav", "WAVE Audio"},
    {"rtf", "rtf-libreoffice.rtf", "Rich Text"}, {"sqlite", "notes.sqlite", "SQLite Database"},
    {"tiff", "image.tif", "TIFF Image"},          {"ttf", "urw-symbols.otf", "OpenType Font"},
    {"zip", "nested.zip", "ZIP Archive"},         {"length", "tone.aiff", "AIFF Audio"},
};

class ForeignBytesTest : public testing::TestWithParam<TForeignCase> {};

TEST_P(ForeignBytesTest, TrimModeEndsTheFileNearWhereItsOwnBytesEnd) {
  TDataStorage catalogue = test::ShippedCatalogue();
  const TBytes sample = test::WholeSample(GetParam().Sample);
  ASSERT_FALSE(sample.empty());
  TBytes prefix(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(std::min(kPrefix, sample.size())));
  prefix.resize((prefix.size() + test::kRunSector - 1) / test::kRunSector * test::kRunSector, 0);
  for (const TBackground kind : {TBackground::Random, TBackground::Zeros, TBackground::Text}) {
    SCOPED_TRACE(kind == TBackground::Random ? "random bytes" : kind == TBackground::Zeros ? "zeros" : "text");
    TBytes image = prefix;
    const TBytes after = Background(kind);
    image.insert(image.end(), after.begin(), after.end());
    std::string problem;
    const std::vector<test::TRecovered> files = test::RecoverImage(image, true, catalogue, problem);
    EXPECT_EQ(problem, "");
    ASSERT_FALSE(files.empty());
    const test::TRecovered& file = files.front();
    EXPECT_EQ(file.FirstSector, 0u);
    if (GetParam().Title[0] != '\0') {
      EXPECT_EQ(file.Title, GetParam().Title);
    }
    EXPECT_TRUE(file.EndFound) << file.Bytes.size() << " bytes";
    EXPECT_LE(file.Bytes.size(), std::max(prefix.size(), sample.size()) + kSlack) << "it ran on through the medium";
    EXPECT_TRUE(std::equal(file.Bytes.begin(), file.Bytes.end(), image.begin())) << "the medium's bytes";
    if (sample.size() <= kPrefix) {
      EXPECT_GE(file.Bytes.size(), sample.size()) << "a whole file is kept whole";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, ForeignBytesTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TForeignCase>& row) {
                           std::string name = row.param.Rule;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace salvora
