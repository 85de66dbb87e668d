// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery run's pass before the carve: every file a file system still
// lists comes back under its own name, from the runs it records, unless its
// format is not searched or its runs are shown not to be its data; what the
// pass leaves is the carve's. Each sector the pass reads is read once: the
// carve skips the sectors of the files it wrote and takes the ones it read
// for nothing from memory.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "recovery/RecoveryRun.h"
#include "recovery/SafePath.h"
#include "recovery/Sha256.h"

namespace salvora {
namespace {

// How many times a listed file's name is tried with " (2)", " (3)"... before
// it is left to the carve.
constexpr unsigned kMaxListedNameTries = 10000;

// The most bytes the pass keeps of sectors it read for a file it then did not
// write, for the carve to take instead of reading them again.
constexpr std::size_t kMaxPreReadBytes = 64u << 20;

[[nodiscard]] std::uint64_t End(const TSectorRange& range) noexcept { return range.First + range.Count; }

// `ranges` sorted by first sector, overlapping and adjacent ones joined.
[[nodiscard]] std::vector<TSectorRange> Joined(std::vector<TSectorRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const TSectorRange& a, const TSectorRange& b) { return a.First < b.First; });
  std::vector<TSectorRange> joined;
  for (const TSectorRange& range : ranges) {
    if (range.Count == 0) continue;
    if (!joined.empty() && range.First <= End(joined.back())) {
      joined.back().Count = std::max(End(joined.back()), End(range)) - joined.back().First;
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

// The sectors of the medium among `runs` (holes hold none).
[[nodiscard]] std::vector<TSectorRange> DataRanges(const std::vector<TFileRun>& runs) {
  std::vector<TSectorRange> ranges;
  for (const TFileRun& run : runs) {
    if (!run.Hole && run.Count != 0) ranges.push_back({run.First, run.Count});
  }
  return ranges;
}

// Whether any of `runs` shares a sector with `joined` (sorted and joined).
[[nodiscard]] bool Overlaps(const std::vector<TFileRun>& runs, const std::vector<TSectorRange>& joined) {
  for (const TFileRun& run : runs) {
    if (run.Hole) continue;
    // The first range that ends after the run begins.
    auto it = std::upper_bound(joined.begin(), joined.end(), run.First,
                               [](std::uint64_t sector, const TSectorRange& range) { return sector < End(range); });
    if (it != joined.end() && it->First < run.First + run.Count) return true;
  }
  return false;
}

// Sectors taken while the pass goes on: first sector to end, disjoint.
using TTakenMap = std::map<std::uint64_t, std::uint64_t>;

[[nodiscard]] bool Overlaps(const std::vector<TFileRun>& runs, const TTakenMap& taken) {
  for (const TFileRun& run : runs) {
    if (run.Hole) continue;
    auto it = taken.upper_bound(run.First);  // the first range that begins after the run does
    if (it != taken.end() && it->first < run.First + run.Count) return true;
    if (it != taken.begin() && std::prev(it)->second > run.First) return true;
  }
  return false;
}

// The runs that hold `file`'s Size bytes, cut to them; false when its runs do
// not hold them or leave the medium.
[[nodiscard]] bool PlacedRuns(const TListedFile& file, std::uint32_t bytesPerSector, std::uint64_t totalSectors,
                              std::vector<TFileRun>& placed) {
  placed.clear();
  if (bytesPerSector == 0) return false;
  std::uint64_t needed = file.Size / bytesPerSector + (file.Size % bytesPerSector != 0 ? 1 : 0);
  for (const TFileRun& run : file.Runs) {
    if (needed == 0) break;
    if (run.Count == 0) continue;
    if (!run.Hole && (run.First >= totalSectors || run.Count > totalSectors - run.First)) return false;
    const std::uint64_t take = std::min(run.Count, needed);
    placed.push_back({run.Hole ? 0 : run.First, take, run.Hole});
    needed -= take;
  }
  return needed == 0;
}

// `name`'s extension after its last dot, in lower case; empty when it has none.
[[nodiscard]] std::string ExtensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

[[nodiscard]] std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "1 unticked", "3 off the medium".
[[nodiscard]] std::string ReasonCount(std::uint64_t count, TNotWrittenReason reason) {
  const char* what = "";
  switch (reason) {
    case TNotWrittenReason::Unticked:
      what = "unticked";
      break;
    case TNotWrittenReason::Refuted:
      what = "refuted";
      break;
    case TNotWrittenReason::Taken:
      what = "taken";
      break;
    case TNotWrittenReason::OffMedium:
      what = "off the medium";
      break;
    case TNotWrittenReason::Failed:
      what = "failed";
      break;
  }
  return std::to_string(count) + " " + what;
}

}  // namespace

const char* NotWrittenReasonName(TNotWrittenReason reason) noexcept {
  switch (reason) {
    case TNotWrittenReason::Unticked:
      return "unticked";
    case TNotWrittenReason::Refuted:
      return "refuted";
    case TNotWrittenReason::Taken:
      return "taken";
    case TNotWrittenReason::OffMedium:
      return "off_medium";
    case TNotWrittenReason::Failed:
      break;
  }
  return "failed";
}

/// The medium as the listing reads it: through the run, so that what it
/// cannot read is noted as the carve's failures are, and retried as the run's
/// settings say. A sector no read delivers comes back as zeros.
class TRecoveryRun::TListingSource final : public TSectorSource {
 public:
  explicit TListingSource(TRecoveryRun& run) : m_Run(run) {}
  bool ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest, std::size_t destBytes) override {
    return m_Run.ReadForListing(first, count, dest, destBytes);
  }
  bool GetDriveGeometry(TDriveGeometry& geometry) override { return m_Run.m_Source.GetDriveGeometry(geometry); }
  bool HoldsFolder(const std::string& folder) const override { return m_Run.m_Source.HoldsFolder(folder); }
  int LastErrorCode() const override { return m_Run.m_Source.LastErrorCode(); }

 private:
  TRecoveryRun& m_Run;
};

/// The run's side of a listing that takes its time: messages processed,
/// Stop heard, the count shown.
class TRecoveryRun::TListingWatch final : public TListingProgress {
 public:
  explicit TListingWatch(TRecoveryRun& run) : m_Run(run) {}
  bool KeepListing(std::uint64_t filesSoFar) override {
    m_Run.m_Observer.ProcessPendingMessages();
    m_Run.m_Observer.ShowFilesListed(filesSoFar);
    return !m_Run.StopRequested;
  }

