// SPDX-License-Identifier: GPL-3.0-or-later
// Layouts that cameras, phones and taggers write every day, laid on a small
// disk of 512-byte sectors and recovered with the shipped catalogue twice: in
// the default mode and in trim mode (RecoveryTrimFiles). Each layout holds a
// start of some format on a sector boundary inside a file, or a structure that
// goes on after its first apparent end, or ends with the medium.
//
// Trim mode must write each file either as exactly a whole file that lies
// there, or no shorter than the default mode's file from the same start (and
// then the medium's bytes from that start); and it must give back every
// original whole, or, where the medium ends inside it, with every byte the
// medium holds of it.
#include "recovery/RecoveryRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/FileDetection.h"
#include "tests/recovery/EndReaderTesting.h"
#include "tests/recovery/end/TrimRunTesting.h"
#include "tests/recovery/end/WholeSamples.h"
#include "tests/TestPaths.h"

namespace salvora {
namespace {

using test::TImageSectorSource;
using test::TMemoryOutputSink;
using test::TRecordingObserver;
using test::TScriptedPrompts;
using TBytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSectorBytes = 512;

// A file of tests/data/samples, by its path there.
TBytes Sample(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(SALVORA_TEST_DATA_DIR) / "samples" / name;
  TBytes bytes = test::ReadWholeFile(path);
  EXPECT_FALSE(bytes.empty()) << path;
  return bytes;
}

TBytes Slice(const TBytes& bytes, std::size_t at, std::size_t size) {
  at = std::min(at, bytes.size());
  size = std::min(size, bytes.size() - at);
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size)};
}

// Where `pattern` first occurs at or after `from`; bytes.size() when nowhere.
std::size_t Find(const TBytes& bytes, const TBytes& pattern, std::size_t from = 0) {
  if (from >= bytes.size()) return bytes.size();
  const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), pattern.begin(),
                              pattern.end());
  return static_cast<std::size_t>(at - bytes.begin());
}

const TBytes kSoi{0xFF, 0xD8, 0xFF};

// The length of the JPEG at `at`, its SOI to its EOI; 0 when its markers do
// not lead to an EOI.
std::size_t JpegLength(const TBytes& bytes, std::size_t at) {
  if (at + 2 > bytes.size() || bytes[at] != 0xFF || bytes[at + 1] != 0xD8) return 0;
  std::size_t i = at + 2;
  bool entropy = false;
  while (i + 1 < bytes.size()) {
    const std::uint8_t next = bytes[i + 1];
    if (entropy) {
      // Coded data ends at a marker: 0xFF before neither a stuffed 0 nor a restart.
      entropy = !(bytes[i] == 0xFF && next != 0x00 && (next < 0xD0 || next > 0xD7));
      if (entropy) ++i;
      continue;
    }
    if (bytes[i] != 0xFF) return 0;
    if (next == 0xFF) {
      ++i;  // fill byte
    } else if (next == 0xD9) {
      return i + 2 - at;
    } else if (next == 0x01 || (next >= 0xD0 && next <= 0xD7)) {
      i += 2;
    } else {
      if (i + 4 > bytes.size()) return 0;
      i += 2 + (static_cast<std::size_t>(bytes[i + 2]) << 8 | bytes[i + 3]);
      entropy = next == 0xDA;
    }
  }
  return 0;
}

// What a piece laid on the disk is to the checks.
enum class TRole {
  Original,  // given back whole in trim mode; where the medium ends inside it, every byte held
  Part,      // a whole file inside an original: trim mode may write it as a file of its own
  Torn,      // a start whose structure leads off the medium: no whole file starts there
};

struct TPiece {
  std::string Name;
  TRole Role = TRole::Original;
  std::uint64_t Offset = 0;  // on the disk
  TBytes Bytes;              // the whole file, also where the medium ends inside it
  std::string StartTitle;    // the format detected at Offset; empty: not on a boundary
};

struct TDisk {
  TBytes Image;
  std::vector<TPiece> Pieces;
};

// Lays files on a disk from its first sector on.
class TDiskBuilder {
 public:
  void Zeros(std::size_t sectors) { m_Disk.Image.resize(m_Disk.Image.size() + sectors * kSectorBytes, 0); }

