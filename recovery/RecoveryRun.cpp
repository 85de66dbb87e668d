// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery run: set-up, chunk loop, per-sector step and wind-up.
#include "recovery/RecoveryRun.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

namespace salvora {
namespace {

constexpr const char* kSameDriveWarning =
    "Destination folder is on the same drive as source.\n\n"
    "Click \"Back\" and then \"Advanced Parameters\" to change destination location of recovered files.";
constexpr const char* kNoFolderWarning =
    "No destination folder is set.\n\n"
    "Click \"Back\" and then \"Advanced Parameters\" to choose destination location of recovered files.";

// `error`'s text to stand in a sentence: no trailing full stop or line break.
[[nodiscard]] std::string ReasonText(std::error_code error) {
  std::string text = error.message();
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

// The bar's value for `sector`: sector / total * 100, a half to the even neighbour.
[[nodiscard]] int Percent(std::uint64_t sector, std::uint64_t total) noexcept {
  return static_cast<int>(std::nearbyint(static_cast<double>(sector) / static_cast<double>(total) * 100.0));
}

}  // namespace

TRecoveryRun::TRecoveryRun(TSectorSource& source, TDataStorage& catalogue, TSettings& settings, TOutputSink& output,
                           TRunObserver& observer, TUserPrompts& prompts, TRunOptions options)
    : m_Source(source),
      m_Catalogue(catalogue),
      m_Settings(settings),
      m_Observer(observer),
      m_Prompts(prompts),
      m_Separator(std::move(options.FolderSeparator)),
      m_Output(output),
      m_FileSystem(options.FileSystem),
      m_TakeDigests(options.TakeDigests) {}

TRecoveryRun::~TRecoveryRun() = default;

bool TRecoveryRun::StartRecovery() noexcept {
  if (m_Active) return false;  // a run is going on: this call comes from its message processing
  m_Active = true;
  const auto started = std::chrono::steady_clock::now();
  m_LastRunSeconds = 0;
  // A failed query is not looked at: the record as it stands decides. A
  // source that throws offers nothing to read.
  try {
    static_cast<void>(m_Source.GetDriveGeometry(DriveGeometry));
  } catch (...) {
    DriveGeometry.TotalSectors = 0;
  }
  if (DriveGeometry.TotalSectors == 0) {
    m_LastEnd = TRunEnd::NotStarted;
    m_ReadErrors = 0;
    m_Collisions = 0;
    m_NextSector = 0;
    m_Files.clear();
    m_Unreadable.clear();
    m_Active = false;
    return true;
  }
  m_BytesPerSector = DriveGeometry.BytesPerSector;
  m_TotalSectors = DriveGeometry.TotalSectors;
  m_PercentFrom = 0;
  m_PercentUntil = 0;
  m_Fatal = false;
  m_EndReason.clear();

  try {
    if (!DestinationReady()) {
      m_Active = false;
      return true;
    }
    SetUp();
    if (m_Settings.RecoveryUseFileSystem && !StopRequested) FileSystemPass();
    ChunkLoop();
  } catch (const std::exception& error) {
    // A failure, not a success: end the run as fatal and say why.
    Failed(error.what());
  } catch (...) {
    Failed(nullptr);
  }
  WindUp();
  m_LastRunSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  m_Active = false;
  return true;
}

void TRecoveryRun::Failed(const char* what) noexcept {
  m_Fatal = true;
  try {
    NoteEndReason(what != nullptr ? std::string(what) : std::string("the recovery stopped on an unexpected failure"));
    Log(what != nullptr ? std::string("Error: ") + what
                        : std::string("Error: The recovery stopped on an unexpected failure."));
  } catch (...) {
    // The log itself is what failed: the outcome still says Fatal.
  }
}

void TRecoveryRun::NoteEndReason(const std::string& reason) {
  if (m_EndReason.empty()) m_EndReason = reason;
}

void TRecoveryRun::ForgetLastRun(TRunEnd end) noexcept {
  m_ReadErrors = 0;
  m_Collisions = 0;
  m_NextSector = 0;
  m_Files.clear();
  m_Unreadable.clear();
  m_Volumes.clear();
  m_Taken.clear();
  m_TakenIndex = 0;
  m_NotWritten.clear();
  m_PreRead.clear();
  m_PreReadBytes = 0;
  m_LastEnd = end;
}

bool TRecoveryRun::DestinationReady() {
  std::string& folder = m_Settings.RecoveryTargetFolder;
  if (!folder.empty() && !folder.ends_with(m_Separator)) {
    folder += m_Separator;
  }
  // An empty folder and one on the drive being scanned are refused by set-up,
  // which creates nothing for them.
  m_SameDrive = !folder.empty() && m_Source.HoldsFolder(folder);
  if (folder.empty() || m_SameDrive) return true;
  const std::error_code error = PrepareDestination(m_Output, folder);
  if (!error) return true;

  ForgetLastRun(TRunEnd::Refused);
  m_EndReason = "cannot create a file in " + folder + ": " + ReasonText(error);
  m_Prompts.Warn("The recovered files cannot be saved in the folder " + folder + ":\n\n" + ReasonText(error) +
                 ".\n\nClick \"Back\" and then \"Advanced Parameters\" to change destination location of "
                 "recovered files.");
  return false;
}

void TRecoveryRun::SetUp() {
  const std::string& folder = m_Settings.RecoveryTargetFolder;
  // An empty folder would send the output to the root of the current drive.
  const bool noFolder = folder.empty();

  m_Observer.SetRunning(true);
  m_Observer.ShowReadErrors(0);
  m_Observer.ShowTotalSectors(m_TotalSectors);

  Recovering = true;
  StopRequested = false;
  FilesFound = 0;
  m_Starts = 0;
  ForgetLastRun(TRunEnd::NotStarted);

  m_Observer.StateChanged();
  m_Observer.ProcessPendingMessages();

  m_Open.clear();
  m_Fatal = false;

  Log(std::string("Recovery started. Current disk ") + DriveLetter + ":\\");

  // Refuse a destination on the drive being scanned before anything is
  // created there: the folder is judged as it will be, by its nearest
  // existing ancestor. Any other folder was made ready before set-up.
  if (noFolder) {
    m_Prompts.Warn(kNoFolderWarning);
    StopRequested = true;
  } else if (m_SameDrive) {
    m_Prompts.Warn(kSameDriveWarning);
    StopRequested = true;
  }

  m_Matcher.Prepare(m_Catalogue);
  for (const TScriptProblem& problem : m_Matcher.Problems()) {
    m_Observer.ShowProblem("catalogue " + DescribeScriptProblem(problem));
  }
  SetUpEndReaders();

  m_BufferBytes = std::max<std::size_t>(kReadBufferBytes, m_BytesPerSector);
  m_Buffer.reset(static_cast<std::uint8_t*>(::operator new[](m_BufferBytes, std::align_val_t{kBufferAlignment})));
}

void TRecoveryRun::SetUpEndReaders() {
  m_Trim = m_Settings.RecoveryTrimFiles;
  m_Trimmed.clear();
  if (!m_Trim) return;
  for (int i = 0; i < m_Catalogue.Formats.Count(); ++i) {
    const TFormat& format = m_Catalogue.Formats[i];
    if (!format.Search || format.FileEnd.empty()) continue;
    if (MakeEndReader(format.FileEnd) == nullptr) {
      m_Observer.ShowProblem("catalogue format \"" + format.Title + "\": the end rule \"" + format.FileEnd +
                             "\" is not known; its files run on to the next start");
      continue;
    }
    m_Trimmed.push_back(&format);
  }
}

std::uint32_t TRecoveryRun::ChunkSectors(std::uint64_t next) const noexcept {
  // Below 1 counts as 1; never more than the buffer holds or one request can ask for.
  const std::uint64_t wanted = static_cast<std::uint64_t>(std::max(m_Settings.RecoverySectorsToRead, 1));
  const std::uint64_t fits = m_BytesPerSector == 0 ? kMaxSectorsPerRead : m_BufferBytes / m_BytesPerSector;
  const std::uint64_t chunk =
      std::min({wanted, fits, static_cast<std::uint64_t>(kMaxSectorsPerRead), m_TotalSectors - next});
  return static_cast<std::uint32_t>(chunk);
}

void TRecoveryRun::ChunkLoop() {
  while (m_NextSector < m_TotalSectors && !StopRequested && !m_Fatal) {
    std::uint64_t unknown = 0;
    if (ProcessKnownSectors(unknown)) continue;
    const std::uint64_t sector = m_NextSector;
    auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(ChunkSectors(sector), unknown));

    std::int64_t failures = 0;
    bool delivered = true;
    while (!m_Source.ReadSectors(sector, chunk, m_Buffer.get(), m_BufferBytes)) {
      chunk = 1;
      ++m_ReadErrors;
      ++failures;
      m_Observer.ProcessPendingMessages();
      m_Observer.ShowReadErrors(m_ReadErrors);
      if (failures > m_Settings.RecoveryRetryCount) {
        delivered = false;
        break;
      }
      if (StopRequested) {
        chunk = 0;  // Stop ends the retries at once; the sector was not read and is left out
        break;
      }
    }
    if (!delivered) {
      // What a failed request left in the buffer is no data: the sector is
      // processed as zeros. A whole chunk that was read needs no clearing.
      std::memset(m_Buffer.get(), 0, m_BytesPerSector);
      NoteUnreadable(sector);
    }

    for (std::uint32_t k = 0; k < chunk; ++k) {
      ProcessSector(sector + k, static_cast<std::size_t>(k) * m_BytesPerSector, !delivered);
    }
    FlushAllPending();  // the buffer is about to be read into again
    if (chunk == 0) break;
  }
}

bool TRecoveryRun::ProcessKnownSectors(std::uint64_t& unknown) {
  const std::uint64_t sector = m_NextSector;
  unknown = std::numeric_limits<std::uint64_t>::max();
  if (m_Taken.empty() && m_PreRead.empty() && m_Unreadable.empty()) return false;
  if (Taken(sector)) {
    // A listed file's sectors: nothing to read or look for.
    const TSectorRange& range = m_Taken[m_TakenIndex];
    const std::uint64_t end = std::min(range.First + range.Count, m_TotalSectors);
    for (std::uint64_t s = sector; s < end && !StopRequested && !m_Fatal; ++s) ProcessSector(s, 0, false);
    return true;
  }
  if (auto kept = m_PreRead.find(sector); kept != m_PreRead.end()) {
    std::memcpy(m_Buffer.get(), kept->second.data(), m_BytesPerSector);
    m_PreReadBytes -= kept->second.size();
    m_PreRead.erase(kept);
    ProcessSector(sector, 0, false);
    FlushAllPending();
    return true;
  }
  // A sector the listing or the pass could not read: its retries are spent.
  auto bad = std::upper_bound(m_Unreadable.begin(), m_Unreadable.end(), sector,
                              [](std::uint64_t s, const TSectorRange& range) { return s < range.First + range.Count; });
  if (bad != m_Unreadable.end() && bad->First <= sector) {
    std::memset(m_Buffer.get(), 0, m_BytesPerSector);
    ProcessSector(sector, 0, true);
    FlushAllPending();
    return true;
  }
  // How far the sectors go that none of these holds.
  if (bad != m_Unreadable.end()) unknown = std::min(unknown, bad->First - sector);
  if (m_TakenIndex < m_Taken.size()) unknown = std::min(unknown, m_Taken[m_TakenIndex].First - sector);
  if (auto next = m_PreRead.upper_bound(sector); next != m_PreRead.end()) {
    unknown = std::min(unknown, next->first - sector);
  }
  return false;
}

void TRecoveryRun::FindPercent(std::uint64_t sector) noexcept {
  {
    m_Percent = Percent(sector, m_TotalSectors);
    m_PercentFrom = sector;
    const auto guess = static_cast<std::uint64_t>((m_Percent + 0.5) * static_cast<double>(m_TotalSectors) / 100.0);
    std::uint64_t until = std::min(guess > sector + 2 ? guess - 2 : sector + 1, m_TotalSectors);
    while (until > sector + 1 && Percent(until - 1, m_TotalSectors) != m_Percent) --until;
    while (until < m_TotalSectors && Percent(until, m_TotalSectors) == m_Percent) ++until;
    m_PercentUntil = until;
  }
}

void TRecoveryRun::ProcessSector(std::uint64_t sector, std::size_t offset, bool unreadable) {
  m_Observer.ShowSector(sector, PercentOf(sector));
  m_Observer.ProcessPendingMessages();

  if (!m_Taken.empty() && Taken(sector)) {
    // A file the file system lists holds it: the open files end before it and
    // no start is looked for in it.
    CloseAllOpenFiles();
    m_NextSector = sector + 1;
    m_Observer.ShowFilesFound(FilesFound);
    return;
  }

  const std::uint8_t* bytes = m_Buffer.get() + offset;
  const std::span<const std::uint8_t> here{bytes, m_BytesPerSector};
  const TFormat* format = m_Matcher.Detect(bytes, m_BytesPerSector);
  // An open file whose reader knows what lies here (a record of its own, an
  // object its structure places here) keeps the start: it begins no file.
  if (format != nullptr && !m_Open.empty() && StartIsKnownToOpenFile(here)) {
    format = nullptr;
  }
  if (format != nullptr) {
    CloseOpenFilesAt(here);
    BeginFile(*format, sector);
  }
  // Consecutive sectors of each open file go out in one write at its end or
  // at the end of the chunk.
  bool closed = false;
  for (TOpenFile& open : m_Open) closed = !AddSector(open, offset, unreadable) || closed;
  if (closed) ForgetClosedFiles();
  m_NextSector = sector + 1;
  m_Observer.ShowFilesFound(FilesFound);
}

bool TRecoveryRun::AddSector(TOpenFile& open, std::size_t offset, bool unreadable) {
  const std::uint8_t* bytes = m_Buffer.get() + offset;
  if (open.Reader != nullptr && open.CutAt == 0 && AllZeros(bytes, m_BytesPerSector)) {
    // Zeros while the reader has not decided (a card's unused space after a
    // file, most often): written only once it is known they are the file's.
    FlushPending(open);
    open.ZeroTail += m_BytesPerSector;
  } else {
    if (open.ZeroTail > 0) WriteZeroTail(open, open.ZeroTail);
    if (open.PendingBytes == 0) open.PendingBegin = offset;
    open.PendingBytes += m_BytesPerSector;
  }
  TRecoveredFile& file = m_Files[open.Index];
  ++file.Sectors;
  if (unreadable) ++file.UnreadableSectors;
  open.Bytes += m_BytesPerSector;
  if (open.Reader != nullptr && open.CutAt == 0) {
    switch (open.Reader->Feed(bytes, m_BytesPerSector)) {
      case TEndState::Ended:
        open.CutAt = open.Reader->End();
        break;
      case TEndState::NotThis:
        // Its structure broke: the file ends where the structure read before
        // the break leaves it, or, when its very start was no such structure,
        // runs on as any other.
        open.CutAt = open.Reader->BrokenEnd();
        open.Reader.reset();
        break;
      case TEndState::More:
        break;
    }
  }
  if (open.CutAt != 0 && open.Bytes >= open.CutAt) {
    CutOpenFile(open, open.CutAt);
    return false;
  }
  return true;
}

bool TRecoveryRun::StartIsKnownToOpenFile(std::span<const std::uint8_t> sector) const {
  // Only what a reader knows keeps a start: a record of its own format that
  // its structure expects here, too, is something it knows. A start of its
  // own format merely inside a length it declared is, on a fragmented disk,
  // as likely another file of that format.
  for (const TOpenFile& open : m_Open) {
    if (open.Reader != nullptr && open.Reader->Knows(open.Bytes, sector)) return true;
  }
  return false;
}

bool TRecoveryRun::GoesOnThrough(const TOpenFile& open, std::span<const std::uint8_t> sector) {
  if (open.CutAt > open.Bytes) return true;
  return open.Reader != nullptr && open.Reader->Covers(open.Bytes, sector);
}

void TRecoveryRun::CloseOpenFilesAt(std::span<const std::uint8_t> sector) {
  std::size_t staying = 0;
  for (TOpenFile& open : m_Open) {
    if (GoesOnThrough(open, sector)) {
      ++staying;
    } else {
      CloseOpenFile(open);
    }
  }
  // Beyond the bound the oldest end here, with the bytes they have.
  for (TOpenFile& open : m_Open) {
    if (staying < kMaxOpenFiles) break;
    if (!open.Output) continue;
    CloseOpenFile(open);
    --staying;
  }
  ForgetClosedFiles();
}

void TRecoveryRun::ForgetClosedFiles() {
  std::erase_if(m_Open, [](const TOpenFile& open) { return !open.Output; });
}

std::unique_ptr<TEndReader> TRecoveryRun::EndReaderFor(const TFormat& format) const {
  if (std::find(m_Trimmed.begin(), m_Trimmed.end(), &format) == m_Trimmed.end()) return nullptr;
  return MakeEndReader(format.FileEnd);
}

void TRecoveryRun::BeginFile(const TFormat& format, std::uint64_t sector) {
  ++m_Starts;
  const TNameParts parts = SafeNameParts(format.FilePrefix, format.FileExtension);
  std::string name;
  std::string path;
  bool create = true;
  std::error_code error;
  std::unique_ptr<TOutputFile> output;
  for (;;) {
    TCreateMode mode = TCreateMode::New;
    if (ChooseName(parts, name, path)) {
      // Only Yes overwrites: an existing file is never lost to a dismissed box.
      const std::string question = "File " + path + " already exists. Are you shure you want to overwrite it?";  // sic
      if (m_Prompts.ConfirmYesNo(question) != TAnswer::Yes) {
        create = false;
        break;
      }
      mode = TCreateMode::Replace;
    }
    output = m_Output.Create(path, mode, error);
    if (output || mode == TCreateMode::Replace || error != std::errc::file_exists) {
      break;
    }
    ++m_Collisions;  // the name was taken after it was tested: go on to the next number
  }

  TRecoveredFile& file = m_Files.emplace_back();
  file.Path = path;
  file.FormatTitle = format.Title;
  file.FirstSector = sector;
  if (create) {
    if (output) {
      file.Created = true;
      if (FilesFound < std::numeric_limits<std::int32_t>::max()) {
        ++FilesFound;
      }
      if (!m_Open.empty()) {
        file.Overlaps = true;
        for (const TOpenFile& open : m_Open) m_Files[open.Index].Overlaps = true;
      }
      TOpenFile& open = m_Open.emplace_back();
      open.Output = std::move(output);
      open.Index = m_Files.size() - 1;
      open.Format = &format;
      if (m_Trim) open.Reader = EndReaderFor(format);
    } else {
      m_Fatal = true;
      Log("Error: Cannot create destination file: " + path + ".");
      const std::string problem = "cannot create " + path + ": " + ReasonText(error);
      NoteEndReason(problem);
      m_Observer.ShowProblem(problem);
    }
  }
  Log("Recovering file: " + name + "...");
}

bool TRecoveryRun::ChooseName(const TNameParts& parts, std::string& name, std::string& path) {
  const std::string& folder = m_Settings.RecoveryTargetFolder;
  for (;;) {
    name = OutputFileName(parts, m_Starts + m_Collisions);
    path = folder + name;
    if (!m_Output.Exists(path)) {
      return false;
    }
    ++m_Collisions;
    if (m_Collisions > kMaxNameCollisions) {
      return true;
    }
  }
}

void TRecoveryRun::FlushPending(TOpenFile& open) {
  if (!open.Output || open.PendingBytes == 0) {
    return;
  }
  const std::size_t bytes = std::exchange(open.PendingBytes, 0);
  const bool written = open.Output->Write(m_Buffer.get() + open.PendingBegin, bytes);
  if (m_TakeDigests) {
    // While the file may still be cut, the digest keeps a point to go back to
    // every so often: a cut behind it reads no more than that much of the file again.
    const std::uint64_t since =
        open.Checkpoints.empty() ? open.Hash.Length() : open.Hash.Length() - open.Checkpoints.back().Length();
    if (open.Reader != nullptr && since >= kDigestCheckpointBytes) {
      open.Checkpoints.push_back(open.Hash);
    }
    open.Hash.Update(m_Buffer.get() + open.PendingBegin, bytes);
  }
  m_Files[open.Index].Length = open.Output->Written();
  if (!written) {
    WriteFailed(open.Index, open.Output->Error());
  }
}

void TRecoveryRun::WriteZeroTail(TOpenFile& open, std::uint64_t bytes) {
  static constexpr std::array<std::uint8_t, 64 * 1024> kZeros{};
  open.ZeroTail = 0;
  while (bytes > 0 && open.Output) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kZeros.size()));
    const bool written = open.Output->Write(kZeros.data(), piece);
    if (m_TakeDigests) open.Hash.Update(kZeros.data(), piece);
    bytes -= piece;
    m_Files[open.Index].Length = open.Output->Written();
    if (!written) {
      WriteFailed(open.Index, open.Output->Error());
      return;
    }
  }
}