 private:
  TRecoveryRun& m_Run;
};

bool TRecoveryRun::Taken(std::uint64_t sector) noexcept {
  while (m_TakenIndex < m_Taken.size() && End(m_Taken[m_TakenIndex]) <= sector) ++m_TakenIndex;
  return m_TakenIndex < m_Taken.size() && m_Taken[m_TakenIndex].First <= sector;
}

bool TRecoveryRun::KnownUnreadable(std::uint64_t sector) const noexcept {
  auto it = std::upper_bound(m_Unreadable.begin(), m_Unreadable.end(), sector,
                             [](std::uint64_t s, const TSectorRange& range) { return s < End(range); });
  return it != m_Unreadable.end() && it->First <= sector;
}

void TRecoveryRun::NoteUnreadable(std::uint64_t sector) {
  // The carve notes its sectors in order; the pass and the listing anywhere.
  if (m_Unreadable.empty() || End(m_Unreadable.back()) < sector) {
    m_Unreadable.push_back({sector, 1});
    return;
  }
  if (End(m_Unreadable.back()) == sector) {
    ++m_Unreadable.back().Count;
    return;
  }
  if (KnownUnreadable(sector)) return;
  m_Unreadable.push_back({sector, 1});
  m_Unreadable = Joined(std::move(m_Unreadable));
}

bool TRecoveryRun::ReadOneSector(std::uint64_t sector, std::uint8_t* dest, std::size_t room) {
  if (KnownUnreadable(sector)) {
    std::memset(dest, 0, m_BytesPerSector);
    return false;
  }
  for (std::int64_t attempt = 0; attempt <= std::max(m_Settings.RecoveryRetryCount, 0); ++attempt) {
    if (m_Source.ReadSectors(sector, 1, dest, room)) return true;
    ++m_ReadErrors;
    m_Observer.ShowReadErrors(m_ReadErrors);
    m_Observer.ProcessPendingMessages();
    if (StopRequested) break;
  }
  std::memset(dest, 0, m_BytesPerSector);
  NoteUnreadable(sector);
  return false;
}

std::uint32_t TRecoveryRun::ReadForPass(std::uint64_t first, std::uint32_t count, std::uint8_t* dest,
                                        std::size_t destBytes, std::vector<std::uint64_t>* unreadable) {
  m_Observer.ProcessPendingMessages();
  // Sectors known to be unreadable are not asked for again: the request goes around them.
  bool clean = true;
  for (std::uint32_t k = 0; k < count && clean; ++k) clean = !KnownUnreadable(first + k);
  if (clean && m_Source.ReadSectors(first, count, dest, destBytes)) return 0;
  if (clean) {
    ++m_ReadErrors;
    m_Observer.ShowReadErrors(m_ReadErrors);
  }
  std::uint32_t failed = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t at = static_cast<std::size_t>(k) * m_BytesPerSector;
    if (at + m_BytesPerSector > destBytes) break;
    if (!ReadOneSector(first + k, dest + at, destBytes - at)) {
      ++failed;
      if (unreadable != nullptr) unreadable->push_back(first + k);
    }
  }
  return failed;
}

