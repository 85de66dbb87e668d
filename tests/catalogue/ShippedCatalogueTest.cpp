// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue we ship, checked against the first sectors of real files.

#include "catalogue/Catalogue.h"
#include "catalogue/FileDetection.h"
#include "catalogue/IniFile.h"
#include "fakes/TempFolder.h"
#include "recovery/EndRules.h"
#include "tests/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace salvora {
namespace {

// The matcher is shown this many bytes at a time, and a file can start only at a multiple of it.
constexpr std::uint32_t kSectorBytes = 512;

// Points into the source tree, so the tests judge the very catalogue that is shipped and not a
// copy made for testing.
const std::string kCataloguePath = std::string(SALVORA_SOURCE_DIR) + "/data/Salvora.ini";
const std::string kSamplesDir = std::string(SALVORA_TEST_DATA_DIR) + "/samples";

// Unsigned bytes, so that FF compares as 255 and not as -1. A file that cannot be opened gives an
// empty vector, which is why the tests check for emptiness before they use the result.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary mode again, because the line end checks need to see each CR and LF as stored.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shipped catalogue with every format searched, and its matcher.
struct TShipped {
  TDataStorage Storage;
  TFileMatcher Matcher;

  // The order matters: the formats are loaded, then each one is switched on, and only then is the
  // matcher prepared from them. A format that ships with its search switched off is thereby tested
  // like the others.
  TShipped() {
    Storage.LoadFromIni(kCataloguePath);
    for (int i = 0; i < Storage.Formats.Count(); ++i) Storage.Formats[i].Search = true;
    Matcher.Prepare(Storage);
  }

  // The format whose file starts in the sector at `offset` of `bytes`; a sector
  // cut short by the end of the data reads as zeros past it.
  [[nodiscard]] const TFormat* Detect(const std::vector<std::uint8_t>& bytes, std::size_t offset = 0) const {
    // Starts as zeros, so whatever the copy below does not reach is already blank.
    std::vector<std::uint8_t> sector(kSectorBytes, 0);
    // The offset must not lie past the end, or the unsigned subtraction would wrap and the copy
    // would read outside the data. With 1300 bytes and offset 1024, 276 bytes are copied and 236
    // zeros remain.
    const std::size_t count = std::min<std::size_t>(kSectorBytes, bytes.size() - offset);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, sector.begin());
    return Matcher.Detect(sector.data(), kSectorBytes);
  }
};

// Built on the first call and shared by all tests, so the catalogue is loaded and prepared once.
// It is const and lives until the program ends, so format pointers taken from its storage stay
// usable in every test.
const TShipped& Shipped() {
  static const TShipped shipped;
  return shipped;
}

// Accepts null and names it "(none)", the same text the header cases use for data that no format
// may claim. One comparison of titles then covers matches and non-matches.
std::string TitleOf(const TFormat* format) { return format ? format->Title : "(none)"; }

// The file itself.

std::string Folded(std::string text) {
  // The cast comes first because tolower is undefined for negative values, which a char above 7F
  // can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Gives one piece more than there are separators and keeps empty pieces: "a", CR LF, "b", CR LF
// splits into "a", "b" and "". The separator must not be empty, because the search would then find
// it at the same place forever.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
    pieces.push_back(text.substr(from, at - from));
  // The rest after the last separator is added even when empty, so an empty text yields one empty
  // piece.
  pieces.push_back(text.substr(from));
  return pieces;
}

TEST(ShippedCatalogue, FileHasCrLfLinesAndValuesWithinTheReadLimit) {
  const std::string text = ReadText(kCataloguePath);
  // Needed before the last two characters are taken below, since substr throws when it starts past
  // the end and the unsigned subtraction would wrap on a shorter text.
  ASSERT_GE(text.size(), 2U);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "LF without CR at byte " << i;
    }
    // The mirror of the check above. Together they allow CR and LF only as a pair, so splitting at
    // CR LF really yields single lines.
    if (text[i] == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR without LF at byte " << i;
    }
  }
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // Readers that keep 2047 characters of a value must still read the file whole.
  for (const std::string& line : Split(text, "\r\n")) {
    // The first equals sign ends the key, as in the INI reader, so later ones count as part of the
    // value.
    const std::size_t equals = line.find('=');
    if (line.empty() || line.front() == '[' || equals == std::string::npos) continue;
    // Counts everything behind the equals sign, blanks included: for "Key=abc" that is 7 - 3 - 1 =
    // 3.
    EXPECT_LE(line.size() - equals - 1, 2047U) << line.substr(0, equals);
  }
}

// Compares two views of the same file in both directions: each listed format has a section with
// the required keys, and each section other than options belongs to a listed format.
TEST(ShippedCatalogue, EveryListedTitleHasItsOwnSection) {
  TIniFile ini;
  ASSERT_EQ(ini.LoadFromFile(kCataloguePath), TIniLoad::Loaded);
  const auto list = ini.ReadRaw("options", "formats_list");
  ASSERT_TRUE(list.has_value());
  // A reader that strips one pair of enclosing quotes must not cut the list.
  EXPECT_FALSE(list->size() >= 2 && list->front() == '"' && list->back() == '"') << *list;

  // Collected from the raw lines, because the INI reader stops at the first section of a name and
  // would hide a duplicate.
  std::set<std::string> sections;
  for (const std::string& line : Split(ReadText(kCataloguePath), "\r\n")) {
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      // Names are folded since sections are found without regard to case, so two that differ only
      // in case would be one section to the reader. The insert reports false for the second of
      // them.
      EXPECT_TRUE(sections.insert(Folded(line.substr(1, line.size() - 2))).second) << line << " twice";
    }
  }
  // The options section holds the list itself and is no format. Taking it out lets the remaining
  // names be compared with the titles directly.
  ASSERT_TRUE(sections.erase("options"));

  const TDataStorage& storage = Shipped().Storage;
  std::set<std::string> titles;
  for (int i = 0; i < storage.Formats.Count(); ++i) {
    const std::string& title = storage.Formats[i].Title;
    EXPECT_TRUE(titles.insert(Folded(title)).second) << title << " shares its section with another format";
    EXPECT_TRUE(sections.count(Folded(title))) << title << " has no section";
    // Asks only whether the key is there. ReadRaw gives an empty value for a key with nothing
    // behind its equals sign, so such a key passes here.
    for (const char* key : {"Category", "Order", "FileExtension", "TypeDescription", "FilePrefix", "Search",
                            "ScanBytes"})
      EXPECT_TRUE(ini.ReadRaw(title, key).has_value()) << title << " lacks " << key;
  }
  // The loop has shown that each title has a section; equality adds the opposite direction.
  EXPECT_EQ(titles, sections) << "a section that formats_list does not name is never read";
}