void TRecoveryRun::FlushAllPending() {
  for (TOpenFile& open : m_Open) FlushPending(open);
}

void TRecoveryRun::CutOpenFile(TOpenFile& open, std::uint64_t length) {
  // Of the bytes waiting (zeros held back, or sectors in the buffer), only
  // those up to `length` are written; whatever was written beyond it already
  // is cut off.
  if (open.ZeroTail > 0) {
    const std::uint64_t before = open.Output->Written();
    WriteZeroTail(open, length > before ? std::min(length - before, open.ZeroTail) : 0);
  }
  const std::uint64_t written = open.Output->Written();
  const std::uint64_t wanted = length > written ? length - written : 0;
  open.PendingBytes = static_cast<std::size_t>(std::min<std::uint64_t>(open.PendingBytes, wanted));
  FlushPending(open);
  if (open.Output->Written() > length && !open.Output->Truncate(length)) {
    WriteFailed(open.Index, open.Output->Error());
  }
  TRecoveredFile& file = m_Files[open.Index];
  file.Length = open.Output->Written();
  file.EndFound = true;
  open.Reader.reset();
  const std::unique_ptr<TOutputFile> closing = std::move(open.Output);
  TakeDigest(open, *closing);
  if (!closing->Close()) {
    WriteFailed(open.Index, closing->Error());
  }
}

