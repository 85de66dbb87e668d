// SPDX-License-Identifier: GPL-3.0-or-later
// The registry kept in a registry-export text file (settings/RegFile.h), for
// systems without a registry. Keys live below "HKEY_CURRENT_USER\".
#pragma once

#include <memory>
#include <string>

#include "settings/Registry.h"

namespace salvora::posix {

/// Every CreateKey() reads the file afresh; Close() of a key that was created
/// or written replaces the whole file in one step (written beside it, flushed,
/// renamed over it), so a crash leaves either the old or the new file.
///
/// A file that exists but cannot be read opens no key: reads give their
/// defaults and the file is never replaced. A file that is not registry-export
/// text, or holds lines that writing it again would lose (comments, deletions,
/// malformed values), reads as far as it is understood (nothing, when it lacks
/// the "REGEDIT4" line); before it is replaced it is copied to the same name
/// with ".bak" appended, so nothing a user wrote there is lost unseen.
class TRegFileRegistry final : public TRegistry {
 public:
  explicit TRegFileRegistry(std::string file) : m_File(std::move(file)) {}
  [[nodiscard]] std::unique_ptr<TRegistryKey> CreateKey(const std::string& path) override;
  [[nodiscard]] const std::string& File() const noexcept { return m_File; }

 private:
  std::string m_File;
};

/// Writes `text` to `file` in one step: into a new file beside it, flushed to
/// the disk, then renamed over it. Creates the folder when missing. False (the
/// old file untouched) when any step fails.
[[nodiscard]] bool ReplaceFileContents(const std::string& file, const std::string& text);

}  // namespace salvora::posix
