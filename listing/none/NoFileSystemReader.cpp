// SPDX-License-Identifier: GPL-3.0-or-later
#include "listing/FileListing.h"

namespace salvora {

std::unique_ptr<TFileSystemReader> NewFileSystemReader() { return nullptr; }

}  // namespace salvora