void TRecoveryRun::TakeDigest(TOpenFile& open, TOutputFile& output) {
  if (!m_TakeDigests) return;
  TRecoveredFile& recovered = m_Files[open.Index];
  if (open.Hash.Length() == recovered.Length) {
    recovered.Sha256 = open.Hash.Hex();
    return;
  }
  // Cut behind bytes written already: the digest of what the file keeps is
  // taken from the file, from the last point the running digest passed.
  recovered.Sha256 = DigestOfOutput(open, output, recovered.Length);
}

std::string TRecoveryRun::DigestOfOutput(const TOpenFile& open, TOutputFile& output, std::uint64_t length) {
  TSha256 digest;
  for (auto it = open.Checkpoints.rbegin(); it != open.Checkpoints.rend(); ++it) {
    if (it->Length() <= length) {
      digest = *it;
      break;
    }
  }
  std::vector<std::uint8_t> piece(kDigestCheckpointBytes);
  while (digest.Length() < length) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), length - digest.Length()));
    if (!output.ReadBack(digest.Length(), piece.data(), size)) return {};
    digest.Update(piece.data(), size);
  }
  return digest.Hex();
}

void TRecoveryRun::CloseOpenFile(TOpenFile& open) {
  // An interrupted file keeps every byte up to here, unless its reader has
  // seen bytes after its last complete record that cannot be a record of its
  // format: then it ends right after that record.
  if (open.Reader != nullptr && open.CutAt == 0) {
    const std::uint64_t last = open.Reader->LastPossibleEnd();
    if (last > 0 && last <= open.Bytes) {
      CutOpenFile(open, last);
      return;
    }
  }
  if (open.ZeroTail > 0) WriteZeroTail(open, open.ZeroTail);
  FlushPending(open);
  open.Reader.reset();
  const std::unique_ptr<TOutputFile> output = std::move(open.Output);
  TakeDigest(open, *output);
  // A failed close may lose what was written: it counts as a failed write.
  if (!output->Close()) {
    WriteFailed(open.Index, output->Error());
  }
}

