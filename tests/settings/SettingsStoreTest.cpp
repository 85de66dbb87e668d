// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store's reading and writing rules, run against the in-memory
// registry and against the registry-export file of POSIX systems.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "PlatformBinding.h"
#include "settings/MemoryRegistry.h"
#include "settings/RegFile.h"
#include "settings/RegistryValues.h"
#include "settings/Settings.h"

namespace salvora {
namespace {

using test::Dword;
using test::Raw;
using test::Text;

constexpr char kGlobal[] = "Software\\Varrow\\Salvora\\Global";
constexpr char kRecovery[] = "Software\\Varrow\\Salvora\\Recovery";
// Given to LoadSettings as the fallback for RecoveryTargetFolder. A fixed text keeps the
// expectations independent of the documents folder of the machine that runs the tests.
constexpr char kDefaultFolder[] = "/home/ann/Documents/Recovered Multimedia Files";

/// The in-memory registry, looked at directly.
class TMemoryBinding {
 public:
  TRegistry& Registry() { return m_Registry; }
  // Writes into the hive's File directly, not through TRegistry, so a test can plant types and
  // lengths that saving would not produce. Tests call this several times for one path and expect
  // the earlier values to survive, so AddKey has to hand back a key that already exists.
  void Put(const std::string& path, const std::string& name, TRegValue value) {
    m_Hive->File.AddKey(path).SetValue(name, std::move(value));
  }
  // An absent key and an absent value both give nullopt. Comparing nullopt with an expected value
  // is simply unequal, so a value that was not written fails the expectation and no null pointer
  // is followed. The result is a copy, unaffected by later saves.
  [[nodiscard]] std::optional<TRegValue> Stored(const std::string& path, const std::string& name) const {
    const TRegFileKey* key = m_Hive->File.FindKey(path);
    const TRegFileValue* value = key != nullptr ? key->FindValue(name) : nullptr;
    return value != nullptr ? std::optional<TRegValue>(value->Value) : std::nullopt;
  }
  [[nodiscard]] bool HasKey(const std::string& path) const { return m_Hive->File.FindKey(path) != nullptr; }
  // An absent key counts as 0, the same as an empty one, so a test that means "present but empty"
  // has to ask HasKey as well.
  [[nodiscard]] std::size_t ValueCount(const std::string& path) const {
    const TRegFileKey* key = m_Hive->File.FindKey(path);
    return key != nullptr ? key->Values.size() : 0;
  }

