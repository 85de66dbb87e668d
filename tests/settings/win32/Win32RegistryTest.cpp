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

}  // namespace
}  // namespace salvora
