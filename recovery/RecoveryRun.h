// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery run: walk every sector of a drive and carve numbered files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/FileDetection.h"
#include "listing/FileListing.h"
#include "media/SectorSource.h"
#include "recovery/EndRules.h"
#include "recovery/OutputNames.h"
#include "recovery/OutputSink.h"
#include "recovery/Sha256.h"
#include "settings/SettingsRecord.h"

namespace salvora {

/// What the user sees of a run. The run calls these on its own thread, several
/// of them for every sector, so they must be cheap: a host may throttle
/// repainting and message processing by time as long as what it draws is
/// current and Stop still reaches the run. They should not throw; an exception
/// from them inside the run ends it as a fatal error.
class TRunObserver {
 public:
  virtual ~TRunObserver() = default;
  /// One line added at the end of the recovery log.
  virtual void AddLogLine(const std::string& line) = 0;
  /// Running: Start disabled, Stop enabled, status "Busy", animation shown.
  /// Idle: Start enabled, Stop disabled, status "Idle", animation hidden.
  virtual void SetRunning(bool running) = 0;
  /// The navigation rule is to be re-evaluated: called once during set-up,
  /// after Recovering was set. After StartRecovery() returns the caller
  /// re-evaluates it itself.
  virtual void StateChanged() = 0;
  virtual void ShowTotalSectors(std::uint64_t total) = 0;
  virtual void ShowReadErrors(std::uint64_t count) = 0;
  /// After every sector.
  virtual void ShowFilesFound(std::int32_t count) = 0;
  /// The sector being worked on and the bar's percentage (0..100), before
  /// every sector; (0, 0) at wind-up.
  virtual void ShowSector(std::uint64_t sector, int percent) = 0;
  /// The run's message-pump point: before every sector (right after
  /// ShowSector), after every failed read and once during set-up. Stop reaches
  /// the run from here by setting TRecoveryRun::StopRequested.
  virtual void ProcessPendingMessages() = 0;
  /// A problem the user must know of that is no line of the recovery log and
  /// does not stop the run by itself: a malformed catalogue entry that hides
  /// formats (before the first sector is read), or the system's reason why an
  /// output file could not be created or written ("... : No space left on
  /// device"), next to the log's own error line. One sentence, no line break.
  virtual void ShowProblem(const std::string& text) = 0;
  /// While the file systems are read, before the first sector is walked: the
  /// files listed so far, where the time left is shown otherwise. Called
  /// every 100 ms or so, each time right after ProcessPendingMessages().
  virtual void ShowFilesListed(std::uint64_t files) { static_cast<void>(files); }
};

/// How the user closed a confirmation box.
enum class TAnswer { Yes, No, Dismissed };

/// Questions and warnings a run must put to the user.
class TUserPrompts {
 public:
  virtual ~TUserPrompts() = default;
  /// A warning box with an OK button; returns when it is closed.
  virtual void Warn(const std::string& text) = 0;
  /// A confirmation box with Yes and No buttons.
  virtual TAnswer ConfirmYesNo(const std::string& text) = 0;
};

/// How a run ended.
enum class TRunEnd {
  NotStarted,  // the drive holds no sectors: nothing happened
  Finished,    // every sector walked
  Cancelled,   // Stop, or the run refused its destination folder
  Fatal,       // an output file could not be created or written, or the run failed
  Refused,     // no file can be created in the destination folder: nothing was read,
               // nothing shown but the warning (RefusalReason() says why)
};

/// Why a file a file system lists was not written by the file-system pass.
enum class TNotWrittenReason {
  Unticked,   // its format is not searched
  Refuted,    // deleted, and its runs are not its data: an allocated file owns one of
              // its sectors, or its format's structure breaks before its listed size
  Taken,      // its sectors went to a file written before it
  OffMedium,  // its bytes cannot be placed on the medium (runs past its end, none left)
  Failed,     // its folder or file could not be created (ShowProblem said why)
};

/// The name of `reason` in reports: "unticked", "refuted", "taken", "off_medium", "failed".
[[nodiscard]] const char* NotWrittenReasonName(TNotWrittenReason reason) noexcept;

/// A listed file the file-system pass did not write. Its sectors are the carve's.
struct TNotWrittenFile {
  std::string ListedPath;      // as a written file's would be: volume folder and cleaned parts
  std::string FormatTitle;     // the format its first sector starts, or its extension's; empty when none
  std::uint64_t Size = 0;
  bool Allocated = true;
  TNotWrittenReason Reason = TNotWrittenReason::Unticked;
};

/// One file a run began, whether or not it could be created.
struct TRecoveredFile {
  std::string Path;            // full path
  std::string FormatTitle;     // the detected format
  std::uint64_t FirstSector = 0;
  std::uint64_t Sectors = 0;   // sectors of the drive that belong to it
  std::uint64_t Length = 0;    // bytes the system took; short of Sectors after a failed write
  std::uint64_t UnreadableSectors = 0;  // of its sectors, those no read delivered: zeros in the file
  bool Created = false;        // false: declined overwrite or failed creation
  bool EndFound = false;       // cut where its format's structure ends (RecoveryTrimFiles)
  /// Some of its sectors are another carved file's too: it began inside a file
  /// whose structure declares more bytes than lay before it (a fragmented
  /// disk), or another began inside it (RecoveryTrimFiles).
  bool Overlaps = false;
  /// True: a file a file system lists, written from Runs at its listed size
  /// under ListedPath (below the destination folder, its parts joined by the
  /// folder separator). False: carved, Sectors from FirstSector on.
  bool FromFileSystem = false;
  std::string ListedPath;
  std::vector<TFileRun> Runs;  // of a listed file: the sectors it was written from, in file order
  bool Resident = false;       // a listed file written from its file system's record, not from sectors
  std::size_t Volume = 0;      // of a listed file: its volume, an index into Volumes()
  bool Allocated = true;       // of a listed file: false when the file system lists it deleted
  std::int64_t ModifiedTime = 0;  // of a listed file: as its file system keeps it; 0 unknown
  /// A listed file whose bytes no format of the catalogue recognises, written
  /// because names are on (FormatTitle is empty).
  bool Other = false;
  /// SHA-256 of the bytes written, as 64 lower-case hex digits; empty when the
  /// file was not created or the run took no digests (TRunOptions::TakeDigests).
  std::string Sha256;
};

/// Choices the host makes for a run.
struct TRunOptions {
  /// Appended to RecoveryTargetFolder when it does not end in it: "/" on
  /// POSIX, "\\" on Windows. Output paths are the folder and the file name.
  std::string FolderSeparator = "/";
  /// Reads the medium's file systems for the pass before the carve
  /// (RecoveryUseFileSystem); null when this build has none.
  TFileSystemReader* FileSystem = nullptr;
  /// Takes the SHA-256 of every file as it is written (TRecoveredFile::Sha256),
  /// for a report that gives them; it costs time on every byte written.
  bool TakeDigests = false;
};

/// The read buffer's size: whole sectors that fit in it make a chunk.
inline constexpr std::size_t kReadBufferBytes = 0xA00001;  // 10 MiB + 1
/// The most sectors one read request asks for.
inline constexpr std::uint32_t kMaxSectorsPerRead = 65535;
/// Collisions met before a taken name goes to the overwrite question.
inline constexpr std::uint64_t kMaxNameCollisions = 100000;

/// One recovery run over one source, with the state the wizard shares.
///
/// The run reaches the world only through its constructor's arguments, which
/// must all outlive it. It may be started again; each start begins its counters
/// afresh, and the observer's log keeps the lines of every run.
class TRecoveryRun {
 public:
  TRecoveryRun(TSectorSource& source, TDataStorage& catalogue, TSettings& settings, TOutputSink& output,
               TRunObserver& observer, TUserPrompts& prompts, TRunOptions options = {});
  TRecoveryRun(const TRecoveryRun&) = delete;
  TRecoveryRun& operator=(const TRecoveryRun&) = delete;
  ~TRecoveryRun();