  // `bytes` from the next sector boundary on; answers its offset.
  std::uint64_t Lay(const std::string& name, TRole role, const TBytes& bytes, const std::string& title) {
    Align();
    const std::uint64_t at = m_Disk.Image.size();
    m_Disk.Image.insert(m_Disk.Image.end(), bytes.begin(), bytes.end());
    m_Disk.Pieces.push_back({name, role, at, bytes, title});
    return at;
  }

  // A whole file found at `at` on the disk, inside one laid already.
  void Inside(const std::string& name, std::uint64_t at, const TBytes& bytes, const std::string& title) {
    m_Disk.Pieces.push_back({name, TRole::Part, at, bytes, title});
  }

  // Every JPEG of the original at `at` (of `size` bytes) whose SOI lies on a
  // sector boundary, as parts: the frames of an MJPEG stream, say.
  void JpegsOnBoundaries(const std::string& name, std::uint64_t at, std::size_t size) {
    for (std::uint64_t offset = at; offset < at + size; offset += kSectorBytes) {
      if (Find(m_Disk.Image, kSoi, offset) != offset) continue;
      const std::size_t length = JpegLength(m_Disk.Image, offset);
      if (length == 0) continue;
      Inside(name + " JPEG at " + std::to_string(offset - at), offset, Slice(m_Disk.Image, offset, length), "JPEG");
    }
  }

  // A photo one sector after the last file, and two sectors of zeros.
  void PhotoAfter() {
    Align();
    Zeros(1);
    Lay("photo.jpg after it", TRole::Original, Sample("whole/photo.jpg"), "JPEG");
    Align();
    Zeros(2);
  }

  // The medium ends `size` bytes into the last file laid, on a sector boundary.
  void EndMediumInLast(std::uint64_t size) {
    const std::uint64_t end = m_Disk.Pieces.back().Offset + size;
    EXPECT_EQ(end % kSectorBytes, 0U);
    EXPECT_LT(size, m_Disk.Pieces.back().Bytes.size());
    m_Disk.Image.resize(static_cast<std::size_t>(end));
  }

  TDisk Done() {
    Align();
    return std::move(m_Disk);
  }


 private:
  void Align() { m_Disk.Image.resize((m_Disk.Image.size() + kSectorBytes - 1) / kSectorBytes * kSectorBytes, 0); }

  TDisk m_Disk;
};

// ---------------------------------------------------------------------------
// The layouts.

// An original with one whole file inside it: found by `pattern` from `from`.
TDisk OriginalHolding(const std::string& name, const std::string& title, const TBytes& pattern, std::size_t from,
                      const std::string& innerTitle, std::size_t innerLength) {
  TDiskBuilder disk;
  disk.Zeros(1);
  const TBytes bytes = Sample("trim/" + name);
  const std::uint64_t at = disk.Lay(name, TRole::Original, bytes, title);
  const std::size_t inner = Find(bytes, pattern, from);
  EXPECT_LT(inner, bytes.size()) << name;
  const std::size_t length = innerLength != 0 ? innerLength : JpegLength(bytes, inner);
  disk.Inside(name + " inner file", at + inner, Slice(bytes, inner, length), innerTitle);
  disk.PhotoAfter();
  return disk.Done();
}

TDisk Mp3CoverArt() {
  // The APIC frame's picture: a JPEG.
  return OriginalHolding("mp3-apic.mp3", "MP3 Audio", kSoi, 0, "JPEG", 0);
}

TDisk MjpegIn(const std::string& name, const std::string& title) {
  TDiskBuilder disk;
  disk.Zeros(1);
  const TBytes bytes = Sample("trim/" + name);
  const std::uint64_t at = disk.Lay(name, TRole::Original, bytes, title);
  disk.JpegsOnBoundaries(name, at, bytes.size());
  disk.PhotoAfter();
  return disk.Done();
}
TDisk MjpegAvi() { return MjpegIn("mjpeg.avi", "AVI Video"); }
TDisk MjpegMov() { return MjpegIn("mjpeg.mov", "QuickTime Movie"); }
TDisk OpenDmlAvi() { return MjpegIn("opendml.avi", "AVI Video"); }