void TRecoveryRun::CloseAllOpenFiles() {
  for (TOpenFile& open : m_Open) {
    if (open.Output) CloseOpenFile(open);
  }
  m_Open.clear();
}

void TRecoveryRun::WriteFailed(std::size_t index, std::error_code reason) {
  m_Fatal = true;
  const std::string& path = m_Files[index].Path;
  Log("Error: Cannot write to destination file: " + path + "!");
  const std::string problem = "cannot write to " + path + ": " + ReasonText(reason);
  NoteEndReason(problem);
  m_Observer.ShowProblem(problem);
}

template <typename F>
void TRecoveryRun::WindUpStep(F&& step) noexcept {
  try {
    step();
  } catch (const std::exception& error) {
    Failed(error.what());
  } catch (...) {
    Failed(nullptr);
  }
}

void TRecoveryRun::WindUp() noexcept {
  WindUpStep([this] { CloseAllOpenFiles(); });
  m_Open.clear();  // released whatever happened above
  WindUpStep([this] {
    if (m_Fatal) {
      m_LastEnd = TRunEnd::Fatal;
      Log("Recovery encountered an fatal error.");  // sic
    } else if (StopRequested) {
      m_LastEnd = TRunEnd::Cancelled;
      Log("Recovery cancelled.");
    } else {
      m_LastEnd = TRunEnd::Finished;
      Log("Recovery finished.");
    }
  });
  WindUpStep([this] { m_Observer.SetRunning(false); });
  WindUpStep([this] { m_Observer.ShowSector(0, 0); });
  m_Buffer.reset();
  m_BufferBytes = 0;
  Recovering = false;
  RecoveryDone = true;
  if (m_Fatal) {
    m_LastEnd = TRunEnd::Fatal;  // a step after the final line failed
  }
}

}  // namespace salvora
