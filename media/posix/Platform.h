// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the platform's sector sources by name, for the command line and tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/SectorSource.h"

namespace salvora {

/// Opens the medium named by `path` for reading only: a disk image file or a
/// block device. `sectorSize` 0 takes the medium's default (512 bytes for an
/// image, the logical sector size for a device). Null on failure, with `error`
/// holding the system's error code. The caller owns the result.
[[nodiscard]] std::unique_ptr<TSectorSource> OpenSectorSource(const std::string& path, std::uint32_t sectorSize,
                                                              int& error);

}  // namespace salvora