TDisk JpegInPdf() { return OriginalHolding("jpeg.pdf", "PDF Document", kSoi, 0, "JPEG", 0); }
TDisk JpegInStoredZip() { return OriginalHolding("stored.zip", "ZIP Archive", kSoi, 0, "JPEG", 0); }

// The MPF index's second image follows the primary's EOI.
TDisk MpfSecondImage() {
  const TBytes bytes = Sample("trim/mpf.jpg");
  return OriginalHolding("mpf.jpg", "JPEG", kSoi, JpegLength(bytes, 0), "JPEG", 0);
}

// A motion photo: the MP4 after the JPEG's EOI, to the end of the file.
TDisk MotionPhoto(const std::string& name) {
  const TBytes bytes = Sample("trim/" + name);
  const std::size_t video = JpegLength(bytes, 0);
  return OriginalHolding(name, "JPEG", TBytes{0, 0, 0}, video, "MPEG-4 Video", bytes.size() - video);
}
TDisk MotionPhotoMicroVideo() { return MotionPhoto("motion-gcamera.jpg"); }
TDisk MotionPhotoContainer() { return MotionPhoto("motion-container.jpg"); }

// The fast-start MOV of tools/make-trim-layouts: the bytes before its first
// frame, then its mdat's 75 frames, all alike.
TBytes FastStartMov() {
  TBytes mov = Sample("trim/faststart-head.mov");
  const TBytes frame = Sample("trim/faststart-frame.jpg");
  const std::size_t head = mov.size();
  for (int i = 0; i < 75; ++i) mov.insert(mov.end(), frame.begin(), frame.end());
  const std::uint64_t mdat = 8 + 75 * static_cast<std::uint64_t>(frame.size());
  EXPECT_EQ(Slice(mov, head - 4, 4), (TBytes{'m', 'd', 'a', 't'}));
  EXPECT_EQ(Slice(mov, head - 8, 4), (TBytes{static_cast<std::uint8_t>(mdat >> 24), static_cast<std::uint8_t>(mdat >> 16),
                                             static_cast<std::uint8_t>(mdat >> 8), static_cast<std::uint8_t>(mdat)}));
  return mov;
}

TDisk FastStartMovJpegInMdat() {
  TDiskBuilder disk;
  disk.Zeros(1);
  const TBytes mov = FastStartMov();
  const std::uint64_t at = disk.Lay("faststart.mov", TRole::Original, mov, "QuickTime Movie");
  disk.JpegsOnBoundaries("faststart.mov", at, mov.size());
  disk.PhotoAfter();
  return disk.Done();
}

// The medium ends inside the file, `share` of the way in.
TDisk Truncated(const std::string& name, const TBytes& bytes, const std::string& title, double share) {
  TDiskBuilder disk;
  disk.Zeros(1);
  disk.Lay(name, TRole::Original, bytes, title);
  disk.EndMediumInLast(static_cast<std::uint64_t>(static_cast<double>(bytes.size()) * share) / kSectorBytes *
                       kSectorBytes);
  return disk.Done();
}
TDisk MovTruncated() { return Truncated("isobmff-mov.mov", Sample("whole/isobmff-mov.mov"), "QuickTime Movie", 0.6); }
TDisk FastStartMovTruncatedInMdat() { return Truncated("faststart.mov", FastStartMov(), "QuickTime Movie", 0.45); }
TDisk WebmTruncated() { return Truncated("webm.webm", Sample("whole/webm.webm"), "WebM Video", 0.6); }
TDisk AsfTruncated() { return Truncated("asf-video.wmv", Sample("whole/asf-video.wmv"), "Windows Media", 0.6); }
TDisk MpegPsTruncated() {
  return Truncated("mpeg-ps-mplex.mpg", Sample("whole/mpeg-ps-mplex.mpg"), "MPEG Program Stream", 0.6);
}

