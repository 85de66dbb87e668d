// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the platform's sector sources by name, for the command line and tests.
#include "media/posix/Platform.h"

#include "media/posix/ImageFileSource.h"

namespace salvora {

std::unique_ptr<TSectorSource> OpenSectorSource(const std::string& path, std::uint32_t sectorSize, int& error) {
  return posix::TImageFileSource::Open(path, sectorSize, error);
}

}  // namespace salvora
