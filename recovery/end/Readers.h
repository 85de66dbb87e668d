// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in end readers, by name. Each lives in a file of its own.
#pragma once

#include <memory>
#include <string_view>

#include "recovery/EndRules.h"

namespace salvora::end {

using TReaderFactory = std::unique_ptr<TEndReader> (*)();

/// One built-in reader: its name in the catalogue's FileEnd key.
struct TNamedReader {
  std::string_view Name;
  TReaderFactory Make;
};

// The readers; each answers a fresh reader, Reset() already done.
// (Declared here, defined in end/<Name>End.cpp.)
std::unique_ptr<TEndReader> MakeBmpEndReader();
std::unique_ptr<TEndReader> MakeGifEndReader();
std::unique_ptr<TEndReader> MakeJpegEndReader();
std::unique_ptr<TEndReader> MakePngEndReader();
std::unique_ptr<TEndReader> MakePsdEndReader();
std::unique_ptr<TEndReader> MakeRiffEndReader();
std::unique_ptr<TEndReader> MakeTiffEndReader();
std::unique_ptr<TEndReader> MakeTtfEndReader();

}  // namespace salvora::end
