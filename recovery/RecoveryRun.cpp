// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery run: set-up, chunk loop, per-sector step and wind-up.
#include "recovery/RecoveryRun.h"

#include <algorithm>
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

// The bar's value for `sector`: sector / total * 100, a half to the even neighbour.
[[nodiscard]] int Percent(std::uint64_t sector, std::uint64_t total) noexcept {
  return static_cast<int>(std::nearbyint(static_cast<double>(sector) / static_cast<double>(total) * 100.0));
}

}  // namespace

// Performs the wind-up however the run's body is left.
class TRecoveryRun::TWindUpGuard {
 public:
  explicit TWindUpGuard(TRecoveryRun& run) noexcept : m_Run(run) {}
  TWindUpGuard(const TWindUpGuard&) = delete;
  TWindUpGuard& operator=(const TWindUpGuard&) = delete;
  ~TWindUpGuard() { m_Run.WindUp(); }

 private:
  TRecoveryRun& m_Run;
};

TRecoveryRun::TRecoveryRun(TSectorSource& source, TDataStorage& catalogue, TSettings& settings,
                           TRunObserver& observer, TUserPrompts& prompts, TRunOptions options)
    : m_Source(source),
      m_Catalogue(catalogue),
      m_Settings(settings),
      m_Observer(observer),
      m_Prompts(prompts),
      m_Separator(std::move(options.FolderSeparator)),
      m_OwnOutput(options.Output == nullptr ? std::make_unique<TStdOutputSink>() : nullptr),
      m_Output(options.Output == nullptr ? *m_OwnOutput : *options.Output) {}

TRecoveryRun::~TRecoveryRun() = default;

void TRecoveryRun::StartRecovery() {
  // A failed query is not looked at: the record as it stands decides.
  static_cast<void>(m_Source.GetDriveGeometry(DriveGeometry));
  if (DriveGeometry.TotalSectors == 0) {
    m_LastEnd = TRunEnd::NotStarted;
    m_ReadErrors = 0;
    m_Collisions = 0;
    m_Files.clear();
    return;
  }
  m_BytesPerSector = DriveGeometry.BytesPerSector;
  m_TotalSectors = DriveGeometry.TotalSectors;
  m_Fatal = false;

  const TWindUpGuard windUp(*this);
  try {
    SetUp();
    ChunkLoop();
  } catch (const std::exception& error) {
    // A failure, not a success: end the run as fatal and say why.
    m_Fatal = true;
    Log(std::string("Error: ") + error.what());
  } catch (...) {
    m_Fatal = true;
    Log("Error: The recovery stopped on an unexpected failure.");
  }
}

void TRecoveryRun::SetUp() {
  std::string& folder = m_Settings.RecoveryTargetFolder;
  // An empty folder would send the output to the root of the current drive.
  const bool noFolder = folder.empty();
  if (!noFolder && !folder.ends_with(m_Separator)) {
    folder += m_Separator;
  }

  m_Observer.SetRunning(true);
  m_Observer.ShowReadErrors(0);
  m_Observer.ShowTotalSectors(m_TotalSectors);

  Recovering = true;
  StopRequested = false;
  FilesFound = 0;
  m_ReadErrors = 0;
  m_Collisions = 0;
  m_Files.clear();
  m_LastEnd = TRunEnd::NotStarted;

  m_Observer.StateChanged();
  m_Observer.ProcessPendingMessages();

  m_OpenFile.reset();
  m_PendingBytes = 0;
  m_Fatal = false;

  // Not checked: a folder that cannot be created shows as a failed file creation.
  if (!noFolder) {
    m_Output.CreateFolders(folder);
  }
  Log(std::string("Recovery started. Current disk ") + DriveLetter + ":\\");

  if (noFolder) {
    m_Prompts.Warn(kNoFolderWarning);
    StopRequested = true;
  } else if (m_Source.HoldsFolder(folder)) {
    // Refuse a destination on the drive being scanned.
    m_Prompts.Warn(kSameDriveWarning);
    StopRequested = true;
  }

  m_Matcher.Prepare(m_Catalogue);

  m_BufferBytes = std::max<std::size_t>(kReadBufferBytes, m_BytesPerSector);
  m_Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(m_BufferBytes);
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
  std::uint64_t sector = 0;  // <= m_TotalSectors
  while (sector < m_TotalSectors && !StopRequested && !m_Fatal) {
    std::uint32_t chunk = ChunkSectors(sector);
    // Once per chunk: a sector no request delivers is processed as zeros.
    std::memset(m_Buffer.get(), 0, static_cast<std::size_t>(chunk) * m_BytesPerSector);

    std::int64_t failures = 0;
    while (!m_Source.ReadSectors(sector, chunk, m_Buffer.get(), m_BufferBytes)) {
      chunk = 1;
      ++m_ReadErrors;
      ++failures;
      m_Observer.ProcessPendingMessages();
      m_Observer.ShowReadErrors(m_ReadErrors);
      if (failures > m_Settings.RecoveryRetryCount) {
        break;
      }
    }

    for (std::uint32_t k = 0; k < chunk; ++k) {
      ProcessSector(sector + k, static_cast<std::size_t>(k) * m_BytesPerSector);
    }
    FlushPending();  // the buffer is about to be read into again
    sector += chunk;
  }
}