// Loads a copy and saves it back without changing any format. A difference in a single byte means
// that loading and saving do not agree on how a value is written.
TEST(ShippedCatalogue, LoadedAndSavedAgainKeepsEveryByte) {
  const std::string original = ReadText(kCataloguePath);
  const test::TTempFolder folder;
  const std::string copy = folder.File("Salvora.ini");
  {
    // The surrounding block closes the stream, so all bytes are in the file before LoadFromIni
    // opens it.
    std::ofstream out(copy, std::ios::binary);
    out << original;
  }
  TDataStorage storage;
  storage.LoadFromIni(copy);
  // Without this a load that yields no formats could leave the copy untouched and pass the
  // comparison.
  ASSERT_GT(storage.Formats.Count(), 0);
  // No format was edited, so the flag is set by hand to have the storage saved as it would be
  // after a change.
  storage.Modified = true;
  ASSERT_TRUE(storage.SaveToIni(copy).Ok);
  EXPECT_EQ(ReadText(copy), original);
}

// Accepts lower case ASCII letters and digits, plus dash and underscore where allowed. Dots,
// slashes, blanks and an empty text are refused. The ranges are spelled out so that the result
// does not depend on the locale.
bool IsNamePiece(const std::string& text, bool allowDash) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (allowDash && (c == '-' || c == '_'));
  });
}

TEST(ShippedCatalogue, EveryFormatNamesItsFilesSafely) {
  const TDataStorage& storage = Shipped().Storage;
  // Gathers the orders across the whole loop, so a clash is found between any two formats and not
  // just between neighbours.
  std::set<std::int32_t> orders;
  for (int i = 0; i < storage.Formats.Count(); ++i) {
    const TFormat& format = storage.Formats[i];
    SCOPED_TRACE(format.Title);
    EXPECT_TRUE(IsNamePiece(format.FilePrefix, true)) << format.FilePrefix;
    EXPECT_TRUE(IsNamePiece(format.FileExtension, false)) << format.FileExtension;
    // A default TFormat supplies the category a format has when none was set, so the test need not
    // repeat that value.
    EXPECT_NE(format.Category, TFormat{}.Category);
    EXPECT_FALSE(format.TypeDescription.empty());
    // Equal orders swap places at every sort, so overlapping formats would take turns.
    EXPECT_TRUE(orders.insert(format.Order).second) << "Order " << format.Order << " used twice";
  }
}

// Takes the scan lines apart itself: lines are separated by CR LF, entries by commas, and an entry
// has its offset before the equals sign and its byte value after the hash sign. An offset must lie
// within the one sector the matcher sees, and a value must fit in a byte.
TEST(ShippedCatalogue, EveryLineComparesAtLeastFourBytesOfTheFirstSector) {
  const TDataStorage& storage = Shipped().Storage;
  for (int i = 0; i < storage.Formats.Count(); ++i) {
    const TFormat& format = storage.Formats[i];
    const auto lines = Split(format.ScanBytes, "\r\n");
    EXPECT_EQ(format.LineCount, static_cast<std::int32_t>(lines.size())) << format.Title;
    for (const std::string& line : lines) {
      SCOPED_TRACE(format.Title + ": " + line);
      // A new set for each line. It rejects a repeated offset and makes the count below one of
      // different bytes.
      std::set<std::int32_t> offsets;
      for (const std::string& entry : Split(line, ",")) {
        const std::size_t equals = entry.find('=');
        // The search starts at the equals sign, so a hash sign in front of it is not taken for the
        // one before the value. If there is no equals sign it starts at 0, and the assertion that
        // follows stops the test.
        const std::size_t hash = entry.find('#', equals == std::string::npos ? 0 : equals);
        ASSERT_NE(equals, std::string::npos);
        ASSERT_NE(hash, std::string::npos);
        // Both start at -1, outside the accepted ranges, so a result that was never filled in
        // fails the checks below.
        std::int32_t offset = -1;
        std::int32_t value = -1;
        ASSERT_TRUE(ParseScriptInteger(std::string_view(entry).substr(0, equals), offset));
        ASSERT_TRUE(ParseScriptInteger(std::string_view(entry).substr(hash + 1), value));
        EXPECT_GE(offset, 0);
        EXPECT_LT(offset, static_cast<std::int32_t>(kSectorBytes));
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 255);
        EXPECT_TRUE(offsets.insert(offset).second) << "offset " << offset << " twice";
      }
      // Four different offsets per line. The fewer bytes a line compares, the more often unrelated
      // data would match it by chance.
      EXPECT_GE(offsets.size(), 4U);
    }
  }
}

// Sample headers: the first sector of one real file each.

struct TSample {
  const char* File;   // in tests/data/samples
  // Must equal a title in the catalogue letter for letter, because it is compared with the
  // detected format's title without folding case.
  const char* Title;  // the format expected to claim its first sector
};

