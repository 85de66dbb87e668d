// SPDX-License-Identifier: GPL-3.0-or-later
// Deciding a volume's write protection without writing to it, against a scripted fake.
#include "media/win32/VolumeFacts.h"

#include <gtest/gtest.h>

#include "tests/media/win32/FakeWinApi.h"

namespace salvora::win32 {
namespace {

using test::TFakeWinApi;

TEST(WinVolumeFactsTest, ReadOnlyFileSystemFlagMeansReadOnly) {
  TFakeWinApi api;
  // The extra 0x3 bits ride along so that comparing the whole flag value, instead of masking out
  // kFileReadOnlyVolume, would fail.
  api.Drives['D'].FileSystemFlags = kFileReadOnlyVolume | 0x3;
  EXPECT_TRUE(IsVolumeReadOnly(api, 'D'));
}

TEST(WinVolumeFactsTest, WritableDiskMeansReadWrite) {
  TFakeWinApi api;
  api.Drives['E'].FileSystemFlags = 0x3;
  EXPECT_FALSE(IsVolumeReadOnly(api, 'E'));
  // Clear flags do not settle the answer alone: one writability request must follow, and the
  // handle opened for it must be closed again.
  ASSERT_EQ(api.Ioctls.size(), 1U);
  EXPECT_EQ(api.Ioctls[0].Code, kIoctlDiskIsWritable);
  EXPECT_EQ(api.OpenHandles(), 0U);
}

TEST(WinVolumeFactsTest, WriteProtectedDiskMeansReadOnly) {
  TFakeWinApi api;
  // The refusal comes from the disk query, with no read-only flag set here to hint at it.
  api.Drives['E'].WritableError = kErrorWriteProtect;
  EXPECT_TRUE(IsVolumeReadOnly(api, 'E'));
}

TEST(WinVolumeFactsTest, WritableQueryUnsupportedFallsBackToTheVolumeFlags) {
  TFakeWinApi api;
  api.Drives['N'].WritableError = 1;  // not a disk: a network share, say
  EXPECT_FALSE(IsVolumeReadOnly(api, 'N'));
}

TEST(WinVolumeFactsTest, NothingAnsweringMeansReadOnly) {
  TFakeWinApi api;
  api.Drives['F'].VolumeAnswers = false;
  // With neither source answering, the cautious result is read-only.
  api.Drives['F'].Opens = false;
  EXPECT_TRUE(IsVolumeReadOnly(api, 'F'));
}

TEST(WinVolumeFactsTest, NeverOpensAnythingForWriting) {
  TFakeWinApi api;
  api.Drives['E'].FileSystemFlags = 0x3;
  (void)IsVolumeReadOnly(api, 'E');
  // An empty list would let the loop below pass without checking a single open.
  ASSERT_FALSE(api.Opens.empty());
  for (const test::TOpenCall& open : api.Opens) {
    EXPECT_EQ(open.Access, 0U);
    EXPECT_EQ(open.Disposition, kOpenExisting);
  }
}

}  // namespace
}  // namespace salvora::win32
