// SPDX-License-Identifier: GPL-3.0-or-later
// The Photoshop end reader: sections, then the merged image data, raw or RLE.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recovery/EndRules.h"
#include "tests/recovery/EndReaderTesting.h"
#include "tests/recovery/end/CoverCases.h"
#include "tests/TestPaths.h"

namespace salvora {
namespace {

using test::ExpectEndsWhereTheFileEnds;
using test::FeedInPieces;
using test::PieceSizes;
using test::ReadWholeFile;
using test::TEndOutcome;

// Builds Photoshop documents from a description and checks that the end reader finds their length,
// turns down broken ones and vouches just for sections it has checked. A TDocument describes the
// file and Document writes it out section by section, so a test changes a field or two and leaves
// the rest valid. The reader is then fed the bytes in pieces of several sizes, and its state, end
// and coverage are compared with what the layout gives. Sample files from disk go through the same
// reader, whole and cut short.
const std::string kWhole = std::string(SALVORA_TEST_DATA_DIR) + "/samples/whole/";

using TBytes = std::vector<std::uint8_t>;

// Writes the low `width` bytes of the value, highest first: 768 in a width of 4 gives 00 00 03 00.
// Higher bits are dropped without notice.
void AppendBe(TBytes& bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t i = width; i > 0; --i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * (i - 1))));
}

// The defaults make a valid RLE document of 196 bytes: 40 of header, section lengths and
// compression field, 12 row counts of 2 bytes and 12 rows of 11. Tests name the fields they change
// in declaration order, as designated initializers require, so a new field has to keep to that
// order.
struct TDocument {
  int Version = 1;
  int Channels = 3;
  std::uint32_t Height = 4;
  std::uint32_t Width = 10;
  int Depth = 8;
  int Mode = 3;
  std::uint32_t ColourData = 0;
  std::uint32_t Resources = 0;      // bytes of resources, a first "8BIM" block included
  // Needs at least four characters, as Document copies four without looking for the end of the
  // string.
  const char* Signature = "8BIM";
  std::uint64_t Layers = 0;         // bytes of layer and mask information
  std::uint64_t LayersField = 0;    // when not 0, the length written for them instead
  std::uint64_t LayerInfo = UINT64_MAX;  // the layer information's length; the most the section leaves
  int Compression = 1;
  std::uint32_t RowCount = 0;       // RLE: every row's byte count (0: the raw row size plus one)
};

// Rounds up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2. The width is widened first
// so that the product is worked out in 64 bits.
std::uint64_t RowBytes(const TDocument& d) { return (std::uint64_t{d.Width} * d.Depth + 7) / 8; }

// The document up to the end of its image data; image bytes are filler.
TBytes Document(const TDocument& d) {
  TBytes bytes{'8', 'B', 'P', 'S'};
  AppendBe(bytes, d.Version, 2);
  bytes.resize(bytes.size() + 6, 0);
  AppendBe(bytes, d.Channels, 2);
  AppendBe(bytes, d.Height, 4);
  AppendBe(bytes, d.Width, 4);
  AppendBe(bytes, d.Depth, 2);
  AppendBe(bytes, d.Mode, 2);
  AppendBe(bytes, d.ColourData, 4);
  bytes.resize(bytes.size() + d.ColourData, 0x38);
  AppendBe(bytes, d.Resources, 4);
  if (d.Resources > 0) {
    bytes.insert(bytes.end(), d.Signature, d.Signature + 4);
    // The signature counts towards the section's length, so filler makes up the rest: 40 bytes of
    // resources are 4 of signature and 36 of 0x42.
    bytes.resize(bytes.size() + d.Resources - 4, 0x42);
  }
  // Version 2, the PSB form, has 8-byte lengths for the layer section and the layer information,
  // where a PSD has 4-byte ones.
  const std::size_t width = d.Version == 2 ? 8 : 4;
  // LayersField changes the length that is claimed, not the bytes that follow, so a test can claim
  // 2^50 bytes without making them.
  AppendBe(bytes, d.LayersField != 0 ? d.LayersField : d.Layers, width);
  if (d.Layers >= width) {
    // The layer information's own length field lies inside the section. Of 3000 bytes a PSD leaves
    // it 2996 and a PSB 2992, so the broken cases with 2997 and 2993 are just one byte over.
    AppendBe(bytes, d.LayerInfo != UINT64_MAX ? d.LayerInfo : d.Layers - width, width);
    bytes.resize(bytes.size() + d.Layers - width, 0x50);
  } else {
    bytes.resize(bytes.size() + d.Layers, 0x50);
  }
  AppendBe(bytes, d.Compression, 2);
  // Image data is stored channel by channel, so each channel has its own set of rows: 3 channels
  // of height 4 make 12.
  const std::uint64_t rows = std::uint64_t{d.Height} * static_cast<std::uint64_t>(d.Channels);
  if (d.Compression == 0) {
    bytes.resize(bytes.size() + rows * RowBytes(d), 0x11);
  } else if (d.Compression == 1) {
    // One more than the raw size is a row packed as a single literal run: a count byte, then the
    // bytes as they are. Ten raw bytes give 11.
    const std::uint64_t count = d.RowCount != 0 ? d.RowCount : RowBytes(d) + 1;
    // The counts of all rows come before the first row's data, 4 bytes each in a PSB and 2 in a
    // PSD. Their sum is what gives the length of the image data.
    for (std::uint64_t row = 0; row < rows; ++row) AppendBe(bytes, count, d.Version == 2 ? 4 : 2);
    bytes.resize(bytes.size() + rows * count, 0x22);
  }
  return bytes;
}