// tests/data/samples/README.md says where each file comes from.
const TSample kSamples[] = {
    {"jpeg-jfif.jpg.bin", "JPEG"},
    {"jpeg-exif.jpg.bin", "JPEG"},
    {"jpeg-comment.jpg.bin", "JPEG"},
    {"jpeg-dqt.jpg.bin", "JPEG"},
    {"png.png.bin", "PNG Image"},
    {"gif87a.gif.bin", "GIF Image"},
    {"gif89a.gif.bin", "GIF Image"},
    {"bmp-os2.bmp.bin", "Windows Bitmap"},
    {"bmp-v3.bmp.bin", "Windows Bitmap"},
    {"bmp-v5.bmp.bin", "Windows Bitmap"},
    {"psd.psd.bin", "Photoshop Image"},
    {"psb.psb.bin", "Photoshop Image"},
    {"webp-lossy.webp.bin", "WebP Image"},
    {"webp-lossless.webp.bin", "WebP Image"},
    {"heic.heic.bin", "HEIC Image"},
    {"avif.avif.bin", "AVIF Image"},
    {"jp2.jp2.bin", "JPEG 2000 Image"},
    {"xcf-gimp.xcf.bin", "GIMP Image"},
    {"xcf-gimp16.xcf.bin", "GIMP Image"},
    {"xcf-v0.xcf.bin", "GIMP Image"},
    {"ppm-netpbm.ppm.bin", "PPM Image"},
    {"ppm-16bit.ppm.bin", "PPM Image"},
    {"ppm-wide.ppm.bin", "PPM Image"},
    {"pgm-netpbm.pgm.bin", "PGM Image"},
    {"pgm-16bit.pgm.bin", "PGM Image"},
    {"tiff-le.tif.bin", "TIFF Image"},
    {"tiff-be.tif.bin", "TIFF Image"},
    {"bigtiff.tif.bin", "TIFF Image"},
    {"cr2.cr2.bin", "Canon CR2"},
    {"cr3.cr3.bin", "Canon CR3"},
    {"orf-iiro.orf.bin", "Olympus ORF"},
    {"orf-mmor.orf.bin", "Olympus ORF"},
    {"rw2.rw2.bin", "Panasonic RW2"},
    {"raf.raf.bin", "Fuji RAF"},
    {"mp3-id3v24.mp3.bin", "MP3 Audio"},
    {"mp3-id3v23.mp3.bin", "MP3 Audio"},
    {"mp3-info-stereo.mp3.bin", "MP3 Audio"},
    {"mp3-info-mono.mp3.bin", "MP3 Audio"},
    {"mp3-xing-stereo.mp3.bin", "MP3 Audio"},
    {"mp3-xing-mono.mp3.bin", "MP3 Audio"},
    {"mp3-mpeg2-xing-stereo.mp3.bin", "MP3 Audio"},
    {"mp3-mpeg2-xing-mono.mp3.bin", "MP3 Audio"},
    {"mp3-mpeg2-info-mono.mp3.bin", "MP3 Audio"},
    {"mp3-mpeg25-xing-stereo.mp3.bin", "MP3 Audio"},
    {"mp3-mpeg25-info-mono.mp3.bin", "MP3 Audio"},
    {"mp3-lame.mp3.bin", "MP3 Audio"},
    {"mp3-vbri.mp3.bin", "MP3 Audio"},
    {"wav.wav.bin", "WAVE Audio"},
    {"wav-rf64.wav.bin", "WAVE Audio"},
    {"flac.flac.bin", "FLAC Audio"},
    {"ogg-vorbis.ogg.bin", "Ogg Media"},
    {"ogg-opus.opus.bin", "Ogg Media"},
    {"midi.mid.bin", "MIDI Sequence"},
    {"aiff.aiff.bin", "AIFF Audio"},
    {"m4a.m4a.bin", "MPEG-4 Audio"},
    {"avi.avi.bin", "AVI Video"},
    {"mov.mov.bin", "QuickTime Movie"},
    {"3gp.3gp.bin", "3GPP Video"},
    {"webm.webm.bin", "WebM Video"},
    {"asf.wmv.bin", "Windows Media"},
    {"asf.wma.bin", "Windows Media"},
    {"mpeg1.mpg.bin", "MPEG Program Stream"},
    {"mpeg2.vob.bin", "MPEG Program Stream"},
    {"mpeg2-dvd.vob.bin", "MPEG Program Stream"},
    {"mp4.mp4.bin", "MPEG-4 Video"},
    {"mkv.mkv.bin", "Matroska"},
    {"pdf.pdf.bin", "PDF Document"},
    {"rtf.rtf.bin", "Rich Text"},
    {"ole2.doc.bin", "Office 97-2003 Document"},
    {"docx.docx.bin", "Office Open XML"},
    {"xlsx.xlsx.bin", "Office Open XML"},
    {"docx-libreoffice.docx.bin", "Office Open XML"},
    {"xlsx-libreoffice.xlsx.bin", "Office Open XML"},
    {"pptx-libreoffice.pptx.bin", "Office Open XML"},
    {"odt.odt.bin", "OpenDocument Text"},
    {"ods.ods.bin", "OpenDocument Spreadsheet"},
    {"odp.odp.bin", "OpenDocument Presentation"},
    {"epub.epub.bin", "EPUB Book"},
    {"postscript.ps.bin", "PostScript"},
    {"sqlite.sqlite.bin", "SQLite Database"},
    {"ttf-dejavu.ttf.bin", "TrueType Font"},
    {"ttf-liberation.ttf.bin", "TrueType Font"},
    {"ttf-noto.ttf.bin", "TrueType Font"},
    {"otf-urw.otf.bin", "OpenType Font"},
    {"otf-cantarell.otf.bin", "OpenType Font"},
    {"ttf-apple.ttf.bin", "Apple TrueType Font"},
    {"rar4.rar.bin", "RAR Archive"},
    {"rar5.rar.bin", "RAR Archive"},
    {"7z.7z.bin", "7-Zip Archive"},
    {"gzip-stdin.gz.bin", "Gzip Archive"},
    {"gzip-named.gz.bin", "Gzip Archive"},
    {"bzip2.bz2.bin", "Bzip2 Archive"},
    {"xz.xz.bin", "XZ Archive"},
    {"zip.zip.bin", "ZIP Archive"},
    {"elf.elf.bin", "ELF Executable"},
};