bool TRecoveryRun::ReadForListing(std::uint64_t first, std::uint32_t count, std::uint8_t* dest,
                                  std::size_t destBytes) {
  if (m_BytesPerSector == 0 || static_cast<std::uint64_t>(count) * m_BytesPerSector > destBytes) return false;
  static_cast<void>(ReadForPass(first, count, dest, destBytes, nullptr));
  return true;
}

void TRecoveryRun::FileSystemPass() {
  if (m_FileSystem == nullptr) {
    Log("This build has no file-system pass: every file is carved.");
    return;
  }
  Log("Reading the file systems of the disk...");
  m_Observer.ProcessPendingMessages();
  TFileListing listing;
  std::string why;
  bool listed = false;
  TListingSource source(*this);
  TListingWatch watch(*this);
  m_FileSystem->SetProgress(&watch);
  bool failed = false;
  try {
    listed = m_FileSystem->List(source, DriveGeometry, listing, why);
    failed = !listed && m_FileSystem->Failed();
  } catch (const std::bad_alloc&) {
    why = "the listing needs more memory than there is";
    failed = true;
  } catch (const std::exception& error) {
    why = error.what();
    failed = true;
  }
  m_FileSystem->SetProgress(nullptr);
  if (StopRequested) return;  // the run ends here: nothing is carved
  if (failed) {
    // What the reader said, in a sentence of the log's own.
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    if (why.empty()) why = "the reader failed";
    Log("The file systems could not be read: " + why + ". Every file is carved.");
    return;
  }
  if (!listed) {
    // The reader's sentence, or ours, then what follows from it.
    if (why.empty()) why = "No file system was found on the disk.";
    if (why.back() != '.') why += '.';
    Log(why + " Every file is carved.");
    return;
  }
  m_Volumes = listing.Volumes;

  // Where each volume's files go: its label, else its number, once each.
  std::vector<std::string> volumeFolders;
  std::set<std::string> usedFolders;
  for (const TListedVolume& volume : listing.Volumes) {
    const std::string base = volume.Label.empty() ? std::to_string(volume.Number) : SafePathComponent(volume.Label);
    std::string name = base;
    for (unsigned n = 2; usedFolders.contains(name); ++n) name = NumberedName(base, n);
    usedFolders.insert(name);
    volumeFolders.push_back(name);
    std::string line = "File system found: volume " + std::to_string(volume.Number) + ", " + volume.FileSystem;
    if (!volume.Label.empty()) line += " \"" + volume.Label + "\"";
    Log(line + ", files in " + m_Settings.RecoveryTargetFolder + name + m_Separator);
  }

  // Starts of formats that are not searched decide whether a file follows
  // their tick: a matcher of every format, each mapped back to the catalogue's own.
  TDataStorage everyFormat;
  std::map<const TFormat*, const TFormat*> original;
  for (int i = 0; i < m_Catalogue.Formats.Count(); ++i) {
    TFormat& copy = everyFormat.Formats.Add(m_Catalogue.Formats[i]);
    copy.Search = true;
    original[&copy] = &m_Catalogue.Formats[i];
  }
  TFileMatcher anyFormat;
  anyFormat.Prepare(everyFormat);

  // Deleted files are weighed against every allocated one: their runs may be
  // another file's now.
  std::vector<TSectorRange> allocated;
  for (const TListedFile& file : listing.Files) {
    if (!file.Allocated) continue;
    const std::vector<TSectorRange> ranges = DataRanges(file.Runs);
    allocated.insert(allocated.end(), ranges.begin(), ranges.end());
  }
  allocated = Joined(std::move(allocated));

  // Allocated files first: what the file system vouches for is never pushed
  // aside by a guess.
  std::vector<const TListedFile*> order;
  order.reserve(listing.Files.size());
  for (const TListedFile& file : listing.Files) order.push_back(&file);
  std::stable_sort(order.begin(), order.end(), [](const TListedFile* a, const TListedFile* b) {
    return a->Allocated > b->Allocated;
  });

  std::uint64_t written = 0;
  std::uint64_t others = 0;
  std::map<TNotWrittenReason, std::uint64_t> notWritten;
  TTakenMap taken;
  std::vector<std::uint8_t> first(m_BytesPerSector);
  for (const TListedFile* listedFile : order) {
    if (StopRequested || m_Fatal) break;
    const TListedFile& file = *listedFile;
    if (file.Volume >= volumeFolders.size()) continue;

    // The path below the destination: every part cleaned, never a step out of it.
    TListedTarget target;
    target.Folder = m_Settings.RecoveryTargetFolder + volumeFolders[file.Volume] + m_Separator;
    target.Relative = volumeFolders[file.Volume] + m_Separator;
    for (std::size_t i = 0; i + 1 < file.Path.size(); ++i) {
      const std::string part = SafePathComponent(file.Path[i]);
      target.Folder += part + m_Separator;
      target.Relative += part + m_Separator;
    }
    target.Leaf = SafePathComponent(file.Path.empty() ? std::string() : file.Path.back());

    TNotWrittenFile left;
    left.ListedPath = target.Relative + target.Leaf;
    left.Size = file.Size;
    left.Allocated = file.Allocated;
    auto leave = [&](TNotWrittenReason reason) {
      left.Reason = reason;
      ++notWritten[reason];
      m_NotWritten.push_back(left);
    };

    std::vector<TFileRun> runs;
    if (!file.Placed() || (!file.Allocated && file.Size == 0) ||
        (!file.Resident && file.Size != 0 && !PlacedRuns(file, m_BytesPerSector, m_TotalSectors, runs))) {
      leave(TNotWrittenReason::OffMedium);
      continue;
    }
    if (!file.Allocated && Overlaps(runs, allocated)) {
      leave(TNotWrittenReason::Refuted);
      continue;
    }
    if (Overlaps(runs, taken)) {
      leave(TNotWrittenReason::Taken);
      continue;
    }

    // The first sector decides the format: a start of a searched format, of
    // one not searched, else the format its extension names.
    std::fill(first.begin(), first.end(), std::uint8_t{0});
    bool firstRead = false;  // from the medium, for the write to use
    std::uint32_t firstBytes = 0;
    if (file.Resident) {
      firstBytes = static_cast<std::uint32_t>(std::min<std::size_t>(file.Data.size(), m_BytesPerSector));
      std::copy_n(file.Data.begin(), firstBytes, first.begin());
    } else if (file.Size != 0) {
      firstBytes = m_BytesPerSector;
      if (!runs.front().Hole) {
        std::vector<std::uint64_t> bad;
        static_cast<void>(ReadForPass(runs.front().First, 1, first.data(), first.size(), &bad));
        firstRead = true;
        target.FirstUnreadable = !bad.empty();
      }
    }
    const TFormat* format = m_Matcher.Detect(first.data(), firstBytes);
    bool ticked = format != nullptr;
    if (format == nullptr) {
      const TFormat* any = anyFormat.Detect(first.data(), firstBytes);
      if (any != nullptr) format = original.at(any);
    }
    target.ByContent = format != nullptr;
    if (format == nullptr) {
      const std::string extension = ExtensionOf(file.Path.empty() ? std::string() : file.Path.back());
      for (int i = 0; i < m_Catalogue.Formats.Count() && !extension.empty(); ++i) {
        if (Lower(m_Catalogue.Formats[i].FileExtension) == extension) {
          format = &m_Catalogue.Formats[i];
          break;
        }
      }
    }
    if (format != nullptr) {
      ticked = ticked || format->Search;
      left.FormatTitle = format->Title;
    } else {
      ticked = true;  // of no format the catalogue knows: names are on, so it comes back
    }
    if (!ticked) {
      if (firstRead) KeepForCarve(runs.front().First, first.data(), 1);
      leave(TNotWrittenReason::Unticked);
      continue;
    }

    switch (WriteListedFile(file, runs, format, target, firstRead ? first.data() : nullptr)) {
      case TListedOutcome::Written:
        ++written;
        if (format == nullptr) ++others;
        for (const TSectorRange& range : DataRanges(runs)) taken.emplace(range.First, End(range));
        break;
      case TListedOutcome::Refuted:
        leave(TNotWrittenReason::Refuted);
        break;
      case TListedOutcome::Failed:
        leave(TNotWrittenReason::Failed);
        break;
    }
  }
  m_Taken.clear();
  for (const auto& [firstSector, end] : taken) m_Taken.push_back({firstSector, end - firstSector});
  m_Taken = Joined(std::move(m_Taken));
  m_TakenIndex = 0;

  std::string line = "File system pass: " + std::to_string(written) + " of " + std::to_string(listing.Files.size()) +
                     " listed files written with their names";
  if (others != 0) line += " (" + std::to_string(others) + " of no format in the catalogue)";
  if (!notWritten.empty()) {
    line += "; not written:";
    bool firstReason = true;
    for (const auto& [reason, count] : notWritten) {
      line += (firstReason ? " " : ", ") + ReasonCount(count, reason);
      firstReason = false;
    }
  }
  Log(line + "; the rest of the disk is carved.");
}