// Two groups of Ogg streams one after the other; the second group's BOS page
// at `second` bytes into the file.
TDisk ChainedOgg(const std::string& path, bool onBoundary) {
  TDiskBuilder disk;
  disk.Zeros(1);
  const TBytes bytes = Sample(path);
  const std::uint64_t at = disk.Lay(path, TRole::Original, bytes, "Ogg Media");
  // The second group starts at the first BOS page (header type 2) after the first.
  const TBytes capture{'O', 'g', 'g', 'S', 0, 2};
  const std::size_t second = Find(bytes, capture, 1);
  EXPECT_LT(second, bytes.size()) << path;
  disk.Inside(path + " second group", at + second, Slice(bytes, second, bytes.size() - second),
              onBoundary ? "Ogg Media" : "");
  disk.PhotoAfter();
  return disk.Done();
}
TDisk ChainedOggOnBoundary() { return ChainedOgg("trim/ogg-chained.ogg", true); }
TDisk ChainedOggOffBoundary() { return ChainedOgg("whole/ogg-chained.ogg", false); }

TDisk TailTags(const std::string& name, const std::string& title) {
  TDiskBuilder disk;
  disk.Zeros(1);
  disk.Lay(name, TRole::Original, Sample("trim/" + name), title);
  disk.PhotoAfter();
  return disk.Done();
}
TDisk Mp3ApeTagAndId3v1() { return TailTags("mp3-ape.mp3", "MP3 Audio"); }
TDisk Mp3Lyrics3AndId3v1() { return TailTags("mp3-lyrics3.mp3", "MP3 Audio"); }
TDisk FlacId3v1() { return TailTags("flac-id3v1.flac", "FLAC Audio"); }
TDisk FlacApeTag() { return TailTags("flac-ape.flac", "FLAC Audio"); }

// A TIFF header whose first IFD lies 8 MiB ahead, past the medium's end, then
// two whole TIFF files in the sectors after it.
TDisk TornTiff() {
  TDiskBuilder disk;
  disk.Zeros(1);
  disk.Lay("torn TIFF header", TRole::Torn, TBytes{'I', 'I', 0x2A, 0x00, 0x00, 0x00, 0x80, 0x00}, "TIFF Image");
  disk.Lay("image.tif", TRole::Original, Sample("whole/image.tif"), "TIFF Image");
  disk.Lay("tiff-be.tif", TRole::Original, Sample("whole/tiff-be.tif"), "TIFF Image");
  disk.Zeros(2);
  return disk.Done();
}

struct TLayoutCase {
  const char* Name;
  TDisk (*Make)();
};
void PrintTo(const TLayoutCase& layout, std::ostream* out) { *out << layout.Name; }

const TLayoutCase kLayouts[] = {
    {"Mp3CoverArt", Mp3CoverArt},
    {"MjpegAvi", MjpegAvi},
    {"MjpegMov", MjpegMov},
    {"JpegInPdf", JpegInPdf},
    {"JpegInStoredZip", JpegInStoredZip},
    {"FastStartMovJpegInMdat", FastStartMovJpegInMdat},
    {"MovTruncated", MovTruncated},
    {"FastStartMovTruncatedInMdat", FastStartMovTruncatedInMdat},
    {"WebmTruncated", WebmTruncated},
    {"AsfTruncated", AsfTruncated},
    {"MpegPsTruncated", MpegPsTruncated},
    {"ChainedOggOnBoundary", ChainedOggOnBoundary},
    {"ChainedOggOffBoundary", ChainedOggOffBoundary},
    {"OpenDmlAvi", OpenDmlAvi},
    {"MpfSecondImage", MpfSecondImage},
    {"MotionPhotoMicroVideo", MotionPhotoMicroVideo},
    {"MotionPhotoContainer", MotionPhotoContainer},
    {"Mp3ApeTagAndId3v1", Mp3ApeTagAndId3v1},
    {"Mp3Lyrics3AndId3v1", Mp3Lyrics3AndId3v1},
    {"FlacId3v1", FlacId3v1},
    {"FlacApeTag", FlacApeTag},
    {"TornTiff", TornTiff},
};

// ---------------------------------------------------------------------------
// The runs.

using test::RecoverImage;
using test::ShippedCatalogue;
using TWritten = test::TRecovered;