// Makes a failing case show its file name instead of two pointers.
void PrintTo(const TSample& sample, std::ostream* out) { *out << sample.File; }

class ShippedCatalogueSample : public testing::TestWithParam<TSample> {};

// Naming the right format matters as much as finding one: several formats share a container, so a
// DOCX sample taken for a plain ZIP archive is a failure here.
TEST_P(ShippedCatalogueSample, FirstSectorIsClaimedByItsFormat) {
  const auto bytes = ReadFile(kSamplesDir + "/" + GetParam().File);
  ASSERT_FALSE(bytes.empty()) << GetParam().File;
  // More bytes would never be looked at, because Detect reads one sector. A shorter sample is
  // allowed and is padded with zeros.
  ASSERT_LE(bytes.size(), kSectorBytes) << "keep only the first sector of a sample";
  EXPECT_EQ(TitleOf(Shipped().Detect(bytes)), GetParam().Title);
}

// Test names may hold only letters, digits and underscores and must be unique within the suite.
// "jpeg-jfif.jpg.bin" becomes "jpeg_jfif_jpg".
std::string SampleName(const testing::TestParamInfo<TSample>& info) {
  std::string name = info.param.File;
  // Relies on each table entry ending in those four characters; a name shorter than that would
  // make the new size wrap.
  name.resize(name.size() - 4);  // ".bin"
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedCatalogueSample, testing::ValuesIn(kSamples), SampleName);

// The sample test covers only what the table lists. This one goes from the catalogue to the table,
// so a newly added format fails until it has a sample.
TEST(ShippedCatalogue, EveryFormatHasASample) {
  std::set<std::string> sampled;
  for (const TSample& sample : kSamples) sampled.insert(sample.Title);
  const TDataStorage& storage = Shipped().Storage;
  // If the catalogue did not load, the loop below would have nothing to check and the test would
  // pass; this lower bound prevents that.
  ASSERT_GE(storage.Formats.Count(), 30);
  for (int i = 0; i < storage.Formats.Count(); ++i)
    EXPECT_TRUE(sampled.count(storage.Formats[i].Title)) << storage.Formats[i].Title << " has no sample header";
}

// Compares the folder with the table, so a sample that was added to the folder but not to the
// table does not go unnoticed.
TEST(ShippedCatalogue, EverySampleFileIsInTheTable) {
  std::set<std::string> listed;
  for (const TSample& sample : kSamples) listed.insert(sample.File);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kSamplesDir)) {
    // Skips the other entries of the folder, such as the README, the font list and the folder of
    // whole files, which the iterator does not enter.
    if (entry.path().extension() != ".bin") continue;
    ++files;
    EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path().filename() << " is never checked";
  }
  // Compared with the length of the table and not with the set, which would swallow a row listed
  // twice. A row whose file does not exist also makes the numbers differ.
  EXPECT_EQ(files, static_cast<int>(std::size(kSamples)));
}

// Whole files: no start is found inside a file of a known format.

struct TWholeFile {
  const char* File;   // in tests/data/samples/whole
  const char* Title;  // the format of its first sector
  // Has to be in ascending order, since it is compared with offsets collected from front to back.
  // Empty means that no later sector may match at all.
  std::vector<std::size_t> LaterStarts;  // byte offsets of sectors known to match again
};

// The one known exception lies at 40 * 2048 = 81920, which is sector 160 of its file. Other files
// must show no start after their first sector.
std::vector<TWholeFile> WholeFiles() {
  return {
      {"photo.jpg", "JPEG", {}},
      {"image.tif", "TIFF Image", {}},
      {"wav.wav", "WAVE Audio", {}},
      {"song.mp3", "MP3 Audio", {}},
      {"flac.flac", "FLAC Audio", {}},
      {"vorbis.ogg", "Ogg Media", {}},
      {"mp4.mp4", "MPEG-4 Video", {}},
      {"avi.avi", "AVI Video", {}},
      {"webm.webm", "WebM Video", {}},
      // A pack header every 2048 bytes, the system header only in the first.
      {"mpeg1.mpg", "MPEG Program Stream", {}},
      // Known limit: this muxer repeats the system header, unchanged, every 40
      // packs, and no fixed byte tells that pack from the first; a recovery run
      // therefore cuts such a stream there, into pieces that each still play.
      {"mpeg2.vob", "MPEG Program Stream", {40 * 2048}},
      {"gimp.xcf", "GIMP Image", {}},
      {"netpbm.ppm", "PPM Image", {}},
      {"netpbm.pgm", "PGM Image", {}},
      {"noto-ogham.ttf", "TrueType Font", {}},
      {"urw-symbols.otf", "OpenType Font", {}},
      {"xing.mp3", "MP3 Audio", {}},
      {"vbri.mp3", "MP3 Audio", {}},
      {"tone.aiff", "AIFF Audio", {}},
      {"libreoffice.docx", "Office Open XML", {}},
  };
}

void PrintTo(const TWholeFile& file, std::ostream* out) { *out << file.File; }

class ShippedCatalogueWholeFile : public testing::TestWithParam<TWholeFile> {};

// Walks through a file as a search over a disk would, sector by sector. A match inside the file
// would be taken for the start of a new one and cut the file in two.
TEST_P(ShippedCatalogueWholeFile, NoLaterSectorStartsAFile) {
  const auto bytes = ReadFile(kSamplesDir + "/whole/" + GetParam().File);
  // More than 4096 bytes leave at least eight later sectors to test; with a very small file the
  // walk would prove little.
  ASSERT_GT(bytes.size(), 8 * kSectorBytes) << GetParam().File;
  EXPECT_EQ(TitleOf(Shipped().Detect(bytes)), GetParam().Title);
  std::vector<std::size_t> later;
  // Begins at the second sector, as the first was checked above. The last sector may be partly
  // filled, which Detect makes up with zeros.
  for (std::size_t offset = kSectorBytes; offset < bytes.size(); offset += kSectorBytes) {
    if (const TFormat* format = Shipped().Detect(bytes, offset)) {
      later.push_back(offset);
      // A known later start is accepted only for the file's own format. A match by another format
      // fails even at a listed offset.
      EXPECT_EQ(format->Title, GetParam().Title) << "at byte " << offset;
    }
  }
  // The lists must be equal, so a known start that no longer matches fails too and asks for the
  // table to be updated.
  EXPECT_EQ(later, GetParam().LaterStarts);
}