  char DriveLetter = 'C';       // shown in the start line
  TDriveGeometry DriveGeometry; // refreshed at the start of every run

  bool Recovering = false;
  bool StopRequested = false;   // may be set from ProcessPendingMessages()
  bool RecoveryDone = false;
  /// Files created so far: a start whose file could not be created, or whose
  /// overwrite was declined, is not counted. Stops growing at its largest value.
  std::int32_t FilesFound = 0;

  /// Performs one whole run and returns when it has ended: true. Before
  /// anything is shown, a destination folder off the drive being scanned is
  /// made ready (PrepareDestination()); when no file can be created in it the
  /// run warns with the system's reason and ends Refused. The catalogue is
  /// prepared (sorted by Order) in every run that reaches the same-drive
  /// test. Nothing escapes: a failure anywhere, wind-up included, ends the
  /// run as Fatal. False, doing nothing, while a run is going on (a
  /// call from inside the run's own message processing).
  bool StartRecovery() noexcept;

  // What the last run did, for summaries. A run on a drive of no sectors
  // leaves NotStarted, no files and no errors.
  [[nodiscard]] TRunEnd LastEnd() const noexcept { return m_LastEnd; }
  /// Why the last run ended Fatal (the first failure: "cannot create PATH:
  /// REASON", "cannot write to PATH: REASON", or what stopped the run) or
  /// Refused ("cannot create a file in FOLDER: REASON"); empty otherwise.
  [[nodiscard]] const std::string& EndReason() const noexcept { return m_EndReason; }
  /// Seconds the last StartRecovery() took, its set-up and wind-up included;
  /// 0 when it found no sector to read.
  [[nodiscard]] double LastRunSeconds() const noexcept { return m_LastRunSeconds; }
  [[nodiscard]] std::uint64_t ReadErrors() const noexcept { return m_ReadErrors; }
  [[nodiscard]] std::uint64_t Collisions() const noexcept { return m_Collisions; }
  [[nodiscard]] const std::vector<TRecoveredFile>& Files() const noexcept { return m_Files; }
  /// The sectors no read request delivered, ascending, adjacent ones joined;
  /// each was processed as zeros.
  [[nodiscard]] const std::vector<TSectorRange>& UnreadableRanges() const noexcept { return m_Unreadable; }
  /// Sectors 0 to SectorsWalked() - 1 were processed; the rest were not
  /// reached (Stop, a fatal error). TotalSectors when the run finished.
  [[nodiscard]] std::uint64_t SectorsWalked() const noexcept { return m_NextSector; }
  /// The file systems the last run's file-system pass read; empty when it
  /// made none or found none.
  [[nodiscard]] const std::vector<TListedVolume>& Volumes() const noexcept { return m_Volumes; }
  /// The folder the files go to, ending in the folder separator, as the last run took it.
  [[nodiscard]] const std::string& DestinationFolder() const noexcept { return m_Settings.RecoveryTargetFolder; }
  /// The listed files the last run's file-system pass did not write, with why.
  [[nodiscard]] const std::vector<TNotWrittenFile>& NotWritten() const noexcept { return m_NotWritten; }