struct TOutcome {
  TDisk Disk;
  std::map<std::uint64_t, std::string> Starts;  // sector -> format detected there
  std::vector<TWritten> Default;
  std::vector<TWritten> Trim;
  std::string RunProblem;  // a run that did not finish, or wrote a file twice
};

std::map<std::uint64_t, std::string> DetectedStarts(const TBytes& image) {
  TDataStorage catalogue = ShippedCatalogue();
  TFileMatcher matcher;
  matcher.Prepare(catalogue);
  std::map<std::uint64_t, std::string> starts;
  for (std::size_t at = 0; at < image.size(); at += kSectorBytes) {
    TBytes sector = Slice(image, at, kSectorBytes);
    sector.resize(kSectorBytes, 0);
    if (const TFormat* format = matcher.Detect(sector.data(), kSectorBytes)) starts[at / kSectorBytes] = format->Title;
  }
  return starts;
}

std::vector<TWritten> Recover(const TBytes& image, bool trim, std::string& problem) {
  TDataStorage catalogue = ShippedCatalogue();
  return RecoverImage(image, trim, catalogue, problem, 64);  // several chunks on the larger disks
}

const TOutcome& OutcomeOf(const TLayoutCase& layout) {
  static std::map<std::string, TOutcome> outcomes;
  auto found = outcomes.find(layout.Name);
  if (found == outcomes.end()) {
    TOutcome outcome;
    outcome.Disk = layout.Make();
    outcome.Starts = DetectedStarts(outcome.Disk.Image);
    outcome.Default = Recover(outcome.Disk.Image, false, outcome.RunProblem);
    outcome.Trim = Recover(outcome.Disk.Image, true, outcome.RunProblem);
    found = outcomes.emplace(layout.Name, std::move(outcome)).first;
  }
  return found->second;
}

// Why the layout does not test what it claims; empty when it does: every
// piece meant to be a start lies on a sector boundary and is detected as its
// format there, and every other piece is off the boundaries.
std::string LayoutProblem(const TOutcome& outcome) {
  std::ostringstream problem;
  for (const TPiece& piece : outcome.Disk.Pieces) {
    const bool aligned = piece.Offset % kSectorBytes == 0;
    if (piece.StartTitle.empty()) {
      if (aligned) problem << piece.Name << " lies on a sector boundary. ";
      continue;
    }
    const auto start = outcome.Starts.find(piece.Offset / kSectorBytes);
    if (!aligned) {
      problem << piece.Name << " at " << piece.Offset << " is off the sector boundaries. ";
    } else if (start == outcome.Starts.end()) {
      problem << piece.Name << " at sector " << piece.Offset / kSectorBytes << " is no start of the catalogue. ";
    } else if (start->second != piece.StartTitle) {
      problem << piece.Name << " at sector " << piece.Offset / kSectorBytes << " is detected as " << start->second
              << ", not " << piece.StartTitle << ". ";
    }
  }
  if (std::none_of(outcome.Disk.Pieces.begin(), outcome.Disk.Pieces.end(),
                   [](const TPiece& piece) { return piece.Role == TRole::Original; })) {
    problem << "no original. ";
  }
  return problem.str();
}

const TWritten* FileFrom(const std::vector<TWritten>& files, std::uint64_t sector) {
  for (const TWritten& file : files) {
    if (file.FirstSector == sector) return &file;
  }
  return nullptr;
}

// The first byte where `bytes` and `expected` differ, or the shorter one's size.
std::size_t FirstDifference(const TBytes& bytes, const TBytes& expected) {
  const std::size_t common = std::min(bytes.size(), expected.size());
  return static_cast<std::size_t>(std::mismatch(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(common),
                                                expected.begin())
                                      .first -
                                  bytes.begin());
}

class TrimLayoutsTest : public ::testing::TestWithParam<TLayoutCase> {
 protected:
  const TOutcome& Outcome() { return OutcomeOf(GetParam()); }
};

TEST_P(TrimLayoutsTest, LayoutHasItsStartsOnSectorBoundaries) {
  const TOutcome& outcome = Outcome();
  EXPECT_EQ(LayoutProblem(outcome), "");
  EXPECT_EQ(outcome.RunProblem, "");
}

