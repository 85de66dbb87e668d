// SPDX-License-Identifier: GPL-3.0-or-later
// The folders of the source tree and of the build that the tests read, as
// CMake configured them. They are compiled into one file of their own
// (TestPaths.cpp, generated), so that the other test files do not depend on
// where the tree lies and a compiler cache serves another clone of it.
#pragma once

namespace salvora::test {

[[nodiscard]] const char* SourceDir();    // the top of the source tree
[[nodiscard]] const char* TestDataDir();  // tests/data
[[nodiscard]] const char* FsImagesDir();  // where tools/make-fs-images puts its images

}  // namespace salvora::test

#define SALVORA_SOURCE_DIR (::salvora::test::SourceDir())
#define SALVORA_TEST_DATA_DIR (::salvora::test::TestDataDir())
#define SALVORA_FS_IMAGES_DIR (::salvora::test::FsImagesDir())