void TRecoveryRun::ProcessSector(std::uint64_t sector, std::size_t offset) {
  m_Observer.ShowSector(sector, Percent(sector, m_TotalSectors));
  m_Observer.ProcessPendingMessages();

  if (const TFormat* format = m_Matcher.Detect(m_Buffer.get() + offset, m_BytesPerSector)) {
    if (m_OpenFile) {
      CloseOpenFile();
    }
    BeginFile(*format, sector);
  }
  // Consecutive sectors of the open file go out in one write at the next
  // start or at the end of the chunk.
  if (m_OpenFile) {
    if (m_PendingBytes == 0) {
      m_PendingBegin = offset;
    }
    m_PendingBytes += m_BytesPerSector;
  }
  m_Observer.ShowFilesFound(FilesFound);
}

void TRecoveryRun::BeginFile(const TFormat& format, std::uint64_t sector) {
  if (FilesFound < std::numeric_limits<std::int32_t>::max()) {
    ++FilesFound;
  }
  std::string name;
  std::string path;
  bool create = true;
  if (ChooseName(SafeNameParts(format.FilePrefix, format.FileExtension), name, path)) {
    // Only Yes overwrites: an existing file is never lost to a dismissed box.
    const std::string question = "File " + path + " already exists. Are you shure you want to overwrite it?";  // sic
    create = m_Prompts.ConfirmYesNo(question) == TAnswer::Yes;
  }

  TRecoveredFile& file = m_Files.emplace_back();
  file.Path = path;
  file.FormatTitle = format.Title;
  file.FirstSector = sector;
  if (create) {
    m_OpenFile = m_Output.Create(path);
    if (m_OpenFile) {
      file.Created = true;
      m_OpenIndex = m_Files.size() - 1;
    } else {
      m_Fatal = true;
      Log("Error: Cannot create destination file: " + path + ".");
    }
  }
  Log("Recovering file: " + name + "...");
}

bool TRecoveryRun::ChooseName(const TNameParts& parts, std::string& name, std::string& path) {
  const std::string& folder = m_Settings.RecoveryTargetFolder;
  for (;;) {
    name = OutputFileName(parts, static_cast<std::uint64_t>(FilesFound) + m_Collisions);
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

void TRecoveryRun::FlushPending() {
  if (!m_OpenFile || m_PendingBytes == 0) {
    return;
  }
  const std::size_t bytes = std::exchange(m_PendingBytes, 0);
  if (m_OpenFile->Write(m_Buffer.get() + m_PendingBegin, bytes)) {
    m_Files[m_OpenIndex].Length += bytes;
  } else {
    WriteFailed();
  }
}

void TRecoveryRun::CloseOpenFile() {
  FlushPending();
  const std::unique_ptr<TOutputFile> file = std::move(m_OpenFile);
  // A failed close may lose what was written: it counts as a failed write.
  if (!file->Close()) {
    WriteFailed();
  }
}

void TRecoveryRun::WriteFailed() {
  m_Fatal = true;
  Log("Error: Cannot write to destination file: " + m_Files[m_OpenIndex].Path + "!");
}

void TRecoveryRun::WindUp() {
  if (m_OpenFile) {
    CloseOpenFile();
  }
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
  m_Observer.SetRunning(false);
  m_Observer.ShowSector(0, 0);
  m_Buffer.reset();
  m_BufferBytes = 0;
  m_PendingBytes = 0;
  Recovering = false;
  RecoveryDone = true;
}

}  // namespace salvora