 private:
  // Must stay declared before m_Registry: members are initialized in declaration order, and
  // m_Registry is built from this pointer. Sharing one hive is what lets Stored see what
  // SaveSettings wrote through the registry.
  std::shared_ptr<test::TMemoryHive> m_Hive = std::make_shared<test::TMemoryHive>();
  test::TMemoryRegistry m_Registry{m_Hive};
};

// GoogleTest builds a new fixture for each test, so with TMemoryBinding every test starts from an
// empty hive. A binding has to offer Registry, Put, Stored, HasKey and ValueCount, with paths
// given relative to the current user's root.
template <typename TBinding>
class SettingsStoreTest : public ::testing::Test {
 protected:
  // Starts from a new TSettings each time, so nothing carries over from an earlier load. A second
  // call after saving therefore shows what really reached the store.
  TSettings Load() {
    TSettings settings;
    LoadSettings(m_Binding.Registry(), kDefaultFolder, settings);
    return settings;
  }
  TBinding m_Binding;
};

// The platform's binding: the registry-export file on POSIX systems, the
// real registry on Windows.
using TBindings = ::testing::Types<TMemoryBinding, test::TPlatformBinding>;
// Compiles each TYPED_TEST once per binding. The fixture is then a base class that depends on a
// template parameter, which is why the test bodies must reach Load and m_Binding through this->.
TYPED_TEST_SUITE(SettingsStoreTest, TBindings);

TYPED_TEST(SettingsStoreTest, FirstStartGivesEveryDefaultAndCreatesBothSubkeys) {
  const TSettings settings = this->Load();
  EXPECT_EQ(settings.GlobalLastTip, 0);
  EXPECT_TRUE(settings.GlobalFirstStart);
  EXPECT_EQ(settings.GlobalLanguage, "");
  EXPECT_EQ(settings.RecoveryTargetFolder, kDefaultFolder);
  EXPECT_EQ(settings.RecoveryFilenamePrefix, "file");
  EXPECT_EQ(settings.RecoveryRetryCount, 1);
  EXPECT_EQ(settings.RecoverySectorsToRead, 5000);
  EXPECT_FALSE(settings.RecoveryAdvancedMode);
  EXPECT_FALSE(settings.RecoveryTrimFiles);
  EXPECT_FALSE(settings.RecoveryUseFileSystem);
  // Loading leaves both subkeys behind, still empty.
  EXPECT_TRUE(this->m_Binding.HasKey(kGlobal));
  EXPECT_TRUE(this->m_Binding.HasKey(kRecovery));
  // A count of zero shows that the defaults were handed to the caller without being stored. They
  // reach the registry when SaveSettings runs.
  EXPECT_EQ(this->m_Binding.ValueCount(kGlobal), 0U);
  EXPECT_EQ(this->m_Binding.ValueCount(kRecovery), 0U);
}

TYPED_TEST(SettingsStoreTest, FirstStartWritesAllTenValuesAtShutDown) {
  ASSERT_TRUE(SaveSettings(this->m_Binding.Registry(), this->Load()));
  auto& b = this->m_Binding;
  EXPECT_EQ(b.Stored(kGlobal, "GlobalLastTip"), Dword(0));
  EXPECT_EQ(b.Stored(kGlobal, "GlobalFirstStart"), Dword(1));
  EXPECT_EQ(b.Stored(kGlobal, "GlobalLanguage"), Raw(TRegType::String, {0}));
  EXPECT_EQ(b.Stored(kRecovery, "RecoveryTargetFolder"), Text(kDefaultFolder));
  EXPECT_EQ(b.Stored(kRecovery, "RecoveryFilenamePrefix"), Text("file"));
  EXPECT_EQ(b.Stored(kRecovery, "RecoveryRetryCount"), Dword(1));
  // Spelled out as bytes to pin the little-endian order without relying on Dword: 5000 is 0x1388,
  // so 0x88 comes first, then 0x13 and two zero bytes.
  EXPECT_EQ(b.Stored(kRecovery, "RecoverySectorsToRead"), Raw(TRegType::Dword, {0x88, 0x13, 0, 0}));
  EXPECT_EQ(b.Stored(kRecovery, "RecoveryAdvancedMode"), Dword(0));
  EXPECT_EQ(b.Stored(kRecovery, "RecoveryTrimFiles"), Dword(0));
  EXPECT_EQ(b.Stored(kRecovery, "RecoveryUseFileSystem"), Dword(0));
  // Three and seven make up the ten values checked above, so an extra value written to either key
  // fails here.
  EXPECT_EQ(b.ValueCount(kGlobal), 3U);
  EXPECT_EQ(b.ValueCount(kRecovery), 7U);
}

TYPED_TEST(SettingsStoreTest, TextWhereANumberIsExpectedGivesTheDefaultAndIsWrittenBackAsDword) {
  // The digits would make a valid number, but the type decides and the text is not parsed. Saving
  // then replaces the text with the default, so the planted 2000 is gone afterwards.
  this->m_Binding.Put(kRecovery, "RecoverySectorsToRead", Text("2000"));
  const TSettings settings = this->Load();
  EXPECT_EQ(settings.RecoverySectorsToRead, 5000);
  ASSERT_TRUE(SaveSettings(this->m_Binding.Registry(), settings));
  EXPECT_EQ(this->m_Binding.Stored(kRecovery, "RecoverySectorsToRead"), Dword(5000));
}

TYPED_TEST(SettingsStoreTest, AnyNonZeroDwordIsTrueAndIsWrittenBackAsOne) {
  // Each number catches a different shortcut: 7 is not equal to 1, 0x100 has a zero lowest byte,
  // and 0x80000000 is negative when taken as a signed 32-bit number. A test for 1, for the first
  // byte or for greater than zero would miss one of them.
  this->m_Binding.Put(kRecovery, "RecoveryAdvancedMode", Dword(7));
  this->m_Binding.Put(kRecovery, "RecoveryTrimFiles", Dword(0x100));
  this->m_Binding.Put(kRecovery, "RecoveryUseFileSystem", Dword(0x80000000U));
  const TSettings settings = this->Load();
  EXPECT_TRUE(settings.RecoveryAdvancedMode);
  EXPECT_TRUE(settings.RecoveryTrimFiles);
  EXPECT_TRUE(settings.RecoveryUseFileSystem);
  ASSERT_TRUE(SaveSettings(this->m_Binding.Registry(), settings));
  EXPECT_EQ(this->m_Binding.Stored(kRecovery, "RecoveryAdvancedMode"), Dword(1));
  EXPECT_EQ(this->m_Binding.Stored(kRecovery, "RecoveryTrimFiles"), Dword(1));
  EXPECT_EQ(this->m_Binding.Stored(kRecovery, "RecoveryUseFileSystem"), Dword(1));
}

TYPED_TEST(SettingsStoreTest, ZeroDwordIsFalseEvenWhereTheDefaultIsTrue) {
  // GlobalFirstStart is the flag whose default is true, so false can come only from the stored
  // zero and not from the fallback.
  this->m_Binding.Put(kGlobal, "GlobalFirstStart", Dword(0));
  EXPECT_FALSE(this->Load().GlobalFirstStart);
}

TYPED_TEST(SettingsStoreTest, PresentEmptyFolderStaysEmpty) {
  // Text adds the terminator, so the value is present with one zero byte of data. Being present is
  // what counts: an empty folder must not be replaced by the default one.
  this->m_Binding.Put(kRecovery, "RecoveryTargetFolder", Text(""));
  const TSettings settings = this->Load();
  EXPECT_EQ(settings.RecoveryTargetFolder, "");
  ASSERT_TRUE(SaveSettings(this->m_Binding.Registry(), settings));
  EXPECT_EQ(this->m_Binding.Stored(kRecovery, "RecoveryTargetFolder"), Raw(TRegType::String, {0}));
}

TYPED_TEST(SettingsStoreTest, ValueWithoutDataIsTheEmptyTextWhateverItsType) {
  this->m_Binding.Put(kRecovery, "RecoveryTargetFolder", Raw(TRegType::String, {}));
  // A number type on a text setting still gives empty text here, whereas OtherTypesGiveTheDefault
  // expects "file" for a Binary value that has bytes. The check for missing data therefore has to
  // come before the check of the type.
  this->m_Binding.Put(kRecovery, "RecoveryFilenamePrefix", Raw(TRegType::Dword, {}));
  const TSettings settings = this->Load();
  EXPECT_EQ(settings.RecoveryTargetFolder, "");
  EXPECT_EQ(settings.RecoveryFilenamePrefix, "");
}

TYPED_TEST(SettingsStoreTest, ExpandableStringIsTakenLiterallyAndWrittenBackAsPlainString) {
  // The percent signs must survive both loading and saving. Only the type changes: the value read
  // as ExpandString is stored as String, the type Text uses when none is given.
  this->m_Binding.Put(kRecovery, "RecoveryTargetFolder", Text("%USERPROFILE%\\Found", TRegType::ExpandString));
  const TSettings settings = this->Load();
  EXPECT_EQ(settings.RecoveryTargetFolder, "%USERPROFILE%\\Found");
  ASSERT_TRUE(SaveSettings(this->m_Binding.Registry(), settings));
  EXPECT_EQ(this->m_Binding.Stored(kRecovery, "RecoveryTargetFolder"), Text("%USERPROFILE%\\Found"));
}

TYPED_TEST(SettingsStoreTest, AllOnesRetryCountIsMinusOneAndWrittenBackUnchanged) {
  // Read as a signed 32-bit number, 0xFFFFFFFF is -1. Saving turns it back into the same four 0xFF
  // bytes, so limiting the count to a positive range on either way would break this round trip.
  this->m_Binding.Put(kRecovery, "RecoveryRetryCount", Dword(0xFFFFFFFFU));
  const TSettings settings = this->Load();
  EXPECT_EQ(settings.RecoveryRetryCount, -1);
  ASSERT_TRUE(SaveSettings(this->m_Binding.Registry(), settings));
  EXPECT_EQ(this->m_Binding.Stored(kRecovery, "RecoveryRetryCount"), Raw(TRegType::Dword, {0xFF, 0xFF, 0xFF, 0xFF}));
}

TYPED_TEST(SettingsStoreTest, GlobalValuesAreWrittenBackAsTheyWereRead) {
  // The three planted values differ from the defaults 0, true and the empty language, so a save
  // that wrote defaults for untouched settings would be noticed.
  this->m_Binding.Put(kGlobal, "GlobalLastTip", Dword(42));
  this->m_Binding.Put(kGlobal, "GlobalFirstStart", Dword(0));
  this->m_Binding.Put(kGlobal, "GlobalLanguage", Text("Deutsch"));
  TSettings settings = this->Load();
  // The user changes every recovery setting; nobody touches the global ones.
  settings.RecoveryTargetFolder = "/media/usb/found/";
  settings.RecoveryFilenamePrefix = "pic";
  settings.RecoveryRetryCount = 3;
  settings.RecoverySectorsToRead = 64;
  settings.RecoveryAdvancedMode = true;
  settings.RecoveryTrimFiles = true;
  settings.RecoveryUseFileSystem = true;
  ASSERT_TRUE(SaveSettings(this->m_Binding.Registry(), settings));
  EXPECT_EQ(this->m_Binding.Stored(kGlobal, "GlobalLastTip"), Dword(42));
  EXPECT_EQ(this->m_Binding.Stored(kGlobal, "GlobalFirstStart"), Dword(0));
  EXPECT_EQ(this->m_Binding.Stored(kGlobal, "GlobalLanguage"), Text("Deutsch"));
  EXPECT_EQ(this->m_Binding.Stored(kRecovery, "RecoveryTargetFolder"), Text("/media/usb/found/"));
  EXPECT_EQ(this->m_Binding.Stored(kRecovery, "RecoverySectorsToRead"), Dword(64));
  // Comparing the whole reloaded structure also covers the settings not looked up above: the
  // filename prefix, the retry count and the three flags.
  EXPECT_EQ(this->Load(), settings);
}

TYPED_TEST(SettingsStoreTest, DwordOfMoreThanFourBytesGivesTheDefault) {
  // The first four bytes alone would read as 1, or true for the flags. Expecting 5000 and false
  // shows that an overlong value is refused as a whole, not cut to its first four bytes.
  this->m_Binding.Put(kRecovery, "RecoverySectorsToRead", Raw(TRegType::Dword, {1, 0, 0, 0, 0}));
  this->m_Binding.Put(kRecovery, "RecoveryAdvancedMode", Raw(TRegType::Dword, {1, 0, 0, 0, 0, 0, 0, 0}));
  this->m_Binding.Put(kRecovery, "RecoveryUseFileSystem", Raw(TRegType::Dword, {1, 0, 0, 0, 0}));
  const TSettings settings = this->Load();
  EXPECT_EQ(settings.RecoverySectorsToRead, 5000);
  EXPECT_FALSE(settings.RecoveryAdvancedMode);
  EXPECT_FALSE(settings.RecoveryUseFileSystem);
}

TYPED_TEST(SettingsStoreTest, OtherTypesGiveTheDefault) {
  // Every value planted here holds data that would give another result if its type were ignored: 2
  // retries, 7 sectors, the prefix "ab", the folder "a" and a flag spelled "1".
  this->m_Binding.Put(kRecovery, "RecoveryRetryCount", Raw(TRegType::Qword, {2, 0, 0, 0, 0, 0, 0, 0}));
  this->m_Binding.Put(kRecovery, "RecoverySectorsToRead", Raw(TRegType::Binary, {7, 0, 0, 0}));
  this->m_Binding.Put(kRecovery, "RecoveryFilenamePrefix", Raw(TRegType::Binary, {'a', 'b', 0}));
  this->m_Binding.Put(kRecovery, "RecoveryTargetFolder", Raw(TRegType::MultiString, {'a', 0, 0}));
  this->m_Binding.Put(kRecovery, "RecoveryUseFileSystem", Text("1"));
  const TSettings settings = this->Load();
  EXPECT_EQ(settings.RecoveryRetryCount, 1);
  EXPECT_EQ(settings.RecoverySectorsToRead, 5000);
  EXPECT_EQ(settings.RecoveryFilenamePrefix, "file");
  EXPECT_EQ(settings.RecoveryTargetFolder, kDefaultFolder);
  EXPECT_FALSE(settings.RecoveryUseFileSystem);
}

TYPED_TEST(SettingsStoreTest, StringEndsAtItsFirstZeroByteOrItsData) {
  // Five bytes are stored, but reading stops at the first zero, so the result is "ab" and the 'c'
  // is dropped.
  this->m_Binding.Put(kRecovery, "RecoveryFilenamePrefix", Raw(TRegType::String, {'a', 'b', 0, 'c', 0}));
  // There is no terminator here, so the reader has to stop at the data's length. Treating the
  // bytes as a zero-terminated string would run past their end.
  this->m_Binding.Put(kGlobal, "GlobalLanguage", Raw(TRegType::String, {'e', 'n'}));
  const TSettings settings = this->Load();
  EXPECT_EQ(settings.RecoveryFilenamePrefix, "ab");
  EXPECT_EQ(settings.GlobalLanguage, "en");
}

TYPED_TEST(SettingsStoreTest, ValueNamesIgnoreCase) {
  // Planted in lower case and read under the mixed-case name. 12 differs from the default 5000, so
  // a lookup that minded case would show.
  this->m_Binding.Put(kRecovery, "recoverysectorstoread", Dword(12));
  EXPECT_EQ(this->Load().RecoverySectorsToRead, 12);
}

TEST(SettingsStore, EachReadOpensAndClosesItsOwnKey) {
  test::TMemoryRegistry registry;
  TSettings settings;
  LoadSettings(registry, kDefaultFolder, settings);
  // Ten settings make ten reads, and each open needs its own close; a smaller number would mean
  // that a key was kept open across reads.
  EXPECT_EQ(registry.Hive().Opened, 10);
  EXPECT_EQ(registry.Hive().Closed, 10);
  // The first four log entries cover the first two reads. Both use the Global key, yet it is
  // closed and opened again between them.
  const std::vector<std::string> firstReads(registry.Hive().Log.begin(), registry.Hive().Log.begin() + 4);
  EXPECT_EQ(firstReads, (std::vector<std::string>{"open Software\\Varrow\\Salvora\\Global",
                                                   "close Software\\Varrow\\Salvora\\Global",
                                                   "open Software\\Varrow\\Salvora\\Global",
                                                   "close Software\\Varrow\\Salvora\\Global"}));
}

TEST(SettingsStore, SavingWritesGlobalThenRecoveryInTheirOrder) {
  test::TMemoryRegistry registry;
  ASSERT_TRUE(SaveSettings(registry, TSettings{}));
  // Unlike loading, saving opens each key once and writes its whole group before closing it. The
  // complete log is compared, so an extra open, a missing close or a changed order of values
  // fails.
  EXPECT_EQ(registry.Hive().Log,
            (std::vector<std::string>{
                "open Software\\Varrow\\Salvora\\Global", "set GlobalLastTip", "set GlobalFirstStart",
                "set GlobalLanguage", "close Software\\Varrow\\Salvora\\Global",
                "open Software\\Varrow\\Salvora\\Recovery", "set RecoveryTargetFolder", "set RecoveryFilenamePrefix",
                "set RecoveryRetryCount", "set RecoverySectorsToRead", "set RecoveryAdvancedMode",
                "set RecoveryTrimFiles", "set RecoveryUseFileSystem", "close Software\\Varrow\\Salvora\\Recovery"}));
}

TEST(SettingsStore, KeyThatCannotBeOpenedGivesDefaultsAndTheOtherKeyStillWorks) {
  test::TMemoryRegistry registry;
  registry.Hive().File.AddKey(kRecovery).SetValue("RecoveryRetryCount", Dword(9));
  // Without this planted 9, the 0 expected below could also come from a missing value. With it, 0
  // shows that the failed open led to the default.
  registry.Hive().File.AddKey(kGlobal).SetValue("GlobalLastTip", Dword(9));
  registry.Hive().FailingKeys.insert(kGlobal);
  TSettings settings;
  LoadSettings(registry, kDefaultFolder, settings);
  EXPECT_EQ(settings.GlobalLastTip, 0);
  EXPECT_TRUE(settings.GlobalFirstStart);
  EXPECT_EQ(settings.RecoveryRetryCount, 9);

  settings.RecoveryRetryCount = 4;
  // The result is false because the Global key still fails, but the recovery values are written
  // all the same: the next line finds 4 in place of the planted 9.
  EXPECT_FALSE(SaveSettings(registry, settings));
  EXPECT_EQ(registry.Hive().File.FindKey(kRecovery)->FindValue("RecoveryRetryCount")->Value, Dword(4));
}

TEST(SettingsStore, ValueThatCannotBeWrittenDoesNotStopTheOthers) {
  test::TMemoryRegistry registry;
  // This is the second of the three global values in writing order. GlobalLanguage comes after it
  // in the same key and RecoveryAdvancedMode in the next key, so finding both shows that saving
  // went on past the failure although it reports false.
  registry.Hive().FailingValues.insert("GlobalFirstStart");
  TSettings settings;
  settings.RecoveryAdvancedMode = true;
  EXPECT_FALSE(SaveSettings(registry, settings));
  EXPECT_NE(registry.Hive().File.FindKey(kGlobal)->FindValue("GlobalLanguage"), nullptr);
  EXPECT_EQ(registry.Hive().File.FindKey(kRecovery)->FindValue("RecoveryAdvancedMode")->Value, Dword(1));
}

TEST(SettingsStore, KeyPathsHaveNoLeadingBackslash) {
  EXPECT_EQ(SettingsKeyPath(kGlobalSubkey), "Software\\Varrow\\Salvora\\Global");
  EXPECT_EQ(SettingsKeyPath(kRecoverySubkey), "Software\\Varrow\\Salvora\\Recovery");
}

TEST(SettingsStore, DefaultFolderFollowsTheDocumentsFolder) {
  EXPECT_EQ(DefaultTargetFolder("/home/ann/Documents", '/'), "/home/ann/Documents/Recovered Multimedia Files");
  EXPECT_EQ(DefaultTargetFolder("C:\\Users\\Ann\\Documents", '\\'),
            "C:\\Users\\Ann\\Documents\\Recovered Multimedia Files");
  // A documents folder that cannot be found leaves the name alone.
  EXPECT_EQ(DefaultTargetFolder("", '\\'), "\\Recovered Multimedia Files");
  // The shell may hand the documents folder back with its separator at the end.
  EXPECT_EQ(DefaultTargetFolder("C:\\users\\ann\\Documents\\", '\\'),
            "C:\\users\\ann\\Documents\\Recovered Multimedia Files");
}

TEST(SettingsStore, JoiningAddsOneSeparatorOnlyWhereNoneEnds) {
  // With '\\' as the separator, a folder ending in either slash gets no second one:
  // "C:/Users/Ann/" and "x" give "C:/Users/Ann/x". With '/', only '/' counts as an ending, so
  // "/home/ann/back\" still gets a slash. An empty folder gets the separator in front of the name.
  struct TCase {
    const char* Folder;
    char Separator;
    const char* Joined;
  } cases[] = {
      {"C:\\Users\\Ann\\Documents", '\\', "C:\\Users\\Ann\\Documents\\x"},
      {"C:\\Users\\Ann\\Documents\\", '\\', "C:\\Users\\Ann\\Documents\\x"},
      {"C:\\", '\\', "C:\\x"},
      {"C:/Users/Ann/", '\\', "C:/Users/Ann/x"},  // Windows takes '/' as a separator too
      {"\\\\server\\share\\", '\\', "\\\\server\\share\\x"},
      {"", '\\', "\\x"},
      {"/home/ann/Documents", '/', "/home/ann/Documents/x"},
      {"/home/ann/Documents/", '/', "/home/ann/Documents/x"},
      {"/", '/', "/x"},
      {"", '/', "/x"},
      {"/home/ann/back\\", '/', "/home/ann/back\\/x"},  // a backslash is a name's character on POSIX
      {"C:\\a\\\\", '\\', "C:\\a\\\\x"},  // an existing doubling is not this join's to mend
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(JoinFolderPath(c.Folder, "x", c.Separator), c.Joined) << c.Folder << " with " << c.Separator;
  }
}

TEST(SettingsStore, ReadOperationsTakeTheirDefaultsForMissingValues) {
  test::TMemoryRegistry registry;
  // The hive is empty, so the key is missing as well as the value. The three defaults -7, true and
  // "fallback" differ from zero, false and empty text, so a reader that ignored its default would
  // be caught.
  EXPECT_EQ(ReadRegInteger(registry, kRecoverySubkey, "Nothing", -7), -7);
  EXPECT_TRUE(ReadRegBool(registry, kRecoverySubkey, "Nothing", true));
  EXPECT_EQ(ReadRegString(registry, kRecoverySubkey, "Nothing", "fallback"), "fallback");
}

TEST(SettingsStore, ShortDwordIsPaddedWithZeroBytes) {
  test::TMemoryRegistry registry;
  // The two bytes are the low half in little-endian order: 0x34, 0x12 and two added zero bytes
  // make 0x00001234. A short value is thus accepted, while one of more than four bytes gives the
  // default.
  registry.Hive().File.AddKey(kRecovery).SetValue("Short", Raw(TRegType::Dword, {0x34, 0x12}));
  // The read functions take the subkey, whereas the value was planted under the full path that
  // SettingsKeyPath makes from it.
  EXPECT_EQ(ReadRegInteger(registry, kRecoverySubkey, "Short", 0), 0x1234);
}

}  // namespace
}  // namespace salvora
