// SPDX-License-Identifier: GPL-3.0-or-later
// The file-system reader of the POSIX builds: The Sleuth Kit's library reading
// through a TSectorSource.
#pragma once

#include "listing/FileListing.h"

namespace salvora::tsk {

/// Lists FAT, exFAT, NTFS, ext2/3/4 and the other file systems the library
/// knows, on the whole medium or in the partitions of a DOS or GPT table.
/// Only allocated partitions are read. Every byte comes from the source: a
/// sector no read delivers counts as zeros; an exception from the source is
/// passed on once the library has let go of it.
class TTskFileSystemReader final : public TFileSystemReader {
 public:
  [[nodiscard]] bool List(TSectorSource& source, const TDriveGeometry& geometry, TFileListing& listing,
                          std::string& why) override;
};

}  // namespace salvora::tsk