TEST(PsdEndTest, EndsAfterTheImageDataOfRealFiles) {
  for (const char* name : {"psd-layers.psd", "psd-indexed.psd", "psb-rle.psb", "psb-raw16.psb"}) {
    SCOPED_TRACE(name);
    const auto file = ReadWholeFile(kWhole + name);
    ASSERT_GT(file.size(), 4000u);
    const auto reader = MakeEndReader("psd");
    ExpectEndsWhereTheFileEnds(*reader, file, file.size());
  }
}

TEST(PsdEndTest, TheImageDataLengthFollowsFromTheCompression) {
  struct TCase {
    const char* What;
    TDocument Document;
  };
  const std::vector<TCase> cases{
      {"RLE, PSD", {}},
      {"RLE, PSB with 4-byte row counts", {.Version = 2}},
      {"raw RGB", {.Compression = 0}},
      {"raw bitmap, rows of 10 bits in 2 bytes", {.Channels = 1, .Depth = 1, .Mode = 0, .Compression = 0}},
      {"raw 16-bit PSB", {.Version = 2, .Depth = 16, .Compression = 0}},
      {"raw 32-bit greyscale", {.Channels = 1, .Depth = 32, .Mode = 1, .Compression = 0}},
      {"RLE of many rows, read in several pieces", {.Channels = 4, .Height = 200, .Mode = 4}},
      {"RLE, rows packed as small as they can be", {.RowCount = 2}},
      {"RLE, rows of one-byte literals", {.RowCount = 20}},
      {"indexed with its palette", {.Channels = 1, .Mode = 2, .ColourData = 768}},
      {"resources and layers", {.Resources = 40, .Layers = 3000}},
      {"layers with a global mask after the layer information", {.Layers = 3000, .LayerInfo = 2900}},
      {"layers shorter than a length field", {.Layers = 3}},
      {"resources of another program", {.Resources = 12, .Signature = "MeSa"}},
      {"PSB with a large layer section", {.Version = 2, .Layers = 70000}},
      {"PSB wider than a PSD may be", {.Version = 2, .Height = 1, .Width = 40000, .Compression = 0}},
  };
  const auto reader = MakeEndReader("psd");
  for (const TCase& c : cases) {
    const TBytes file = Document(c.Document);
    for (const std::size_t piece : PieceSizes()) {
      TBytes followed = file;
      // A hundred foreign bytes follow the document, so the end has to come from its fields and
      // not from where the input stops.
      followed.resize(file.size() + 100, 0x99);
      const TEndOutcome outcome = FeedInPieces(*reader, followed, piece);
      EXPECT_EQ(outcome.State, TEndState::Ended) << c.What << ", piece " << piece;
      EXPECT_EQ(outcome.End, file.size()) << c.What << ", piece " << piece;
    }
  }
}

TEST(PsdEndTest, DeflatedImageDataLeavesTheEndUnknown) {
  for (const int compression : {2, 3}) {
    TBytes file = Document({.Compression = compression});
    // Document writes nothing after the compression field for 2 and 3, so the filler stands in for
    // the deflated data. No field gives its length, hence More and no offset to vouch for.
    file.resize(file.size() + 5000, 0x78);
    const auto reader = MakeEndReader("psd");
    const TEndOutcome outcome = FeedInPieces(*reader, file, 512);
    EXPECT_EQ(outcome.State, TEndState::More) << compression;
    EXPECT_FALSE(reader->Continues(file.size())) << compression;
  }
}

