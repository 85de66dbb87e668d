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

/// "7z": 7-Zip archive, ends after the next header its signature header points to.
std::unique_ptr<TEndReader> MakeSevenZipEndReader();
/// "gzip": gzip members one after the other, each walked through its DEFLATE blocks to its trailer.
std::unique_ptr<TEndReader> MakeGzipEndReader();
/// "ole2": Compound File (Office 97-2003, MSI, MSG), ends after the last sector its FAT uses.
std::unique_ptr<TEndReader> MakeOle2EndReader();
/// "pdf": ends after the last "%%EOF" line, known in hindsight: once the bytes after it cannot begin
/// an incremental update; streams of a direct /Length are passed over whole.
std::unique_ptr<TEndReader> MakePdfEndReader();
/// "rtf": RTF, to the brace that closes the document's group and one line end after it.
std::unique_ptr<TEndReader> MakeRtfEndReader();
/// "sqlite": SQLite 3 database, page size times page count from its header.
std::unique_ptr<TEndReader> MakeSqliteEndReader();
/// "zip": ZIP and the packages built on it, ends after the end of central directory record's comment.
std::unique_ptr<TEndReader> MakeZipEndReader();

/// "asf": ASF (WMV, WMA), to the File Properties' file size, or after the last packet or index object.
[[nodiscard]] std::unique_ptr<TEndReader> MakeAsfEndReader();
/// "ebml": Matroska and WebM, to the end of the Segment.
[[nodiscard]] std::unique_ptr<TEndReader> MakeEbmlEndReader();
/// "flac": FLAC, to the frame that completes STREAMINFO's sample count, and an ID3v1 or APE tag after it.
[[nodiscard]] std::unique_ptr<TEndReader> MakeFlacEndReader();
/// "isobmff": ISO base media files (MP4, MOV, M4A, 3GP, HEIC, AVIF, CR3), to the last top-level box.
[[nodiscard]] std::unique_ptr<TEndReader> MakeIsobmffEndReader();
/// "mp3": MPEG audio frames after an optional ID3v2 tag, with the APE (with or without its header),
/// Lyrics3 and ID3v1 tags at the end.
[[nodiscard]] std::unique_ptr<TEndReader> MakeMp3EndReader();
/// "mpeg-ps": MPEG-1 and MPEG-2 program streams, to the program end code.
[[nodiscard]] std::unique_ptr<TEndReader> MakeMpegPsEndReader();
/// "ogg": Ogg, to the page that ends the last stream of its last chained group.
[[nodiscard]] std::unique_ptr<TEndReader> MakeOggEndReader();

/// "netpbm": binary PBM, PGM and PPM, the text header then the raster it sizes.
[[nodiscard]] std::unique_ptr<TEndReader> MakeNetpbmEndReader();

}  // namespace salvora::end
