// SPDX-License-Identifier: GPL-3.0-or-later
// The file-system reader of the POSIX builds: the listing helper
// (salvora-listing, The Sleuth Kit's library) in a process of its own, fed
// sectors through the run's own source and watched from here.
#pragma once

#include <chrono>
#include <string>

#include "listing/FileListing.h"

namespace salvora {

/// Starts the helper in a process group of its own for every List(), answers
/// its sector requests from `source` (so retries and the bad-sector map stay
/// the run's), and takes its listing only whole and checked. A helper that
/// dies, breaks the format, or stays silent for SilenceLimit while no request
/// of its is being served is ended, and List() returns false with the reason;
/// so does Stop (the progress's KeepListing() answering false), within one
/// of its calls, which come every 100 ms.
class TProcessFileSystemReader final : public TFileSystemReader {
 public:
  /// `helper`: the program's path; empty: HelperPath().
  explicit TProcessFileSystemReader(std::string helper = {});

  [[nodiscard]] bool List(TSectorSource& source, const TDriveGeometry& geometry, TFileListing& listing,
                          std::string& why) override;

  /// How long the helper may stay silent while no request of its is served.
  std::chrono::milliseconds SilenceLimit{20000};

 private:
  std::string m_Helper;
};

/// Where the helper is: beside this program (a build tree, a portable copy),
/// else in ../libexec/salvora/ from it (the installed package). Empty when
/// neither holds it.
[[nodiscard]] std::string HelperPath();

}  // namespace salvora
