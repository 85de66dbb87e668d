// SPDX-License-Identifier: GPL-3.0-or-later
// Which catalogue file the program reads and which it writes: the user's own
// copy, the one beside the program, or the copy installed with the program.
#pragma once

#include <string>

namespace salvora {

/// The places a catalogue may be, as full file paths; an empty one is not there.
struct TCataloguePlaces {
  std::string UserCopy;       // in the user's configuration folder; empty when no home is known
  std::string BesideProgram;  // in the program's folder (a portable copy keeps it there)
  std::string Installed;      // installed read-only with the program (not on every system)
};

/// What ChooseCatalogueFiles asks of the file system.
class TCatalogueProbe {
 public:
  virtual ~TCatalogueProbe() = default;
  /// True when `file` is there as a file.
  [[nodiscard]] virtual bool FileExists(const std::string& file) const = 0;
  /// True when this user can create and replace files in `folder`.
  [[nodiscard]] virtual bool FolderWritable(const std::string& folder) const = 0;
};

struct TCatalogueFiles {
  std::string Load;  // the file read at start-up
  std::string Save;  // the file written at shut-down when the catalogue changed
};

/// Load: the first of UserCopy, BesideProgram and Installed that exists;
/// BesideProgram when none does (read as an empty catalogue).
/// Save: the loaded file when it is the user's copy, or BesideProgram in a
/// writable folder; otherwise UserCopy, so that a read-only program folder
/// never loses the user's edits (BesideProgram when no UserCopy is known).
/// The next start therefore loads what the last one saved.
[[nodiscard]] TCatalogueFiles ChooseCatalogueFiles(const TCataloguePlaces& places, const TCatalogueProbe& probe);

}  // namespace salvora
