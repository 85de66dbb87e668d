// SPDX-License-Identifier: GPL-3.0-or-later
// Facts of the real registry that the settings store relies on.
#include <gtest/gtest.h>

#include "PlatformBinding.h"
#include "settings/Settings.h"

namespace salvora {
namespace {

TEST(SettingsWin32Registry, RefusesAPathWithALeadingBackslash) {
  test::TPlatformBinding binding;
  EXPECT_EQ(binding.Registry().CreateKey("\\Software\\Varrow\\Salvora\\Global"), nullptr);
  std::unique_ptr<TRegistryKey> key = binding.Registry().CreateKey(SettingsKeyPath(kGlobalSubkey));
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->Close());
}

TEST(SettingsWin32Registry, DocumentsFolderIsKnown) {
  EXPECT_FALSE(GetSpecialFolderPath(kCsidlPersonal).empty());
  EXPECT_EQ(PlatformPathSeparator(), '\\');
}

TEST(SettingsWin32Registry, DefaultFolderHasNoDoubledSeparator) {
  // Wine answers the documents folder with a backslash at its end.
  const std::string documents = GetSpecialFolderPath(kCsidlPersonal);
  const std::string folder = DefaultTargetFolder(documents, PlatformPathSeparator());
  EXPECT_EQ(folder.find("\\\\"), std::string::npos) << folder;
  EXPECT_EQ(folder.rfind("\\Recovered Multimedia Files"), folder.size() - 27) << folder;
  EXPECT_EQ(folder.compare(0, documents.size() - 1, documents, 0, documents.size() - 1), 0) << folder;
}

}  // namespace
}  // namespace salvora