 private:
  [[nodiscard]] bool DestinationReady();
  // Clears what the last run did, for summaries, and sets how this one stands.
  void ForgetLastRun(TRunEnd end) noexcept;
  void SetUp();
  void ChunkLoop();
  // The pass before the carve: every file a file system lists is written
  // from its runs under its own path, unless its format is not searched or
  // its runs are shown not to be its data, and its sectors are taken from
  // the carve.
  void FileSystemPass();
  class TListingSource;
  friend class TListingSource;
  class TListingWatch;
  friend class TListingWatch;
  // Where a listed file goes: its folder (absolute and below the destination) and its cleaned name.
  struct TListedTarget {
    std::string Folder;
    std::string Relative;
    std::string Leaf;
    bool FirstUnreadable = false;  // the first sector, read already, could not be read
    bool ByContent = false;        // the format is the one its first sector starts
  };
  enum class TListedOutcome { Written, Refuted, Failed };
  // Writes a listed file from `runs` (or its record's data), checking a
  // deleted one against its format as it goes; `firstSector`, when not null,
  // holds its first sector, read already. Written also when the run became
  // fatal on the way.
  [[nodiscard]] TListedOutcome WriteListedFile(const TListedFile& file, const std::vector<TFileRun>& runs,
                                               const TFormat* format, const TListedTarget& target,
                                               const std::uint8_t* firstSector);
  // Reads `count` sectors from `first` into `dest`, sector by sector with
  // retries where the whole request fails, around sectors known to be
  // unreadable; each unreadable sector is zeros, counted and noted (and added
  // to `unreadable` when given). Returns how many were unreadable.
  std::uint32_t ReadForPass(std::uint64_t first, std::uint32_t count, std::uint8_t* dest, std::size_t destBytes,
                            std::vector<std::uint64_t>* unreadable);
  // One sector with the run's retries; false, with zeros in `dest`, when no read delivered it.
  bool ReadOneSector(std::uint64_t sector, std::uint8_t* dest, std::size_t room);
  // The listing's reads: always delivered, unreadable sectors as zeros.
  bool ReadForListing(std::uint64_t first, std::uint32_t count, std::uint8_t* dest, std::size_t destBytes);
  // Keeps sectors the pass read but wrote to no file, for the carve (up to a bound).
  void KeepForCarve(std::uint64_t first, const std::uint8_t* bytes, std::uint64_t count);
  [[nodiscard]] bool Taken(std::uint64_t sector) noexcept;
  [[nodiscard]] bool KnownUnreadable(std::uint64_t sector) const noexcept;
  // Processes the sectors from m_NextSector on that the pass dealt with
  // already (a listed file's, kept ones, known unreadable ones) without
  // reading them; false when the next sector is none of these, with `unknown`
  // set to how many sectors from it are none of them.
  bool ProcessKnownSectors(std::uint64_t& unknown);
  void WindUp() noexcept;
  // Runs `step` of wind-up; a failure in it makes the run fatal and is logged.
  template <typename F>
  void WindUpStep(F&& step) noexcept;
  void Failed(const char* what) noexcept;
  [[nodiscard]] std::uint32_t ChunkSectors(std::uint64_t next) const noexcept;
  void ProcessSector(std::uint64_t sector, std::size_t offset, bool unreadable);
  // The bar's value for `sector`. The division is dear beside the rest of a
  // sector's work: the value is kept with the sectors [m_PercentFrom,
  // m_PercentUntil) it holds for, and found again when a sector leaves them.
  [[nodiscard]] int PercentOf(std::uint64_t sector) noexcept {
    if (sector < m_PercentFrom || sector >= m_PercentUntil) FindPercent(sector);
    return m_Percent;
  }
  void FindPercent(std::uint64_t sector) noexcept;
  int m_Percent = 0;
  std::uint64_t m_PercentFrom = 0;
  std::uint64_t m_PercentUntil = 0;
  void SetUpEndReaders();
  // A carved file being written. In trim mode several may be open at once:
  // a start inside a file whose structure declares more bytes than have come
  // begins a file of its own, and the two overlap.
  struct TOpenFile {
    std::unique_ptr<TOutputFile> Output;
    std::size_t Index = 0;               // into m_Files
    const TFormat* Format = nullptr;
    std::unique_ptr<TEndReader> Reader;  // following it; null: none, or not its structure
    std::uint64_t Bytes = 0;             // bytes of the drive given to it
    std::uint64_t CutAt = 0;             // its known length; 0 while unknown
    // Its sectors of the current chunk wait at m_Buffer[PendingBegin, PendingBegin + PendingBytes).
    std::size_t PendingBegin = 0;
    std::size_t PendingBytes = 0;
    // Zero sectors given to it after those, not written yet (only while its
    // reader has not decided where it ends).
    std::uint64_t ZeroTail = 0;
    // Its digest, of its bytes written so far, and what it was every
    // kDigestCheckpointBytes while a cut could still come.
    TSha256 Hash;
    std::vector<TSha256> Checkpoints;
  };
  // Gives the sector at m_Buffer[offset] to the open file `open`; false when
  // the file ended with it (cut where its format ends) and was closed.
  [[nodiscard]] bool AddSector(TOpenFile& open, std::size_t offset, bool unreadable);
  // Ends `open` at `length` bytes (what lies beyond is not kept) and closes it.
  void CutOpenFile(TOpenFile& open, std::uint64_t length);
  // Whether a reader following an open file knows a start in `sector`, the
  // next one, to be part of its file.
  [[nodiscard]] bool StartIsKnownToOpenFile(std::span<const std::uint8_t> sector) const;
  // Whether `open` goes on through the next sector, `sector`, where another
  // file begins: its reader verified a structure that extends past it, or it
  // knows its end to lie ahead.
  [[nodiscard]] static bool GoesOnThrough(const TOpenFile& open, std::span<const std::uint8_t> sector);
  // Closes every open file that does not go on through `sector`, where a new
  // file begins, and the oldest beyond kMaxOpenFiles - 1 of those that do.
  void CloseOpenFilesAt(std::span<const std::uint8_t> sector);
  void BeginFile(const TFormat& format, std::uint64_t sector);
  [[nodiscard]] bool ChooseName(const TNameParts& parts, std::string& name, std::string& path);
  void NoteUnreadable(std::uint64_t sector);
  void FlushPending(TOpenFile& open);
  // Writes `bytes` of the zeros held back for `open` (and forgets the rest).
  void WriteZeroTail(TOpenFile& open, std::uint64_t bytes);
  void FlushAllPending();
  void CloseOpenFile(TOpenFile& open);
  void CloseAllOpenFiles();
  // Drops the closed files (Output null) from m_Open.
  void ForgetClosedFiles();
  void WriteFailed(std::size_t index, std::error_code reason);
  void Log(const std::string& line) { m_Observer.AddLogLine(line); }
  void NoteEndReason(const std::string& reason);