void TRecoveryRun::KeepForCarve(std::uint64_t first, const std::uint8_t* bytes, std::uint64_t count) {
  for (std::uint64_t k = 0; k < count; ++k) {
    if (m_PreReadBytes + m_BytesPerSector > kMaxPreReadBytes) return;  // the carve reads the rest itself
    const std::uint8_t* sector = bytes + static_cast<std::size_t>(k) * m_BytesPerSector;
    auto [it, inserted] = m_PreRead.try_emplace(first + k);
    if (!inserted) continue;
    it->second.assign(sector, sector + m_BytesPerSector);
    m_PreReadBytes += m_BytesPerSector;
  }
}

TRecoveryRun::TListedOutcome TRecoveryRun::WriteListedFile(const TListedFile& file, const std::vector<TFileRun>& runs,
                                                           const TFormat* format, const TListedTarget& target,
                                                           const std::uint8_t* firstSector) {
  std::error_code error;
  if (!m_Output.CreateFolders(target.Folder, error)) {
    // A name taken by a file, say: the carve still gets the file.
    m_Observer.ShowProblem("cannot create the folder " + target.Folder + ": " + error.message() +
                           "; the file is left to the carve");
    if (firstSector != nullptr) KeepForCarve(runs.front().First, firstSector, 1);
    return TListedOutcome::Failed;
  }

  std::unique_ptr<TOutputFile> output;
  std::string name = target.Leaf;
  for (unsigned n = 2; n <= kMaxListedNameTries; ++n) {
    if (!m_Output.Exists(target.Folder + name)) {
      output = m_Output.Create(target.Folder + name, TCreateMode::New, error);
      if (output || error != std::errc::file_exists) break;
    }
    name = NumberedName(target.Leaf, n);
  }
  if (!output && !error) {  // every name taken: the carve gets it
    m_Observer.ShowProblem("every name for " + target.Folder + target.Leaf + " is taken; the file is left to the carve");
    if (firstSector != nullptr) KeepForCarve(runs.front().First, firstSector, 1);
    return TListedOutcome::Failed;
  }

  const std::size_t index = m_Files.size();
  {
    TRecoveredFile& recovered = m_Files.emplace_back();
    recovered.Path = target.Folder + name;
    recovered.FormatTitle = format != nullptr ? format->Title : std::string();
    recovered.Other = format == nullptr;
    recovered.FirstSector = !runs.empty() && !runs.front().Hole ? runs.front().First : 0;
    recovered.FromFileSystem = true;
    recovered.ListedPath = target.Relative + name;
    recovered.Runs = runs;
    recovered.Resident = file.Resident;
    recovered.Volume = file.Volume;
    recovered.Allocated = file.Allocated;
    recovered.ModifiedTime = file.ModifiedTime;
    for (const TFileRun& run : runs) {
      if (!run.Hole) recovered.Sectors += run.Count;
    }
  }
  Log("Recovering file: " + m_Files[index].ListedPath + "...");
  if (!output) {
    m_Fatal = true;
    Log("Error: Cannot create destination file: " + m_Files[index].Path + ".");
    const std::string problem = "cannot create " + m_Files[index].Path + ": " + error.message();
    NoteEndReason(problem);
    m_Observer.ShowProblem(problem);
    return TListedOutcome::Written;
  }

  // A deleted file is checked as it is written: the structure of the format
  // its first sector starts must not break before its listed size (a format
  // known by the file's extension alone has nothing to check it with). The bytes read for a file that fails
  // the check are kept for the carve.
  std::unique_ptr<TEndReader> reader;
  if (!file.Allocated && target.ByContent && !format->FileEnd.empty()) reader = MakeEndReader(format->FileEnd);
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> readBytes;  // of a deleted file being checked
  std::size_t keptBytes = 0;
  bool refuted = false;

  TSha256 hash;
  bool ok = true;
  std::uint64_t left = file.Size;
  auto put = [&](const std::uint8_t* bytes, std::size_t size) {
    if (reader != nullptr && !refuted) {
      if (reader->Feed(bytes, size) == TEndState::NotThis) {
        refuted = true;
        return false;
      }
    }
    if (m_TakeDigests) hash.Update(bytes, size);
    ok = output->Write(bytes, size);
    m_Files[index].Length = output->Written();
    return ok;
  };

  if (file.Resident) {
    static_cast<void>(put(file.Data.data(), file.Data.size()));
    left = 0;
  }
  const std::uint64_t perRead = std::min<std::uint64_t>(m_BufferBytes / m_BytesPerSector, kMaxSectorsPerRead);
  bool firstPending = firstSector != nullptr;
  for (const TFileRun& run : runs) {
    if (left == 0 || !ok || refuted || StopRequested) break;
    for (std::uint64_t done = 0; done < run.Count && left > 0 && ok && !refuted && !StopRequested;) {
      if (run.Hole) {
        // Zeros where the file system keeps no sector: the buffer's worth at a time.
        const std::uint64_t bytes =
            std::min<std::uint64_t>(left, std::min(run.Count - done, perRead) * m_BytesPerSector);
        std::memset(m_Buffer.get(), 0, static_cast<std::size_t>(bytes));
        if (!put(m_Buffer.get(), static_cast<std::size_t>(bytes))) break;
        left -= bytes;
        done += (bytes + m_BytesPerSector - 1) / m_BytesPerSector;
        continue;
      }
      std::uint64_t at = run.First + done;
      std::uint32_t count = 0;
      const std::uint8_t* bytes = nullptr;
      if (firstPending) {
        // The sector that decided the format, read already.
        firstPending = false;
        count = 1;
        bytes = firstSector;
        if (target.FirstUnreadable) ++m_Files[index].UnreadableSectors;
      } else {
        count = static_cast<std::uint32_t>(std::min(run.Count - done, perRead));
        std::vector<std::uint64_t> bad;
        m_Files[index].UnreadableSectors += ReadForPass(at, count, m_Buffer.get(), m_BufferBytes, &bad);
        bytes = m_Buffer.get();
      }
      const std::uint64_t size = std::min<std::uint64_t>(left, std::uint64_t{count} * m_BytesPerSector);
      if (reader != nullptr && keptBytes < kMaxPreReadBytes) {
        readBytes.emplace_back(at, std::vector<std::uint8_t>(bytes, bytes + std::size_t{count} * m_BytesPerSector));
        keptBytes += std::size_t{count} * m_BytesPerSector;
      }
      if (!put(bytes, static_cast<std::size_t>(size))) break;
      left -= size;
      done += count;
    }
  }

  if (refuted) {
    // Not this file's data: it goes, and what was read of it is the carve's.
    static_cast<void>(output->Close());
    output.reset();
    std::error_code removeError;
    static_cast<void>(m_Output.Remove(m_Files[index].Path, removeError));
    m_Files.pop_back();
    for (const auto& [at, bytes] : readBytes) KeepForCarve(at, bytes.data(), bytes.size() / m_BytesPerSector);
    Log("The data of " + target.Relative + name + " is not what its file system lists: it is left to the carve.");
    return TListedOutcome::Refuted;
  }
  m_Files[index].Created = true;
  if (FilesFound < std::numeric_limits<std::int32_t>::max()) ++FilesFound;
  m_Observer.ShowFilesFound(FilesFound);
  if (!ok) {
    WriteFailed(index, output->Error());
    static_cast<void>(output->Close());
    return TListedOutcome::Written;  // its sectors are in the file as far as it was written; the run ends
  }
  if (m_TakeDigests) m_Files[index].Sha256 = hash.Hex();
  if (file.ModifiedTime != 0) static_cast<void>(output->SetModifiedTime(file.ModifiedTime));
  if (!output->Close()) {
    WriteFailed(index, output->Error());
  }
  return TListedOutcome::Written;
}

}  // namespace salvora