// Layers may hold other documents (smart objects), resources thumbnails.
TEST(PsdEndTest, CoversTheSectionsWhoseHeadersWereChecked) {
  const TBytes file = Document({.Channels = 1, .Mode = 2, .ColourData = 768, .Resources = 40, .Layers = 3000});
  constexpr std::size_t kResources = 26 + 4 + 768;
  constexpr std::size_t kLayers = kResources + 4 + 40;
  constexpr std::size_t kCompression = kLayers + 4 + 3000;
  // Ties the offsets above to what Document wrote: 3846 + 2 + 8 + 44 = 3900 bytes, from four rows
  // with 2-byte counts of 11.
  ASSERT_EQ(file.size(), kCompression + 2 + 4 * 2 + 4 * 11);
  const auto reader = MakeEndReader("psd");
  test::ExpectCovers(*reader, file,
                     {
                         {"inside the header, not checked yet", 20, false},
                         {"inside the colour mode data", 500, true},
                         {"at the resources' length", kResources, false},
                         {"before their first block's signature is checked", kResources + 4, false},
                         {"inside the resources", kResources + 20, true},
                         {"at the layers' length", kLayers, false},
                         {"before the layer information's length is checked", kLayers + 4, false},
                         {"a smart object inside the layers", 1024, true},
                         {"at the compression field", kCompression, false},
                         {"inside the row counts", kCompression + 4, true},
                         {"inside the image data", file.size() - 10, true},
                         {"after the image data", file.size(), false},
                     });
  // Deflated image data runs to the file's end: nothing there is known to be part of it.
  TBytes deflated = Document({.Resources = 40, .Layers = 3000, .Compression = 2});
  deflated.resize(deflated.size() + 5000, 0x78);
  test::ExpectCovers(*reader, deflated, {{"inside deflated image data", deflated.size() - 100, false}});
}

// Every case must fail both byte by byte and in one large piece. Several sit right beside a limit:
// width 30001 where 30000 is allowed, or a row count of 21 where ten raw bytes pack into 20 at
// worst, each a literal of its own.
TEST(PsdEndTest, ABrokenDocumentIsNotPhotoshop) {
  struct TCase {
    const char* What;
    TDocument Document;
  };
  const std::vector<TCase> cases{
      {"version 3", {.Version = 3}},
      {"no channel", {.Channels = 0}},
      {"57 channels", {.Channels = 57}},
      {"height 0", {.Height = 0}},
      {"a PSD wider than 30000", {.Width = 30001, .Compression = 0}},
      {"a PSB wider than 300000", {.Version = 2, .Width = 300001, .Compression = 0}},
      {"depth 7", {.Depth = 7}},
      {"colour mode 5", {.Mode = 5}},
      {"an indexed palette of 767 bytes", {.Channels = 1, .Mode = 2, .ColourData = 767}},
      {"resources shorter than a block", {.Resources = 8}},
      {"resources without a block signature", {.Resources = 40, .Signature = "8BIN"}},
      {"compression 4", {.Compression = 4}},
      {"a row count too small for its row", {.Width = 300, .RowCount = 3}},
      {"a row count larger than any packing gives", {.RowCount = 21}},
      {"a layer section of 2^50 bytes and more", {.Version = 2, .LayersField = (std::uint64_t{1} << 50) + 1}},
      {"layer information longer than its section", {.Layers = 3000, .LayerInfo = 2997}},
      {"PSB layer information longer than its section", {.Version = 2, .Layers = 3000, .LayerInfo = 2993}},
  };
  const auto reader = MakeEndReader("psd");
  for (const TCase& c : cases) {
    const TBytes file = Document(c.Document);
    for (const std::size_t piece : {std::size_t{1}, SIZE_MAX}) {
      EXPECT_EQ(FeedInPieces(*reader, file, piece).State, TEndState::NotThis) << c.What << ", piece " << piece;
      EXPECT_FALSE(reader->Continues(10)) << c.What;
    }
  }
  // Offsets 0 and 3 spoil the '8BPS' signature; 6 and 11 are the first and last of the six bytes
  // after the version that must be zero.
  const std::vector<std::pair<std::size_t, std::uint8_t>> bytes{{0, '7'}, {3, 'T'}, {6, 1}, {11, 1}};
  for (const auto& [at, value] : bytes) {
    TBytes file = Document({});
    file[at] = value;
    EXPECT_EQ(FeedInPieces(*reader, file, 1).State, TEndState::NotThis) << "byte " << at;
  }
}

TEST(PsdEndTest, ACutRealFileNeverEndsEarly) {
  const auto file = ReadWholeFile(kWhole + "psd-layers.psd");
  const auto reader = MakeEndReader("psd");
  // The step of 331 shares no factor with the 512-byte pieces, so the cuts fall at changing places
  // within a piece.
  for (std::size_t cut = 1; cut < file.size(); cut += 331) {
    const TBytes cutFile(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    const TEndOutcome outcome = FeedInPieces(*reader, cutFile, 512);
    // A cut file may still give Ended, since the end is known once the row counts are read, but
    // then it has to be the whole file's end. NotThis would be wrong for any cut.
    if (outcome.State == TEndState::Ended) {
      EXPECT_EQ(outcome.End, file.size()) << cut;
    } else {
      EXPECT_EQ(outcome.State, TEndState::More) << cut;
    }
  }
}

}  // namespace
}  // namespace salvora