  TSectorSource& m_Source;
  TDataStorage& m_Catalogue;
  TSettings& m_Settings;
  TRunObserver& m_Observer;
  TUserPrompts& m_Prompts;
  std::string m_Separator;
  TOutputSink& m_Output;
  TFileMatcher m_Matcher;

  // Geometry as it stood after the query; the buffer and chunks are sized by it.
  std::uint32_t m_BytesPerSector = 0;
  std::uint64_t m_TotalSectors = 0;
  // The read buffer starts on a page: the system copies sectors into an
  // aligned buffer several times faster than into one that is not.
  static constexpr std::size_t kBufferAlignment = 4096;
  struct TAlignedDelete {
    void operator()(std::uint8_t* bytes) const noexcept {
      ::operator delete[](bytes, std::align_val_t{kBufferAlignment});
    }
  };
  std::unique_ptr<std::uint8_t[], TAlignedDelete> m_Buffer;  // m_BufferBytes, only during a run
  std::size_t m_BufferBytes = 0;
  bool m_Fatal = false;                      // once set, stays set until the run ends
  bool m_SameDrive = false;                  // the destination lies on the drive being scanned
  std::uint64_t m_Starts = 0;                // detected starts of this run: numbers the files
  bool m_Active = false;                     // inside StartRecovery()
  std::uint64_t m_NextSector = 0;            // the first sector not yet processed

