// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery run's pass before the carve: files a file system still lists
// come back whole, under their own names, from the runs it records.
#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "recovery/RecoveryRun.h"
#include "recovery/SafePath.h"

namespace salvora {
namespace {

// How many times a listed file's name is tried with " (2)", " (3)"... before
// it is left to the carve.
constexpr unsigned kMaxListedNameTries = 10000;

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

// Whether any of `runs` shares a sector with `joined` (sorted and joined).
[[nodiscard]] bool Overlaps(const std::vector<TSectorRange>& runs, const std::vector<TSectorRange>& joined) {
  for (const TSectorRange& run : runs) {
    // The first range that ends after the run begins.
    auto it = std::upper_bound(joined.begin(), joined.end(), run.First,
                               [](std::uint64_t sector, const TSectorRange& range) { return sector < End(range); });
    if (it != joined.end() && it->First < End(run)) return true;
  }
  return false;
}

// Sectors taken while the pass goes on: first sector to end, disjoint.
using TTakenMap = std::map<std::uint64_t, std::uint64_t>;

[[nodiscard]] bool Overlaps(const std::vector<TSectorRange>& runs, const TTakenMap& taken) {
  for (const TSectorRange& run : runs) {
    auto it = taken.upper_bound(run.First);  // the first range that begins after the run does
    if (it != taken.end() && it->first < End(run)) return true;
    if (it != taken.begin() && std::prev(it)->second > run.First) return true;
  }
  return false;
}

// The sectors that hold `file`'s Size bytes, or none when its runs do not
// hold them or leave the medium.
[[nodiscard]] std::vector<TSectorRange> PlacedRuns(const TListedFile& file, std::uint32_t bytesPerSector,
                                                   std::uint64_t totalSectors) {
  if (file.Size == 0 || bytesPerSector == 0) return {};
  std::uint64_t needed = file.Size / bytesPerSector + (file.Size % bytesPerSector != 0 ? 1 : 0);
  std::vector<TSectorRange> runs;
  for (const TSectorRange& run : file.Runs) {
    if (needed == 0) break;
    if (run.Count == 0) continue;
    if (run.First >= totalSectors || run.Count > totalSectors - run.First) return {};
    const std::uint64_t take = std::min(run.Count, needed);
    runs.push_back({run.First, take});
    needed -= take;
  }
  if (needed != 0) return {};
  return runs;
}

// Calls `piece(first, count, bytes)` for each read of `file`'s runs, in file
// order: `count` sectors from `first` (at most `perRead`), of which the first
// `bytes` are the file's. Stops after a piece that answers false.
template <typename F>
void ForEachPiece(const TListedFile& file, std::uint64_t perRead, std::uint32_t bytesPerSector, F&& piece) {
  std::uint64_t left = file.Size;
  for (const TSectorRange& run : file.Runs) {
    for (std::uint64_t done = 0; done < run.Count && left > 0;) {
      const auto count = static_cast<std::uint32_t>(std::min(run.Count - done, perRead));
      const std::uint64_t bytes = std::min<std::uint64_t>(left, std::uint64_t{count} * bytesPerSector);
      if (!piece(run.First + done, count, static_cast<std::size_t>(bytes))) return;
      left -= bytes;
      done += count;
    }
  }
}

}  // namespace

bool TRecoveryRun::Taken(std::uint64_t sector) noexcept {
  while (m_TakenIndex < m_Taken.size() && End(m_Taken[m_TakenIndex]) <= sector) ++m_TakenIndex;
  return m_TakenIndex < m_Taken.size() && m_Taken[m_TakenIndex].First <= sector;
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
  try {
    listed = m_FileSystem->List(m_Source, DriveGeometry, listing, why);
  } catch (const std::bad_alloc&) {
    why = "the listing needs more memory than there is";
  } catch (const std::exception& error) {
    why = error.what();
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

  // Deleted files are weighed against every allocated one: their runs may be
  // another file's now.
  std::vector<TSectorRange> allocated;
  for (const TListedFile& file : listing.Files) {
    if (file.Allocated) allocated.insert(allocated.end(), file.Runs.begin(), file.Runs.end());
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
  TTakenMap taken;
  for (const TListedFile* listedFile : order) {
    if (StopRequested || m_Fatal) break;
    const TListedFile& file = *listedFile;
    if (file.Volume >= volumeFolders.size()) continue;
    TListedFile placed = file;
    placed.Runs = PlacedRuns(file, m_BytesPerSector, m_TotalSectors);
    if (placed.Runs.empty()) continue;
    if (Overlaps(placed.Runs, taken)) continue;
    if (!file.Allocated && Overlaps(placed.Runs, allocated)) continue;

    // A start the carve recognises, of a searched format.
    static_cast<void>(ReadForListedFile(placed.Runs.front().First, 1));
    const TFormat* format = m_Matcher.Detect(m_Buffer.get(), m_BytesPerSector);
    if (format == nullptr) continue;
    if (!file.Allocated && !ListedFileAgrees(placed, *format)) continue;
    if (WriteListedFile(placed, *format, volumeFolders[file.Volume])) {
      ++written;
      for (const TSectorRange& run : placed.Runs) taken.emplace(run.First, End(run));
    }
  }
  m_Taken.clear();
  for (const auto& [first, end] : taken) m_Taken.push_back({first, end - first});
  m_Taken = Joined(std::move(m_Taken));
  m_TakenIndex = 0;
  Log("File system pass: " + std::to_string(written) + " of " + std::to_string(listing.Files.size()) +
      " listed files written with their names; the rest of the disk is carved.");
}

std::uint32_t TRecoveryRun::ReadForListedFile(std::uint64_t first, std::uint32_t count) {
  m_Observer.ProcessPendingMessages();
  if (m_Source.ReadSectors(first, count, m_Buffer.get(), m_BufferBytes)) return 0;
  std::uint32_t unreadable = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint8_t* dest = m_Buffer.get() + static_cast<std::size_t>(k) * m_BytesPerSector;
    const std::size_t room = m_BufferBytes - static_cast<std::size_t>(k) * m_BytesPerSector;
    bool read = false;
    for (std::int64_t attempt = 0; attempt <= std::max(m_Settings.RecoveryRetryCount, 0) && !read; ++attempt) {
      read = m_Source.ReadSectors(first + k, 1, dest, room);
    }
    if (!read) {
      std::memset(dest, 0, m_BytesPerSector);
      ++unreadable;
    }
  }
  return unreadable;
}

bool TRecoveryRun::ListedFileAgrees(const TListedFile& file, const TFormat& format) {
  // Without a reader of its format nothing contradicts the runs.
  if (format.FileEnd.empty()) return true;
  const std::unique_ptr<TEndReader> reader = MakeEndReader(format.FileEnd);
  if (reader == nullptr) return true;
  const std::uint64_t perRead = std::min<std::uint64_t>(m_BufferBytes / m_BytesPerSector, kMaxSectorsPerRead);
  bool agrees = true;
  ForEachPiece(file, perRead, m_BytesPerSector, [&](std::uint64_t first, std::uint32_t count, std::size_t bytes) {
    static_cast<void>(ReadForListedFile(first, count));
    const TEndState state = reader->Feed(m_Buffer.get(), bytes);
    if (state == TEndState::NotThis || StopRequested) agrees = false;
    return state == TEndState::More && !StopRequested;
  });
  return agrees;
}

bool TRecoveryRun::WriteListedFile(const TListedFile& file, const TFormat& format, const std::string& volumeFolder) {
  // The path below the destination: every part cleaned, never a step out of it.
  std::string folder = m_Settings.RecoveryTargetFolder + volumeFolder + m_Separator;
  std::string relative = volumeFolder + m_Separator;
  for (std::size_t i = 0; i + 1 < file.Path.size(); ++i) {
    const std::string part = SafePathComponent(file.Path[i]);
    folder += part + m_Separator;
    relative += part + m_Separator;
  }
  const std::string leaf = SafePathComponent(file.Path.empty() ? std::string() : file.Path.back());
  std::error_code error;
  if (!m_Output.CreateFolders(folder, error)) {
    // A name taken by a file, say: the carve still gets the file.
    m_Observer.ShowProblem("cannot create the folder " + folder + ": " + error.message() +
                           "; the file is left to the carve");
    return false;
  }

  std::unique_ptr<TOutputFile> output;
  std::string name = leaf;
  for (unsigned n = 2; n <= kMaxListedNameTries; ++n) {
    if (!m_Output.Exists(folder + name)) {
      output = m_Output.Create(folder + name, TCreateMode::New, error);
      if (output || error != std::errc::file_exists) break;
    }
    name = NumberedName(leaf, n);
  }
  if (!output && !error) return false;  // every name taken: the carve gets it

  TRecoveredFile& recovered = m_Files.emplace_back();
  recovered.Path = folder + name;
  recovered.FormatTitle = format.Title;
  recovered.FirstSector = file.Runs.front().First;
  recovered.FromFileSystem = true;
  recovered.ListedPath = relative + name;
  recovered.Runs = file.Runs;
  for (const TSectorRange& run : file.Runs) recovered.Sectors += run.Count;
  m_OpenIndex = m_Files.size() - 1;
  Log("Recovering file: " + recovered.ListedPath + "...");
  if (!output) {
    m_Fatal = true;
    Log("Error: Cannot create destination file: " + recovered.Path + ".");
    const std::string problem = "cannot create " + recovered.Path + ": " + error.message();
    NoteEndReason(problem);
    m_Observer.ShowProblem(problem);
    return false;
  }
  recovered.Created = true;
  if (FilesFound < std::numeric_limits<std::int32_t>::max()) ++FilesFound;
  m_Observer.ShowFilesFound(FilesFound);

  const std::uint64_t perRead = std::min<std::uint64_t>(m_BufferBytes / m_BytesPerSector, kMaxSectorsPerRead);
  bool ok = true;
  ForEachPiece(file, perRead, m_BytesPerSector, [&](std::uint64_t first, std::uint32_t count, std::size_t bytes) {
    recovered.UnreadableSectors += ReadForListedFile(first, count);
    ok = output->Write(m_Buffer.get(), bytes);
    recovered.Length = output->Written();
    return ok;
  });
  if (!ok) {
    WriteFailed(output->Error());
    static_cast<void>(output->Close());
    return true;  // its sectors are in the file as far as it was written; the run ends
  }
  if (file.ModifiedTime != 0) static_cast<void>(output->SetModifiedTime(file.ModifiedTime));
  if (!output->Close()) {
    WriteFailed(output->Error());
  }
  return true;
}

}  // namespace salvora