// The default mode begins a file at every start and runs it on to the next
// start or to the medium's end.
TEST_P(TrimLayoutsTest, DefaultModeWritesTheMediumFromEveryStartToTheNext) {
  const TOutcome& outcome = Outcome();
  ASSERT_EQ(LayoutProblem(outcome), "");
  const TBytes& image = outcome.Disk.Image;
  ASSERT_EQ(outcome.Default.size(), outcome.Starts.size());
  std::size_t i = 0;
  for (auto start = outcome.Starts.begin(); start != outcome.Starts.end(); ++start, ++i) {
    const auto next = std::next(start);
    const std::uint64_t from = start->first * kSectorBytes;
    const std::uint64_t to = next == outcome.Starts.end() ? image.size() : next->first * kSectorBytes;
    const TWritten& file = outcome.Default[i];
    EXPECT_EQ(file.FirstSector, start->first) << file.Name;
    EXPECT_EQ(file.Title, start->second) << file.Name;
    EXPECT_TRUE(file.Bytes == Slice(image, from, to - from))
        << file.Name << " from sector " << file.FirstSector << ": " << file.Bytes.size() << " bytes, "
        << to - from << " expected";
  }
}

// (a) Each file trim mode writes is exactly a whole file that lies there, or
// at least as long as the default mode's file from the same start and then a
// copy of the medium from that start.
TEST_P(TrimLayoutsTest, TrimModeWritesWholeFilesOrNoLessThanTheDefaultMode) {
  const TOutcome& outcome = Outcome();
  ASSERT_EQ(LayoutProblem(outcome), "");
  const TBytes& image = outcome.Disk.Image;
  ASSERT_FALSE(outcome.Trim.empty());
  for (const TWritten& file : outcome.Trim) {
    const std::uint64_t from = file.FirstSector * kSectorBytes;
    const TWritten* plain = FileFrom(outcome.Default, file.FirstSector);
    ASSERT_NE(plain, nullptr) << file.Name << ": the default mode begins no file at sector " << file.FirstSector;
    const bool whole = std::any_of(outcome.Disk.Pieces.begin(), outcome.Disk.Pieces.end(), [&](const TPiece& piece) {
      return piece.Role != TRole::Torn && piece.Offset == from && piece.Bytes == file.Bytes;
    });
    if (whole) continue;
    EXPECT_GE(file.Bytes.size(), plain->Bytes.size())
        << file.Name << " (" << file.Title << ") from sector " << file.FirstSector
        << ", " << file.Bytes.size() << " bytes, is no whole file that lies there and is shorter than the default "
        << "mode's file from there, " << plain->Bytes.size() << " bytes";
    const TBytes medium = Slice(image, from, file.Bytes.size());
    EXPECT_TRUE(file.Bytes == medium) << file.Name << " from sector " << file.FirstSector << ": " << file.Bytes.size()
                                      << " bytes, differing from the medium at byte "
                                      << FirstDifference(file.Bytes, medium);
  }
}

