// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the platform's sector sources by name, for the command line and tests.
#include "media/posix/Platform.h"

#include <cerrno>
#include <cstring>

#include "media/IORoutines.h"
#include "media/posix/ImageFileSource.h"

namespace salvora {

std::unique_ptr<TSectorSource> OpenSectorSource(const std::string& path, std::uint32_t sectorSize, int& error) {
  return posix::TImageFileSource::Open(path, sectorSize, error);
}

std::string SystemErrorText(int code) { return SystemMessageLine(code, code == 0 ? "" : std::strerror(code)); }

bool IsAccessDeniedError(int code) noexcept { return code == EACCES || code == EPERM; }

}  // namespace salvora
