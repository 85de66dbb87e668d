// SPDX-License-Identifier: GPL-3.0-or-later
// The registry as the settings store sees it: keys below the current user's
// hive holding typed values. One binding per platform, plus fakes for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace salvora {

/// Value types, numbered as the Windows registry numbers them. Any other
/// number may occur in a stored value and is carried through unchanged.
enum class TRegType : std::uint32_t {
  None = 0,
  String = 1,        // REG_SZ: text with its terminating zero byte
  ExpandString = 2,  // REG_EXPAND_SZ: the same, holding environment references
  Binary = 3,        // REG_BINARY
  Dword = 4,         // REG_DWORD: four bytes, least significant first
  DwordBigEndian = 5,
  Link = 6,
  MultiString = 7,
  Qword = 11,
};

/// One stored value: its type and its data bytes exactly as stored.
struct TRegValue {
  TRegType Type = TRegType::None;
  std::vector<std::uint8_t> Data;

  friend bool operator==(const TRegValue&, const TRegValue&) = default;
};

/// An open key. Whoever opened it calls Close() once; a key destroyed while
/// open is closed then, and a failure of that close goes unreported.
class TRegistryKey {
 public:
  virtual ~TRegistryKey() = default;
  /// The value `name` ("" is the key's default value). Nullopt when the value
  /// does not exist or cannot be read; the data may be empty.
  [[nodiscard]] virtual std::optional<TRegValue> QueryValue(const std::string& name) = 0;
  /// Creates or replaces the value `name` with `type` and exactly `data`.
  /// False when it cannot be written; the stored value is then unknown.
  [[nodiscard]] virtual bool SetValue(const std::string& name, TRegType type,
                                      std::span<const std::uint8_t> data) = 0;
  /// Closes the key. False when what was written cannot be made to last.
  /// After Close() no other call is made on the key.
  [[nodiscard]] virtual bool Close() = 0;
};

/// The current user's part of the registry.
class TRegistry {
 public:
  virtual ~TRegistry() = default;
  /// Opens the key `path` below the current user's hive with full access,
  /// creating it (and the keys above it) when it does not exist. `path` has no
  /// leading backslash: "Software\Varrow\Salvora\Recovery". Null when the key
  /// can neither be opened nor created. The caller owns the key.
  [[nodiscard]] virtual std::unique_ptr<TRegistryKey> CreateKey(const std::string& path) = 0;
};

/// The registry of the platform the program was built for: the real registry
/// on Windows, the registry-export file in the user's configuration folder
/// elsewhere. Never null.
[[nodiscard]] std::unique_ptr<TRegistry> NewPlatformRegistry();

/// Shell special folder numbers understood by GetSpecialFolderPath.
inline constexpr int kCsidlDesktopDirectory = 0x10;
inline constexpr int kCsidlPersonal = 5;  // the user's documents
inline constexpr int kCsidlMyMusic = 0x0D;
inline constexpr int kCsidlMyVideo = 0x0E;
inline constexpr int kCsidlMyPictures = 0x27;
inline constexpr int kCsidlProfile = 0x28;  // the user's home folder

/// The file-system path of a shell special folder, at most 260 characters, or
/// the empty text when it cannot be found out. On POSIX systems the folders
/// are the XDG user directories (DOCUMENTS for kCsidlPersonal) and the home
/// folder (kCsidlProfile); other numbers give the empty text.
[[nodiscard]] std::string GetSpecialFolderPath(int csidl);

/// The separator the platform puts between folder names: '\\' or '/'.
[[nodiscard]] char PlatformPathSeparator() noexcept;

}  // namespace salvora