// The extension stays in the name, because netpbm.ppm and netpbm.pgm would otherwise both become
// netpbm and clash.
std::string WholeFileName(const testing::TestParamInfo<TWholeFile>& info) {
  std::string name = info.param.File;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedCatalogueWholeFile, testing::ValuesIn(WholeFiles()), WholeFileName);

// End rules: each names a reader or generic rule that this program knows, and
// finds the end of whole files of its format.

const TFormat* FormatTitled(const std::string& title) {
  // Titles are compared exactly, case included. The result points into the shared storage, or is
  // null when no format has that title, so callers check it before use.
  const TDataStorage& storage = Shipped().Storage;
  for (int i = 0; i < storage.Formats.Count(); ++i) {
    if (storage.Formats[i].Title == title) return &storage.Formats[i];
  }
  return nullptr;
}

TEST(ShippedCatalogue, EveryEndRuleIsOneThisProgramKnows) {
  const TDataStorage& storage = Shipped().Storage;
  for (int i = 0; i < storage.Formats.Count(); ++i) {
    const TFormat& format = storage.Formats[i];
    // An end rule is optional: a format without one is passed over here and is not an error.
    if (format.FileEnd.empty()) continue;
    // MakeEndReader returns null for a rule it does not know, so a misspelled rule in the
    // catalogue is caught by name.
    EXPECT_NE(MakeEndReader(format.FileEnd), nullptr) << format.Title << ": FileEnd=" << format.FileEnd;
  }
}

// A title may occur in several rows, where each file gives the same end rule a different variant
// of its format to cope with.
struct TWholeEnd {
  const char* File;   // in tests/data/samples/whole, a file kept whole
  const char* Title;  // its format, whose end rule must find its end
};

const TWholeEnd kWholeEnds[] = {
    {"photo.jpg", "JPEG"},
    {"image.jp2", "JPEG 2000 Image"},
    {"image.tif", "TIFF Image"},
    {"netpbm.ppm", "PPM Image"},
    {"netpbm-16bit.ppm", "PPM Image"},
    {"netpbm.pgm", "PGM Image"},
    {"wav.wav", "WAVE Audio"},
    {"song.mp3", "MP3 Audio"},
    {"xing.mp3", "MP3 Audio"},
    {"vbri.mp3", "MP3 Audio"},
    {"flac.flac", "FLAC Audio"},
    {"vorbis.ogg", "Ogg Media"},
    {"tone.aiff", "AIFF Audio"},
    {"mp4.mp4", "MPEG-4 Video"},
    {"avi.avi", "AVI Video"},
    {"webm.webm", "WebM Video"},
    {"asf-video.wmv", "Windows Media"},
    {"asf-audio.wma", "Windows Media"},
    {"asf-pipe.wmv", "Windows Media"},
    {"mpeg1.mpg", "MPEG Program Stream"},
    {"noto-ogham.ttf", "TrueType Font"},
    {"urw-symbols.otf", "OpenType Font"},
    {"linearized.pdf", "PDF Document"},
    {"updated.pdf", "PDF Document"},
    {"rtf-libreoffice.rtf", "Rich Text"},
    {"rtf-binary.rtf", "Rich Text"},
    {"gsf.ole", "Office 97-2003 Document"},
    {"v4.ole", "Office 97-2003 Document"},
    {"libreoffice.docx", "Office Open XML"},
    {"document.odt", "OpenDocument Text"},
    {"notes.sqlite", "SQLite Database"},
    {"small-pages.sqlite", "SQLite Database"},
    {"archive.7z", "7-Zip Archive"},
    {"gzip-named.gz", "Gzip Archive"},
    {"gzip-stored.gz", "Gzip Archive"},
    {"gzip-fixed.gz", "Gzip Archive"},
    {"gzip-archive.tgz", "Gzip Archive"},
    {"comment.zip", "ZIP Archive"},
    {"piped.zip", "ZIP Archive"},
    {"zip64.zip", "ZIP Archive"},
    {"nested.zip", "ZIP Archive"},
};

void PrintTo(const TWholeEnd& file, std::ostream* out) { *out << file.File; }

class ShippedCatalogueEnd : public testing::TestWithParam<TWholeEnd> {};

// As a recovery run feeds it: whole sectors, the last one filled up with the
// free space after the file.
TEST_P(ShippedCatalogueEnd, EndRuleFindsTheEndOfAWholeFile) {
  std::vector<std::uint8_t> bytes = ReadFile(kSamplesDir + "/whole/" + GetParam().File);
  ASSERT_FALSE(bytes.empty()) << GetParam().File;
  // Taken before the padding below; it is the one value the reader has to arrive at.
  const std::uint64_t length = bytes.size();
  EXPECT_EQ(TitleOf(Shipped().Detect(bytes)), GetParam().Title);
  const TFormat* format = FormatTitled(GetParam().Title);
  ASSERT_NE(format, nullptr);
  ASSERT_FALSE(format->FileEnd.empty()) << format->Title << " has no end rule";
  const std::unique_ptr<TEndReader> reader = MakeEndReader(format->FileEnd);
  // An unknown rule is skipped here because EveryEndRuleIsOneThisProgramKnows already fails for
  // it. This test judges only how well a known rule works.
  if (reader == nullptr) GTEST_SKIP() << "FileEnd=" << format->FileEnd << " is not built in yet";

  // Fills the last sector and adds blank ones. A file of 1300 bytes grows to (2 + 3) * 512 = 2560:
  // the rest of its third sector and two more. A file of exactly 1024 bytes also grows to 2560,
  // which is three blank sectors.
  bytes.resize((bytes.size() / kSectorBytes + 3) * kSectorBytes, 0);
  TEndState state = TEndState::More;
  // Feeding stops as soon as the reader gives any answer other than More. A rule that still wants
  // more after the blank sectors leaves the loop in that state.
  for (std::size_t at = 0; at < bytes.size() && state == TEndState::More; at += kSectorBytes)
    state = reader->Feed(bytes.data() + at, kSectorBytes);
  // Checked first, since neither end value means anything once the reader has rejected the data.
  ASSERT_NE(state, TEndState::NotThis) << "FileEnd=" << format->FileEnd << " takes the file for no file of its own";
  if (state == TEndState::Ended) {
    EXPECT_EQ(reader->End(), length) << "FileEnd=" << format->FileEnd;
  } else {
    // Some rules cannot be sure that the file is over and keep asking for more. They pass if the
    // last end they considered possible is the exact length, so the zeros after the file must not
    // be counted in.
    EXPECT_EQ(reader->LastPossibleEnd(), length) << "FileEnd=" << format->FileEnd << " found no end";
  }
}

