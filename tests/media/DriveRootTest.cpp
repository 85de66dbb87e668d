// SPDX-License-Identifier: GPL-3.0-or-later
// The same-drive rule for drive-letter paths.
#include "media/DriveRoot.h"

#include <gtest/gtest.h>

namespace salvora {
namespace {

// Checks DriveRootInFolder against a table: each row pairs a drive letter and a folder with the
// expected answer, and the parameterised test runs once per row.
struct TSameDriveCase {
  char DriveLetter;
  const char* Folder;
  bool Refused;
};

class DriveRootTest : public ::testing::TestWithParam<TSameDriveCase> {};

TEST_P(DriveRootTest, RootAnywhereInTheFolderIgnoringCase) {
  EXPECT_EQ(DriveRootInFolder(GetParam().DriveLetter, GetParam().Folder), GetParam().Refused)
      << GetParam().DriveLetter << " " << GetParam().Folder;
}

// A match needs letter, colon and backslash in a row. "E:Recovered\" has no backslash after the
// colon, "E:/Recovered/" has a forward slash and "E:" ends too soon, so they expect false, while
// "C:\Copies\E:\" matches at offset 10.
INSTANTIATE_TEST_SUITE_P(DriveRootFolders, DriveRootTest,
                         ::testing::Values(TSameDriveCase{'E', "E:\\Recovered\\", true},
                                           TSameDriveCase{'E', "e:\\Recovered\\", true},
                                           TSameDriveCase{'e', "E:\\Recovered\\", true},
                                           TSameDriveCase{'E', "C:\\Copies\\E:\\", true},  // anywhere
                                           TSameDriveCase{'E', "D:\\Recovered\\", false},
                                           TSameDriveCase{'E', "E:Recovered\\", false},
                                           TSameDriveCase{'E', "E:/Recovered/", false},
                                           TSameDriveCase{'E', "E:", false}, TSameDriveCase{'E', "", false}));

}  // namespace
}  // namespace salvora
