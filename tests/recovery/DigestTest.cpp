// SPDX-License-Identifier: GPL-3.0-or-later
// The digests a run takes of its carved files as it writes them: the digest
// of what each file finally holds, also when the file is cut back behind
// bytes written already, and none when the run takes no digests.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "recovery/RecoveryRun.h"
#include "recovery/Sha256.h"
#include "tests/fakes/ImageSectorSource.h"
#include "tests/fakes/MemoryOutputSink.h"
#include "tests/fakes/RecordingObserver.h"
#include "tests/fakes/ScriptedPrompts.h"
#include "tests/fakes/TempFolder.h"

namespace salvora::test {
namespace {

using TBytes = std::vector<std::uint8_t>;
constexpr std::size_t kSector = 512;

std::string Sha256Of(const TBytes& bytes) {
  TSha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.Hex();
}

// A format that begins with "SLVR" and ends after its last "END" when only
// zeros follow it.
TDataStorage FooterCatalogue() {
  TDataStorage catalogue;
  TFormat format;
  format.Title = "Footer file";
  format.Order = 1;
  format.FilePrefix = "file";
  format.FileExtension = "ftr";
  format.ScanBytes = "0=#$53,1=#$4C,2=#$56,3=#$52";
  format.FileEnd = "footer:454E44";
  format.Search = true;
  catalogue.Formats.Add(std::move(format));
  return catalogue;
}

// The medium: a file of `sectors` sectors of data whose last bytes are "END",
// then `zeros` sectors of zeros, then another file's start.
TBytes Medium(std::size_t sectors, std::size_t zeros) {
  TBytes medium((sectors + zeros + 2) * kSector, 0);
  for (std::size_t i = 0; i < sectors * kSector; ++i) medium[i] = static_cast<std::uint8_t>(1 + i * 7 % 251);
  const std::string start = "SLVR";
  std::copy(start.begin(), start.end(), medium.begin());
  const std::string end = "END";
  std::copy(end.begin(), end.end(), medium.begin() + static_cast<std::ptrdiff_t>(sectors * kSector - 3));
  std::copy(start.begin(), start.end(), medium.begin() + static_cast<std::ptrdiff_t>((sectors + zeros) * kSector));
  return medium;
}

struct TDigestCase {
  const char* What;
  std::size_t Sectors;       // of the file's data
  std::size_t Zeros;         // sectors of zeros after it, written, then cut off
  std::int32_t PerRead;      // sectors per read: each read's bytes are written at its end
  bool Trim;
};

class DigestTest : public ::testing::TestWithParam<TDigestCase> {};

TEST_P(DigestTest, EachCarvedFileHasTheDigestOfWhatItHolds) {
  const TDigestCase& c = GetParam();
  TImageSectorSource source(Medium(c.Sectors, c.Zeros), kSector);
  TDataStorage catalogue = FooterCatalogue();
  TTempFolder folder;
  TSettings settings;
  settings.RecoveryTargetFolder = folder.Path().string() + "/";
  settings.RecoverySectorsToRead = c.PerRead;
  settings.RecoveryTrimFiles = c.Trim;
  const std::unique_ptr<TOutputSink> sink = NewPlatformOutputSink();
  TRecordingObserver observer;
  TScriptedPrompts prompts;
  TRunOptions options{"/"};
  options.TakeDigests = true;
  TRecoveryRun run(source, catalogue, settings, *sink, observer, prompts, options);
  ASSERT_TRUE(run.StartRecovery());
  ASSERT_EQ(run.LastEnd(), TRunEnd::Finished);

  ASSERT_EQ(run.Files().size(), 2u);
  const TRecoveredFile& first = run.Files().front();
  if (c.Trim) {
    EXPECT_EQ(first.Length, c.Sectors * kSector) << "cut back to its footer";
  }
  for (const TRecoveredFile& file : run.Files()) {
    SCOPED_TRACE(file.Path);
    std::ifstream in(file.Path, std::ios::binary);
    const TBytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.size(), file.Length);
    EXPECT_EQ(file.Sha256, Sha256Of(written));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DigestTest,
    ::testing::Values(TDigestCase{"whole, one read", 4, 6, 5000, false},
                      TDigestCase{"cut inside the last read", 4, 6, 5000, true},
                      TDigestCase{"cut behind reads written already", 4, 6, 1, true},
                      // More than a checkpoint's worth of data before the cut,
                      // and a checkpoint's worth of zeros after it.
                      TDigestCase{"cut behind a checkpoint", 2100, 2100, 64, true}),
    [](const ::testing::TestParamInfo<TDigestCase>& row) {
      std::string name = row.param.What;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(DigestTest, ARunThatTakesNoDigestsLeavesThemEmpty) {
  TImageSectorSource source(Medium(4, 2), kSector);
  TDataStorage catalogue = FooterCatalogue();
  TSettings settings;
  settings.RecoveryTargetFolder = "/recovered/";
  TMemoryOutputSink sink;
  TRecordingObserver observer;
  TScriptedPrompts prompts;
  TRecoveryRun run(source, catalogue, settings, sink, observer, prompts, TRunOptions{"/"});
  ASSERT_TRUE(run.StartRecovery());
  ASSERT_EQ(run.Files().size(), 2u);
  for (const TRecoveredFile& file : run.Files()) EXPECT_EQ(file.Sha256, "");
}

}  // namespace
}  // namespace salvora::test