// (b) Every original comes back whole in trim mode; where the medium ends
// inside it, with every byte the medium holds of it.
TEST_P(TrimLayoutsTest, TrimModeGivesEveryOriginalBack) {
  const TOutcome& outcome = Outcome();
  ASSERT_EQ(LayoutProblem(outcome), "");
  const TBytes& image = outcome.Disk.Image;
  for (const TPiece& piece : outcome.Disk.Pieces) {
    if (piece.Role != TRole::Original) continue;
    const TWritten* file = FileFrom(outcome.Trim, piece.Offset / kSectorBytes);
    if (file == nullptr) {
      ADD_FAILURE() << piece.Name << ": trim mode begins no file at sector " << piece.Offset / kSectorBytes;
      continue;
    }
    const std::size_t held = std::min<std::size_t>(piece.Bytes.size(), image.size() - piece.Offset);
    const TBytes expected = Slice(piece.Bytes, 0, held);
    EXPECT_TRUE(file->Bytes == expected)
        << piece.Name << " (" << piece.Bytes.size() << " bytes, " << held << " of them on the medium): trim mode's "
        << file->Name << " holds " << file->Bytes.size() << " bytes, the first difference at byte "
        << FirstDifference(file->Bytes, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TrimLayoutsTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<TLayoutCase>& layout) { return std::string(layout.param.Name); });

// ---------------------------------------------------------------------------
// A fragmented disk: the first 16 KiB of a dozen files one after another, as
// a file system places the first blocks of files written together, behind
// the start of a container whose declared size spans them all (a WAV, an
// AVI, an MP4, a MOV, a ZIP). None of the starts lies where the container's
// own structure puts an object: each is a file of its own, and trim mode
// begins every one the default mode begins.

constexpr std::size_t kPieceBytes = 16 * 1024;

void PutBigEndian32(TBytes& bytes, std::size_t at, std::uint32_t value) { test::SetBe(bytes, at, value, 4); }
void PutLittleEndian32(TBytes& bytes, std::size_t at, std::uint32_t value) { test::SetLe(bytes, at, value, 4); }

struct TContainer {
  const char* Name;
  const char* Title;
  TBytes (*Head)(std::uint32_t span);  // its first bytes, declaring `span` bytes in all
};

const TContainer kContainers[] = {
    {"WAV", "WAVE Audio",
     [](std::uint32_t span) {
       TBytes head = Slice(Sample("whole/wav.wav"), 0, kPieceBytes);
       PutLittleEndian32(head, 4, span - 8);   // the RIFF
       PutLittleEndian32(head, 40, span - 44);  // its data chunk
       return head;
     }},
    {"AVI", "AVI Video",
     [](std::uint32_t span) {
       TBytes head = Slice(Sample("whole/avi.avi"), 0, kPieceBytes);
       PutLittleEndian32(head, 4, span - 8);
       return head;
     }},
    {"MP4", "MPEG-4 Video",
     [](std::uint32_t span) {
       TBytes head = Slice(Sample("whole/mp4.mp4"), 0, kPieceBytes);
       EXPECT_EQ(Slice(head, 40, 4), (TBytes{'m', 'd', 'a', 't'}));
       PutBigEndian32(head, 36, span - 36);  // the mdat, to the end of the span
       return head;
     }},
    {"MOV", "QuickTime Movie",
     [](std::uint32_t span) {
       // A fast-start movie of motion JPEG: its index, then its frames.
       TBytes head = Slice(Sample("whole/isobmff-mjpeg-faststart.mov"), 0, kPieceBytes);
       EXPECT_EQ(Slice(head, 745, 4), (TBytes{'m', 'd', 'a', 't'}));
       PutBigEndian32(head, 741, span - 741);  // the mdat, to the end of the span
       head.resize(kPieceBytes, 0x5A);
       return head;
     }},
    {"ZIP", "ZIP Archive",
     [](std::uint32_t span) {
       // One deflated entry whose compressed size spans the rest.
       const std::string name = "photos/IMG_0001.jpg";
       TBytes head{'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0, 0, 0, 0x21, 0x58, 0x12, 0x34, 0x56, 0x78};
       head.resize(30, 0);
       PutLittleEndian32(head, 18, span - 30 - static_cast<std::uint32_t>(name.size()));
       PutLittleEndian32(head, 22, span);
       head[26] = static_cast<std::uint8_t>(name.size());
       head.insert(head.end(), name.begin(), name.end());
       head.resize(kPieceBytes, 0x5A);
       return head;
     }},
};

// Files of other formats, a piece of each.
const char* const kFragmentFiles[] = {
    "whole/photo.jpg",    "whole/png-rgb.png", "whole/pdf-image.pdf", "whole/libreoffice.docx",
    "whole/webm.webm",    "whole/vorbis.ogg",  "whole/flac.flac",     "whole/song.mp3",
    "whole/image.tif",    "whole/gif87a.gif",  "whole/notes.sqlite",  "whole/mpeg2.vob",
};

TEST(TrimFragmentedTest, EveryStartTheDefaultModeBeginsBeginsAFileInTrimMode) {
  TDataStorage catalogue = test::ShippedCatalogue();
  for (const TContainer& container : kContainers) {
    SCOPED_TRACE(container.Name);
    const auto span = static_cast<std::uint32_t>((std::size(kFragmentFiles) + 1) * kPieceBytes);
    TBytes image(kSectorBytes, 0);
    const TBytes head = container.Head(span);
    image.insert(image.end(), head.begin(), head.end());
    for (const char* path : kFragmentFiles) {
      TBytes piece = Slice(Sample(path), 0, kPieceBytes);
      piece.resize(kPieceBytes, 0);
      image.insert(image.end(), piece.begin(), piece.end());
    }
    image.resize(image.size() + 8 * kSectorBytes, 0);

    std::string problem;
    const std::vector<test::TRecovered> plain = test::RecoverImage(image, false, catalogue, problem, 64);
    const std::vector<test::TRecovered> trim = test::RecoverImage(image, true, catalogue, problem, 64);
    EXPECT_EQ(problem, "");
    std::set<std::uint64_t> plainStarts;
    std::set<std::uint64_t> trimStarts;
    for (const test::TRecovered& file : plain) plainStarts.insert(file.FirstSector);
    for (const test::TRecovered& file : trim) trimStarts.insert(file.FirstSector);
    // Where each piece begins (a picture a PDF places at a sector boundary
    // of its own is known to the PDF, and no file of its own).
    for (std::size_t piece = 0; piece <= std::size(kFragmentFiles); ++piece) {
      const std::uint64_t sector = 1 + piece * kPieceBytes / kSectorBytes;
      EXPECT_TRUE(plainStarts.contains(sector)) << "the layout has a start at sector " << sector;
      EXPECT_TRUE(trimStarts.contains(sector)) << "trim mode begins no file at sector " << sector;
    }
    // The container keeps every byte it declares.
    ASSERT_FALSE(trim.empty());
    EXPECT_EQ(trim.front().Title, container.Title);
    EXPECT_EQ(trim.front().Bytes, Slice(image, kSectorBytes, span));
  }
}

// The bound on files open at once: a start always begins a file; beyond the
// bound the oldest of the files still open ends there with the bytes it has.
TEST(TrimFragmentedTest, BeyondTheBoundOnOpenFilesTheOldestEndsAndNoStartIsLost) {
  // Twenty formats whose header declares a length; twenty headers, a sector
  // apart, each declaring a megabyte.
  constexpr std::size_t kHeaders = 20;
  TDataStorage catalogue;
  TBytes image(kSectorBytes, 0);
  for (std::size_t i = 0; i < kHeaders; ++i) {
    TFormat format;
    format.Title = "Span " + std::to_string(i);
    format.Order = static_cast<int>(10 + i);
    format.FilePrefix = "s";
    format.FileExtension = "bin";
    format.ScanBytes = "0=#83,1=#80,2=#" + std::to_string(65 + i);
    format.FileEnd = "length:4,4,le";
    format.Search = true;
    catalogue.Formats.Add(std::move(format));
    TBytes head(kSectorBytes, 0x33);
    head[0] = 'S';
    head[1] = 'P';
    head[2] = static_cast<std::uint8_t>(65 + i);
    PutLittleEndian32(head, 4, 1u << 20);
    image.insert(image.end(), head.begin(), head.end());
  }
  image.resize(image.size() + 64 * kSectorBytes, 0);
  std::string problem;
  const std::vector<test::TRecovered> trim = test::RecoverImage(image, true, catalogue, problem, 8);
  EXPECT_EQ(problem, "");
  ASSERT_EQ(trim.size(), kHeaders) << "a file for every start";
  for (std::size_t i = 0; i < kHeaders; ++i) {
    const std::size_t from = (i + 1) * kSectorBytes;
    // The first four end where the 17th to the 20th begin, sixteen sectors
    // on; the others run to the medium's end, short of their megabyte.
    const std::size_t to = i < kHeaders - 16 ? from + 16 * kSectorBytes : image.size();
    EXPECT_EQ(trim[i].Bytes, Slice(image, from, to - from)) << "file " << i;
  }
}

}  // namespace
}  // namespace salvora