// "gzip-archive.tgz" becomes "gzip_archive_tgz". Two file names that differ only in punctuation
// would get the same test name, which GoogleTest refuses.
std::string WholeEndName(const testing::TestParamInfo<TWholeEnd>& info) {
  std::string name = info.param.File;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedCatalogueEnd, testing::ValuesIn(kWholeEnds), WholeEndName);

// Headers laid out by hand from the formats' published layouts: the cases each
// line of a format is written for, and near misses that no format may take.

struct THeaderCase {
  std::string Name;
  // At most one sector long; the test asserts this before it asks the matcher.
  std::vector<std::uint8_t> Bytes;  // the sector's first bytes, zeros after them
  std::string Title;                // the format expected, or "(none)"
};

void PrintTo(const THeaderCase& header, std::ostream* out) { *out << header.Name; }

// Takes a view, so zero bytes inside the text survive if the caller gives the length. A plain
// literal ends at its first zero byte.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Writes the text over what is there and grows the vector only when needed, with zeros in any gap.
// With at equal to the current size it simply appends.
void PutAt(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view text) {
  if (bytes.size() < at + text.size()) bytes.resize(at + text.size(), 0);
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// High byte first, as sfnt fonts store their numbers: 288 is 0x0120 and becomes 01 20. Only the
// low 16 bits are kept.
void PutBe16(std::vector<std::uint8_t>& bytes, int value) {
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes.push_back(static_cast<std::uint8_t>(value));
}

// The sfnt offset table: version tag, table count and the three search fields.
std::vector<std::uint8_t> SfntHeader(std::string_view tag, int tables, int searchRange, int entrySelector,
                                     int rangeShift) {
  // The tag has four bytes and the four fields two each, so the header is 12 bytes long.
  std::vector<std::uint8_t> bytes = Bytes(tag);
  for (const int field : {tables, searchRange, entrySelector, rangeShift}) PutBe16(bytes, field);
  return bytes;
}

// For each tag and table count there is one correct header and three with a single search field
// wrong. A scan line that checks only the tag and the count would wrongly accept those three.
std::vector<THeaderCase> FontHeaders() {
  struct TTag {
    std::string_view Tag;
    const char* Name;
    const char* Title;
  };
  // The length is given because this tag begins with a zero byte, and a view made from the bare
  // literal would be empty.
  const TTag tags[] = {{std::string_view("\0\1\0\0", 4), "truetype", "TrueType Font"},
                       {"OTTO", "otto", "OpenType Font"},
                       {"true", "true", "Apple TrueType Font"}};
  std::vector<THeaderCase> cases;
  for (const TTag& tag : tags) {
    // The range crosses a power of two: 9 to 15 tables use 8 as the largest power, 16 to 30 use
    // 16. Both sets of search fields are therefore covered.
    for (int tables = 9; tables <= 30; ++tables) {
      int power = 1;
      int log = 0;
      // Finds the largest power of two not above the count, and its exponent. For 20 tables that
      // is 16 and 4, which gives a range of 16 * 16 = 256 and a shift of 20 * 16 - 256 = 64.
      while (power * 2 <= tables) {
        power *= 2;
        ++log;
      }
      const int range = power * 16;
      const int shift = tables * 16 - range;
      const std::string name = std::string(tag.Name) + "_" + std::to_string(tables) + "_tables";
      cases.push_back({name, SfntHeader(tag.Tag, tables, range, log, shift), tag.Title});
      // Search fields that do not follow from the table count: not a font.
      cases.push_back({name + "_range_doubled", SfntHeader(tag.Tag, tables, range * 2, log, shift), "(none)"});
      cases.push_back({name + "_selector_off", SfntHeader(tag.Tag, tables, range, log + 1, shift), "(none)"});
      cases.push_back({name + "_shift_off", SfntHeader(tag.Tag, tables, range, log, shift + 16), "(none)"});
    }
  }
  return cases;
}

// The header is text of varying length, so the digits and separators move with the size of the
// image. All pairs of the widths and heights below are built, which puts the maximum value at many
// different offsets.
std::vector<THeaderCase> NetpbmHeaders() {
  std::vector<THeaderCase> cases;
  const std::string widths[] = {"7", "64", "640", "4000", "20000"};
  const std::string heights[] = {"9", "48", "480", "3000", "15000"};
  for (const auto& [magic, title] : {std::pair{"P6", "PPM Image"}, std::pair{"P5", "PGM Image"}}) {
    for (const std::string& width : widths) {
      for (const std::string& height : heights) {
        for (const char* maxval : {"255", "65535"}) {
          for (const char separator : {' ', '\n'}) {
            // The separator between width and height can be a space or a line feed, for example
            // "P6", LF, "640 480", LF, "255", LF.
            const std::string header = std::string(magic) + "\n" + width + separator + height + "\n" + maxval + "\n";
            // The "_lf_" keeps the line feed variant apart from the one with a space, which would
            // otherwise have the same name.
            std::string name = std::string(magic) + "_" + width + (separator == ' ' ? "_" : "_lf_") + height + "_" +
                               maxval;
            // Pixel bytes follow the header as in a real file, so a match cannot depend on zeros
            // after the last line feed.
            cases.push_back({name, Bytes(header + "\x7f\xc1\x59\x83"), title});
          }
        }
      }
    }
    // The plain-text variants of the same images are not these formats.
    const std::string plain = magic[1] == '6' ? "P3" : "P2";
    cases.push_back({plain + "_64_48_255", Bytes(plain + "\n64 48\n255\n127 193 89\n"), "(none)"});
  }
  return cases;
}

// An MPEG audio frame header and an encoder information tag at `at`.
std::vector<std::uint8_t> Mp3Frame(std::uint8_t versionLayer, std::uint8_t rateByte, std::uint8_t modeByte,
                                   std::string_view tag, std::size_t at) {
  // PutAt fills the gap between the four header bytes and the tag with zeros, and the rest of the
  // sector is zeros too.
  std::vector<std::uint8_t> bytes{0xFF, versionLayer, rateByte, modeByte};
  PutAt(bytes, at, tag);
  return bytes;
}

std::vector<THeaderCase> Mp3Headers() {
  struct TVersion {
    const char* Name;
    std::uint8_t Byte;          // sync, version, layer III, no CRC
    std::uint8_t RateByte;      // a bit rate and sampling rate of that version
    // Counted from the start of the frame: 4 header bytes plus the side information. With two
    // channels MPEG-1 has 32 bytes of it, giving 36, and with one channel 17, giving 21. The lower
    // sampling rate versions have 17 and 9, giving 21 and 13.
    std::size_t TwoChannelTag;  // where Xing and Info go: after the side information
    std::size_t MonoTag;
  };
  const TVersion versions[] = {{"mpeg1", 0xFB, 0x90, 36, 21}, {"mpeg2", 0xF3, 0x80, 21, 13},
                               {"mpeg25", 0xE3, 0x40, 21, 13}};
  struct TMode {
    const char* Name;
    std::uint8_t Byte;
  };
  // The top two bits of this byte are the channel mode: 00 stereo, 01 joint stereo, 10 dual
  // channel, 11 mono.
  const TMode modes[] = {{"stereo", 0x04}, {"joint", 0x64}, {"dual", 0x84}, {"mono", 0xC4}};
  std::vector<THeaderCase> cases;
  for (const TVersion& version : versions) {
    for (const TMode& mode : modes) {
      // From C0 upwards both mode bits are set, which means mono; the other three modes carry two
      // channels and share one position.
      const std::size_t at = mode.Byte >= 0xC0 ? version.MonoTag : version.TwoChannelTag;
      const std::string name = std::string(version.Name) + "_" + mode.Name;
      for (const char* tag : {"Xing", "Info"}) {
        cases.push_back({name + "_" + tag, Mp3Frame(version.Byte, version.RateByte, mode.Byte, tag, at), "MP3 Audio"});
        // The same frame with its tag one byte off, in both directions. The format has to tie the
        // tag's position to version and mode, not just find the tag somewhere near.
        cases.push_back({name + "_" + tag + "_a_byte_early",
                         Mp3Frame(version.Byte, version.RateByte, mode.Byte, tag, at - 1), "(none)"});
        cases.push_back({name + "_" + tag + "_a_byte_late",
                         Mp3Frame(version.Byte, version.RateByte, mode.Byte, tag, at + 1), "(none)"});
      }
      // Fraunhofer's VBRI header always sits 32 bytes after the frame header.
      cases.push_back({name + "_VBRI", Mp3Frame(version.Byte, version.RateByte, mode.Byte, "VBRI", 36), "MP3 Audio"});
    }
  }
  // Layer II frames (FF FD) and a tag in lower case are not these files.
  cases.push_back({"layer2_Xing", Mp3Frame(0xFD, 0x90, 0x04, "Xing", 36), "(none)"});
  // Identical to the accepted stereo case apart from the case of the tag's first letter, so bytes
  // in the catalogue must be compared exactly.
  cases.push_back({"mpeg1_stereo_xing_lower_case", Mp3Frame(0xFB, 0x90, 0x04, "xing", 36), "(none)"});
  return cases;
}

// A ZIP local file header (version 2.0, no extra field) for `name`, its data `data`.
std::vector<std::uint8_t> ZipStart(std::string_view name, std::uint16_t flags, std::uint16_t method,
                                   std::string_view data) {
  // Builds the 30 fixed bytes of the header: 4 for the signature, 10 for the loop below, 12 for
  // checksum and sizes, 4 for the two lengths. The name therefore starts at byte 30 and the data
  // right behind it.
  std::vector<std::uint8_t> bytes = Bytes("PK\3\4");
  // Version, flags, method, time and date, each written low byte first, the opposite of PutBe16.
  for (const int field : {20, int{flags}, int{method}, 0, 0x5821}) {
    bytes.push_back(static_cast<std::uint8_t>(field));
    bytes.push_back(static_cast<std::uint8_t>(field >> 8));
  }
  bytes.resize(bytes.size() + 12, 0);  // CRC-32 and sizes, as a data descriptor leaves them
  // The length of the name and that of the extra field. With the second at zero, nothing comes
  // between name and data.
  for (const std::size_t field : {name.size(), std::size_t{0}}) {
    bytes.push_back(static_cast<std::uint8_t>(field));
    bytes.push_back(static_cast<std::uint8_t>(field >> 8));
  }
  PutAt(bytes, bytes.size(), name);
  PutAt(bytes, bytes.size(), data);
  return bytes;
}

// All these start like any ZIP archive, so the name of the first entry decides. For OpenDocument
// and EPUB the entry is "mimetype", stored without compression, which puts its type as readable
// text at byte 30 + 8 = 38. Names that merely begin with "_rels/.rels", and a mimetype of another
// kind, must remain plain ZIP archives.
std::vector<THeaderCase> ZipHeaders() {
  // A few bytes to follow the entry name, so the name is not followed by zeros as it would be in
  // an otherwise empty sector.
  const std::string_view deflated = "\xad\x92\x4d\x4b\x03\x41";
  return {
      {"libreoffice_rels_first", ZipStart("_rels/.rels", 0x0808, 8, deflated), "Office Open XML"},
      {"office_content_types_first", ZipStart("[Content_Types].xml", 0x0006, 8, deflated), "Office Open XML"},
      {"odf_text", ZipStart("mimetype", 0, 0, "application/vnd.oasis.opendocument.text"), "OpenDocument Text"},
      {"odf_presentation", ZipStart("mimetype", 0, 0, "application/vnd.oasis.opendocument.presentation"),
       "OpenDocument Presentation"},
      {"epub", ZipStart("mimetype", 0, 0, "application/epub+zip"), "EPUB Book"},
      {"rels_in_a_folder", ZipStart("_rels/.rels/x", 0, 8, deflated), "ZIP Archive"},
      {"rels_backup", ZipStart("_rels/.relsx", 0, 8, deflated), "ZIP Archive"},
      {"word_part_first", ZipStart("word/document.xml", 0x0808, 8, deflated), "ZIP Archive"},
      {"other_mimetype", ZipStart("mimetype", 0, 0, "application/zip"), "ZIP Archive"},
      {"jar", ZipStart("META-INF/MANIFEST.MF", 0x0808, 8, deflated), "ZIP Archive"},
  };
}

class ShippedCatalogueHeader : public testing::TestWithParam<THeaderCase> {};

// Serves both kinds of case: a real header must get its own title, and a near miss must get
// "(none)" or the more general format it falls back to.
TEST_P(ShippedCatalogueHeader, IsClaimedByItsFormatOnly) {
  std::vector<std::uint8_t> bytes = GetParam().Bytes;
  ASSERT_LE(bytes.size(), kSectorBytes);
  EXPECT_EQ(TitleOf(Shipped().Detect(bytes)), GetParam().Title);
}

// Replaces the dashes and dots a case name might hold. The generators must still give different
// names within one group.
std::string HeaderName(const testing::TestParamInfo<THeaderCase>& info) {
  std::string name = info.param.Name;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

// The four groups share one test body. Each has its own prefix, so a name has to be unique only
// within its group and a failure shows which generator built the header.
INSTANTIATE_TEST_SUITE_P(Fonts, ShippedCatalogueHeader, testing::ValuesIn(FontHeaders()), HeaderName);
INSTANTIATE_TEST_SUITE_P(Netpbm, ShippedCatalogueHeader, testing::ValuesIn(NetpbmHeaders()), HeaderName);
INSTANTIATE_TEST_SUITE_P(Mp3, ShippedCatalogueHeader, testing::ValuesIn(Mp3Headers()), HeaderName);
INSTANTIATE_TEST_SUITE_P(Zip, ShippedCatalogueHeader, testing::ValuesIn(ZipHeaders()), HeaderName);

// fonts.tsv: package, file and first 12 bytes (hex) of every font of Debian's
// font packages that tools/make-samples names.
TEST(ShippedCatalogue, EveryFontOfTheFontPackagesIsClaimed) {
  const std::string text = ReadText(kSamplesDir + "/fonts.tsv");
  // An unreadable list would come back empty, and the loop would then pass without having checked
  // a font.
  ASSERT_FALSE(text.empty());
  for (const std::string& row : Split(text, "\n")) {
    if (row.empty()) continue;
    const std::vector<std::string> fields = Split(row, "\t");
    // Asserted before the fields are indexed, so a damaged row ends the test with its text shown
    // instead of reading outside the vector.
    ASSERT_EQ(fields.size(), 3U) << row;
    // 24 hex digits are the 12 bytes of the sfnt offset table. The loop below turns each pair into
    // one byte, so "4f" becomes 79.
    ASSERT_EQ(fields[2].size(), 24U) << row;
    std::vector<std::uint8_t> header;
    for (std::size_t i = 0; i < fields[2].size(); i += 2)
      header.push_back(static_cast<std::uint8_t>(std::stoi(fields[2].substr(i, 2), nullptr, 16)));
    const std::string tag(header.begin(), header.begin() + 4);
    // A tag that is neither of the two named ones is expected to be a TrueType font, so a font
    // with some unusual tag in the list would fail here.
    const std::string title = tag == "OTTO" ? "OpenType Font" : tag == "true" ? "Apple TrueType Font" : "TrueType Font";
    EXPECT_EQ(TitleOf(Shipped().Detect(header)), title) << fields[0] << " " << fields[1] << " " << fields[2];
  }
}

// Data that is no file start.

TEST(ShippedCatalogue, RandomSectorsMatchNothing) {
  // The seed is fixed and the sequence of mt19937 is laid down by the C++ standard, so each run
  // tests the same sectors and a failure can be repeated.
  std::mt19937 random(20240101);
  std::vector<std::uint8_t> sector(kSectorBytes);
  for (int n = 0; n < 4096; ++n) {
    // The cast keeps the low 8 bits of each number, which makes all byte values equally likely.
    for (auto& byte : sector) byte = static_cast<std::uint8_t>(random());
    const TFormat* format = Shipped().Matcher.Detect(sector.data(), kSectorBytes);
    // The message is evaluated only when the assertion fails, and format is not null then. The
    // first failure ends the test, so one loose format does not print thousands of lines.
    ASSERT_EQ(format, nullptr) << "random sector " << n << " taken for " << format->Title;
  }
}

// Zeros and FF are what erased or never written storage commonly reads as. A format that matched
// either would be found over and over in free space.
TEST(ShippedCatalogue, BlankSectorsMatchNothing) {
  for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
    const std::vector<std::uint8_t> sector(kSectorBytes, fill);
    // Converted to int so that the message shows a number and not a character.
    EXPECT_EQ(TitleOf(Shipped().Matcher.Detect(sector.data(), kSectorBytes)), "(none)") << int{fill};
  }
}

}  // namespace
}  // namespace salvora