  // The open carved files, in the order they began.
  std::vector<TOpenFile> m_Open;
  static constexpr std::size_t kMaxOpenFiles = 16;

  // Files cut where their format ends (RecoveryTrimFiles): the searched
  // formats whose end rule is known; each carved file gets a reader of its own.
  bool m_Trim = false;
  std::vector<const TFormat*> m_Trimmed;
  [[nodiscard]] std::unique_ptr<TEndReader> EndReaderFor(const TFormat& format) const;

  // The file-system pass: the sectors of the files it wrote, ascending and
  // joined, and the carve's place in them.
  TFileSystemReader* m_FileSystem = nullptr;
  bool m_TakeDigests = false;
  std::vector<TListedVolume> m_Volumes;
  std::vector<TSectorRange> m_Taken;
  std::size_t m_TakenIndex = 0;
  std::vector<TNotWrittenFile> m_NotWritten;
  // Sectors the pass read for a file it did not write, each by its number,
  // taken by the carve instead of reading them again.
  std::map<std::uint64_t, std::vector<std::uint8_t>> m_PreRead;
  std::size_t m_PreReadBytes = 0;
  static constexpr std::uint64_t kDigestCheckpointBytes = 1u << 20;
  void TakeDigest(TOpenFile& open, TOutputFile& output);
  // The digest of the first `length` bytes of `open`'s file, `output`, read
  // again from the last checkpoint not past them; empty when they cannot be read.
  [[nodiscard]] static std::string DigestOfOutput(const TOpenFile& open, TOutputFile& output, std::uint64_t length);

  TRunEnd m_LastEnd = TRunEnd::NotStarted;
  std::string m_EndReason;
  double m_LastRunSeconds = 0;
  std::uint64_t m_ReadErrors = 0;
  std::uint64_t m_Collisions = 0;            // run-wide, never reset within a run
  std::vector<TRecoveredFile> m_Files;
  std::vector<TSectorRange> m_Unreadable;
};

}  // namespace salvora
