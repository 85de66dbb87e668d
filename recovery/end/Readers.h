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

/// "ebml": Matroska and WebM, to the end of the Segment.
[[nodiscard]] std::unique_ptr<TEndReader> MakeEbmlEndReader();
/// "flac": FLAC, to the frame that completes STREAMINFO's sample count.
[[nodiscard]] std::unique_ptr<TEndReader> MakeFlacEndReader();
/// "isobmff": ISO base media files (MP4, MOV, M4A, 3GP, HEIC, AVIF, CR3), to the last top-level box.
[[nodiscard]] std::unique_ptr<TEndReader> MakeIsobmffEndReader();
/// "mp3": MPEG audio frames after an optional ID3v2 tag, with the APE and ID3v1 tags at the end.
[[nodiscard]] std::unique_ptr<TEndReader> MakeMp3EndReader();
/// "mpeg-ps": MPEG-1 and MPEG-2 program streams, to the program end code.
[[nodiscard]] std::unique_ptr<TEndReader> MakeMpegPsEndReader();
/// "ogg": Ogg, to the page that ends the last stream the file began.
[[nodiscard]] std::unique_ptr<TEndReader> MakeOggEndReader();

}  // namespace salvora::end
