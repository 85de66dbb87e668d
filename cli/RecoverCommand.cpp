// SPDX-License-Identifier: GPL-3.0-or-later
// `salvora-cli recover`: one recovery run from a drive, a disk image or a block device.
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Utils.h"
#include "cli/Commands.h"
#include "cli/ConsoleHost.h"
#include "cli/Terminal.h"
#include "media/FileUtils.h"
#include "media/IORoutines.h"
#include "recovery/BadSectorMap.h"
#include "recovery/DfxmlReport.h"
#include "recovery/OutputSink.h"
#include "recovery/RecoveryRun.h"
#include "recovery/RunPace.h"
#include "settings/SettingsRecord.h"

namespace salvora::cli {

namespace {

// The mapping of `letter`, or null.
TDriveMapping* MappingOf(std::vector<TDriveMapping>& mappings, char letter) {
  for (TDriveMapping& mapping : mappings) {
    if (mapping.Letter == letter) return &mapping;
  }
  return nullptr;
}

// The letter of the drive a run reads. A letter source ("E:") names it; a
// path source takes the letter a --drive gave the same file, else the letter
// the drive table gives the same device (as `drives` lists it), else it
// becomes a drive named by the user itself, at the first free letter from C:
// upward. '\0', with an error printed, when the drives cannot be installed or
// no letter is left.
char SourceLetter(const std::string& source, std::vector<TDriveMapping>& mappings, TInstalledDrives& drives) {
  if (const char letter = DriveLetterOfText(source); letter != '\0') return letter;
  std::error_code ec;
  for (const TDriveMapping& mapping : mappings) {
    if (mapping.Path == source || std::filesystem::equivalent(mapping.Path, source, ec)) return mapping.Letter;
  }
  if (!drives.Install(mappings)) return '\0';
  if (TDriveFacts* facts = DriveAccess()->Facts(); facts != nullptr) {
    const std::uint32_t letters = facts->LogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if ((letters & (std::uint32_t{1} << (letter - 'A'))) == 0) continue;
      const std::string location = facts->Location(letter);
      if (!location.empty() && std::filesystem::equivalent(location, source, ec)) return letter;
    }
  }
  const char letter = FirstFreeLetter(mappings);
  if (letter == '\0') {
    PrintError("no drive letter is left for " + source);
    return '\0';
  }
  TDriveMapping mapping;
  mapping.Letter = letter;
  mapping.Path = source;
  mappings.push_back(std::move(mapping));
  return letter;
}

// Installs the drives with the run's drive at `letter`, read with
// `sectorSize` bytes per sector when that is not 0. False, with an error
// printed, when a mapping cannot be honoured or there is no such drive.
bool InstallRunDrives(std::vector<TDriveMapping>& mappings, char letter, std::uint32_t sectorSize,
                      TInstalledDrives& drives) {
  if (TDriveMapping* mapping = MappingOf(mappings, letter); mapping != nullptr && sectorSize != 0) {
    mapping->SectorSize = sectorSize;
  }
  if (!drives.Install(mappings)) return false;
  TDriveFacts* facts = DriveAccess()->Facts();
  if (facts != nullptr && (facts->LogicalDrives() & (std::uint32_t{1} << (letter - 'A'))) == 0) {
    PrintError(std::string("there is no drive ") + letter + ": (see salvora-cli drives)");
    return false;
  }
  if (sectorSize == 0 || MappingOf(mappings, letter) != nullptr) return true;
  // A drive of the system's own: name its device at its letter to give it
  // the chosen sector size. The other drives keep their letters.
  const std::string location = facts != nullptr ? facts->Location(letter) : std::string();
  if (location.empty()) {
    PrintError(std::string("--sector-size cannot be chosen for drive ") + letter + ":");
    return false;
  }
  TDriveMapping mapping;
  mapping.Letter = letter;
  mapping.Path = location;
  mapping.SectorSize = sectorSize;
  mappings.push_back(std::move(mapping));
  return drives.Install(mappings);
}

// The source as the user knows it: the path, or the letter and its device.
std::string SourceName(const std::string& source, char letter) {
  if (DriveLetterOfText(source) == '\0') return source;
  TDriveFacts* facts = DriveAccess() != nullptr ? DriveAccess()->Facts() : nullptr;
  const std::string location = facts != nullptr ? facts->Location(letter) : std::string();
  return std::string(1, letter) + ":" + (location.empty() ? "" : " (" + location + ")");
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Sets the Search flags of this run from --types or --all; the catalogue file
// itself is never written. False, with an error printed, for an unknown name.
bool ChooseFormats(const TRecoverOptions& options, TDataStorage& storage) {
  if (options.All) {
    for (int i = 0; i < storage.Formats.Count(); ++i) storage.Formats[i].Search = true;
    return true;
  }
  if (options.Types.empty()) return true;
  std::set<std::string> wanted;
  std::string::size_type start = 0;
  while (start <= options.Types.size()) {
    const std::string::size_type comma = options.Types.find(',', start);
    std::string name = Trim(options.Types.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!name.empty() && name.front() == '.') name.erase(0, 1);
    if (!name.empty()) wanted.insert(Lower(name));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (wanted.empty()) {
    PrintError("--types names no format");
    return false;
  }
  std::set<std::string> matched;
  for (int i = 0; i < storage.Formats.Count(); ++i) {
    TFormat& format = storage.Formats[i];
    const std::string extension = Lower(format.FileExtension);
    const std::string title = Lower(format.Title);
    format.Search = wanted.count(extension) != 0 || wanted.count(title) != 0;
    if (format.Search) {
      matched.insert(extension);
      matched.insert(title);
    }
  }
  for (const std::string& name : wanted) {
    if (matched.count(name) == 0) {
      PrintError("--types: no format has the extension or title \"" + name +
                 "\" (see salvora-cli formats)");
      return false;
    }
  }
  return true;
}

const char* OutcomeName(TRunEnd end) {
  switch (end) {
    case TRunEnd::Finished:
      return "finished";
    case TRunEnd::Cancelled:
      return "cancelled";
    case TRunEnd::Fatal:
      return "fatal";
    case TRunEnd::Refused:
      return "refused";
    case TRunEnd::NotStarted:
      break;
  }
  return "not-started";
}

// The sectors a file was written from: a listed file's runs, or the one run
// of a carved file.
nlohmann::json RunsJson(const TRecoveredFile& file) {
  nlohmann::json runs = nlohmann::json::array();
  if (file.FromFileSystem) {
    for (const TFileRun& run : file.Runs) {
      if (run.Hole) {
        runs.push_back({{"hole", true}, {"sectors", run.Count}});  // zeros the file system keeps no sector for
      } else {
        runs.push_back({{"first_sector", run.First}, {"sectors", run.Count}});
      }
    }
  } else if (file.Sectors != 0) {
    runs.push_back({{"first_sector", file.FirstSector}, {"sectors", file.Sectors}});
  }
  return runs;
}

nlohmann::json Summary(const TRecoverOptions& options, const TRecoveryRun& run) {
  const std::string drive = std::string(1, run.DriveLetter) + ":";
  nlohmann::json files = nlohmann::json::array();
  for (const TRecoveredFile& file : run.Files()) {
    files.push_back({
        {"name", ToUtf8(std::filesystem::path(file.Path).filename().string())},
        {"path", ToUtf8(file.Path)},
        {"format", ToUtf8(file.FormatTitle)},
        {"first_sector", file.FirstSector},
        {"sectors", file.Sectors},
        {"length", file.Length},
        {"unreadable_sectors", file.UnreadableSectors},
        {"end_found", file.EndFound},
        {"overlaps", file.Overlaps},
        {"created", file.Created},
        {"source", file.FromFileSystem ? "file system" : "carve"},
        {"listed_path", ToUtf8(file.ListedPath)},
        {"runs", RunsJson(file)},
        {"resident", file.Resident},
        {"other", file.Other},
        {"sha256", file.Sha256},
    });
  }
  nlohmann::json notWritten = nlohmann::json::array();
  for (const TNotWrittenFile& file : run.NotWritten()) {
    notWritten.push_back({{"listed_path", ToUtf8(file.ListedPath)},
                          {"format", ToUtf8(file.FormatTitle)},
                          {"size", file.Size},
                          {"allocated", file.Allocated},
                          {"reason", NotWrittenReasonName(file.Reason)}});
  }
  nlohmann::json volumes = nlohmann::json::array();
  for (const TListedVolume& volume : run.Volumes()) {
    volumes.push_back({{"number", volume.Number},
                       {"label", ToUtf8(volume.Label)},
                       {"file_system", volume.FileSystem},
                       {"first_sector", volume.FirstSector},
                       {"sectors", volume.Sectors}});
  }
  nlohmann::json unreadable = nlohmann::json::array();
  for (const TSectorRange& range : run.UnreadableRanges()) {
    unreadable.push_back({{"first_sector", range.First}, {"sectors", range.Count}});
  }
  return {
      {"source", ToUtf8(options.Source)},
      {"drive", drive},
      {"destination", ToUtf8(options.Destination)},
      {"outcome", OutcomeName(run.LastEnd())},
      {"bytes_per_sector", run.DriveGeometry.BytesPerSector},
      {"total_sectors", run.DriveGeometry.TotalSectors},
      {"files_found", run.FilesFound},
      {"read_errors", run.ReadErrors()},
      {"sectors_walked", run.SectorsWalked()},
      {"seconds", std::round(run.LastRunSeconds() * 1000) / 1000},
      {"unreadable_sectors", unreadable},
      {"names_from_file_system", options.Names},
      {"volumes", volumes},
      {"files", files},
      {"not_written", notWritten},
  };
}

// A file the run writes after it ends (--json, --bad-sectors), tested before
// the run starts so that a long run does not end in a summary that cannot be
// written. A file that did not exist is created empty and removed again when
// the run never gets to write it.
class TReportFile {
 public:
  TReportFile(std::string option, std::string path) : m_Option(std::move(option)), m_Path(std::move(path)) {}
  TReportFile(const TReportFile&) = delete;
  TReportFile& operator=(const TReportFile&) = delete;
  ~TReportFile() {
    std::error_code ec;
    if (m_Created && !m_Written) std::filesystem::remove(m_Path, ec);
  }

  [[nodiscard]] bool Wanted() const noexcept { return !m_Path.empty(); }
  [[nodiscard]] bool ToStdout() const noexcept { return m_Path == "-"; }

  /// False, with an error printed, when the file cannot be written.
  [[nodiscard]] bool Check() {
    if (!Wanted() || ToStdout()) return true;
    std::error_code ec;
    const bool existed = std::filesystem::exists(m_Path, ec);
    errno = 0;
    std::FILE* file = std::fopen(m_Path.c_str(), "ab");  // opens for writing without changing it
    if (file == nullptr || std::fclose(file) != 0) {
      PrintError("cannot write " + m_Option + " " + m_Path + ": " + std::strerror(errno != 0 ? errno : EIO));
      return false;
    }
    m_Created = !existed;
    return true;
  }

  /// Writes `text` over the file, or to stdout; false, with an error printed, when it fails.
  [[nodiscard]] bool Write(const std::string& text) {
    m_Written = true;
    errno = 0;
    if (ToStdout()) {
      if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return true;
      PrintError("cannot write " + m_Option + " to stdout: " + std::strerror(errno != 0 ? errno : EIO));
      return false;
    }
    std::ofstream out(m_Path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      PrintError("cannot write " + m_Option + " " + m_Path + ": " + std::strerror(errno != 0 ? errno : EIO));
      return false;
    }
    return true;
  }

 private:
  std::string m_Option;
  std::string m_Path;
  bool m_Created = false;
  bool m_Written = false;
};

// "1 file" or "3 files".
std::string Count(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The end of the run in a few lines on stderr: what was found and written,
// where it is, how long it took, and every file holding unreadable sectors.
void PrintRunSummary(const TRecoveryRun& run, const TSettings& settings, double seconds, bool quiet) {
  std::uint64_t created = 0;
  std::uint64_t named = 0;
  std::uint64_t others = 0;
  std::uint64_t bytes = 0;
  std::vector<const TRecoveredFile*> damaged;
  for (const TRecoveredFile& file : run.Files()) {
    if (file.Created) ++created;
    if (file.Created && file.FromFileSystem) ++named;
    if (file.Created && file.Other) ++others;
    bytes += file.Length;
    if (file.UnreadableSectors != 0) damaged.push_back(&file);
  }
  if (!quiet) {
    const char* how = run.LastEnd() == TRunEnd::Finished    ? "finished"
                      : run.LastEnd() == TRunEnd::Cancelled ? "cancelled"
                                                            : "ended on an error";
    std::string text = "recovery " + std::string(how) + " in " + DurationText(seconds) + ": " +
                       Count(created, "file", "files") + " (" + DiskSizeText(static_cast<std::int64_t>(bytes), ",") +
                       " bytes) written to " + settings.RecoveryTargetFolder;
    if (settings.RecoveryUseFileSystem) {
      text += ": " + std::to_string(named) + " with their names from the file system, " +
              std::to_string(created - named) + " carved";
      if (others != 0) text += "; " + Count(others, "named file is", "named files are") + " of no format in the catalogue";
      if (!run.NotWritten().empty()) {
        text += "; " + Count(run.NotWritten().size(), "listed file was", "listed files were") +
                " not written (the summary's not_written says why)";
      }
    }
    PrintError(text);
  }
  std::uint64_t unreadable = 0;
  for (const TSectorRange& range : run.UnreadableRanges()) unreadable += range.Count;
  if (unreadable == 0) return;
  std::string text = Count(unreadable, "sector", "sectors") + " could not be read and " +
                     (unreadable == 1 ? "was" : "were") + " recovered as zeros";
  if (damaged.empty()) {
    text += "; no recovered file holds them";
  } else {
    text += "; " + Count(damaged.size(), "file holds", "files hold") + " them:";
    constexpr std::size_t kMaxNamed = 20;
    for (std::size_t i = 0; i < damaged.size() && i < kMaxNamed; ++i) {
      text += (i == 0 ? " " : ", ") + std::filesystem::path(damaged[i]->Path).filename().string() + " (" +
              Count(damaged[i]->UnreadableSectors, "sector", "sectors") + ")";
    }
    if (damaged.size() > kMaxNamed) text += " and " + std::to_string(damaged.size() - kMaxNamed) + " more";
  }
  PrintError("warning: " + text);
}

// The command line as one text, for the map file's comment.
std::string CommandLineText(const TRecoverOptions& options) {
  std::string text = "salvora-cli recover " + options.Source + " --dest " + options.Destination;
  if (options.All) text += " --all";
  if (!options.Types.empty()) text += " --types " + options.Types;
  if (options.Trim) text += " --trim";
  if (options.Names) text += " --names";
  if (!options.BadSectors.empty()) text += " --bad-sectors " + options.BadSectors;
  if (!options.Dfxml.empty()) text += " --dfxml " + options.Dfxml;
  return text;
}

}  // namespace

int RunRecover(const TRecoverOptions& options) {
  TDataStorage storage;
  const std::string cataloguePath = CataloguePath(options.Catalogue);
  if (!LoadCatalogue(cataloguePath, storage)) return kExitUsage;
  if (storage.Formats.Count() == 0) {
    PrintError("the catalogue " + cataloguePath + " holds no format");
    return kExitUsage;
  }
  if (!ChooseFormats(options, storage)) return kExitUsage;
  bool anySearched = false;
  for (int i = 0; i < storage.Formats.Count(); ++i) anySearched = anySearched || storage.Formats[i].Search;
  if (!anySearched) {
    PrintError("no format of the catalogue " + cataloguePath + " is searched: choose some with --types or --all");
    return kExitUsage;
  }

  std::unique_ptr<TFileSystemReader> fileSystem;
  if (options.Names) {
    fileSystem = NewFileSystemReader();
    if (fileSystem == nullptr) {
      PrintError("--names: this build has no file-system pass (it reads file systems on Linux only); recover "
                 "without --names to carve every file");
      return kExitUsage;
    }
  }

  std::error_code ec;
  if (std::filesystem::exists(options.Destination, ec) && !std::filesystem::is_directory(options.Destination, ec)) {
    PrintError("the destination " + options.Destination + " is not a folder");
    return kExitUsage;
  }
  TReportFile json("the summary", options.Json);
  TReportFile badSectors("the bad-sector map", options.BadSectors);
  TReportFile dfxml("the DFXML report", options.Dfxml);
  if (!json.Check() || !badSectors.Check() || !dfxml.Check()) return kExitUsage;

  std::vector<TDriveMapping> mappings;
  if (!ParseDriveOptions(options.Drives, mappings)) return kExitUsage;
  TInstalledDrives drives;
  const char letter = SourceLetter(options.Source, mappings, drives);
  if (letter == '\0') return kExitUsage;
  if (!InstallRunDrives(mappings, letter, options.SectorSize, drives)) return kExitUsage;

  TDriveSectorSource source(DriveNumberOf(letter));
  TDriveGeometry geometry;
  if (!source.GetDriveGeometry(geometry)) {
    const int error = source.LastErrorCode();
    std::string text = "cannot open " + SourceName(options.Source, letter) + ": " + SystemErrorText(error);
    if (IsAccessDeniedError(error)) {
      text += " (run salvora-cli with administrator rights, for example with sudo, or make an image of the "
              "device first and recover from the image)";
    }
    PrintError(text);
    return kExitUsage;
  }

  std::unique_ptr<TSimulatedBadSectors> simulated;
  if (!options.SimulateBadSectors.empty()) {
    std::ifstream in(options.SimulateBadSectors, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      simulated = std::make_unique<TSimulatedBadSectors>(source, text);
    } catch (const std::invalid_argument& error) {
      PrintError("--simulate-bad-sectors " + options.SimulateBadSectors + ": " + error.what());
      return kExitUsage;
    }
  }
  TSectorSource& runSource = simulated ? static_cast<TSectorSource&>(*simulated) : source;

  TSettings settings;
  settings.RecoveryTargetFolder = options.Destination;
  settings.RecoverySectorsToRead = options.SectorsPerRead;
  settings.RecoveryRetryCount = options.Retries;
  settings.RecoveryTrimFiles = options.Trim;
  settings.RecoveryUseFileSystem = options.Names;

  // With the summary on stdout, the log moves to stderr so stdout stays JSON.
  std::FILE* log = options.Quiet ? nullptr : (json.ToStdout() ? stderr : stdout);
  const bool progress = StderrIsTerminal();
  TConsoleHost host(log, progress, options.Overwrite);
  TRunOptions runOptions;
  runOptions.FolderSeparator = FolderSeparator();
  runOptions.FileSystem = fileSystem.get();
  runOptions.TakeDigests = dfxml.Wanted();
  const std::unique_ptr<TOutputSink> output = NewPlatformOutputSink();
  TRecoveryRun run(runSource, storage, settings, *output, host, host, runOptions);
  run.DriveLetter = letter;
  host.Attach(run);

  InstallStopHandlers();
  IgnoreBrokenPipe();
  const auto started = std::chrono::system_clock::now();
  static_cast<void>(run.StartRecovery());

  if (run.LastEnd() == TRunEnd::NotStarted) {
    PrintError(SourceName(options.Source, letter) + " holds no sector of " +
               std::to_string(run.DriveGeometry.BytesPerSector) + " bytes");
    return kExitUsage;
  }
  // A destination where no file can be created: the run said why and read nothing.
  if (run.LastEnd() == TRunEnd::Refused) return kExitUsage;
  const bool refused = run.LastEnd() == TRunEnd::Cancelled && StopSignal() == 0 && host.Warned();
  bool reportsWritten = true;
  if (json.Wanted()) reportsWritten = json.Write(Summary(options, run).dump(2) + "\n") && reportsWritten;
  if (dfxml.Wanted()) {
    TDfxmlSource report;
    report.Version = ProductVersion.empty() ? std::string() : ProductVersion + " (build " + BuildNumber + ")";
    report.CommandLine = CommandLineText(options);
    report.StartTime = std::chrono::duration_cast<std::chrono::seconds>(started.time_since_epoch()).count();
    report.ImageFilename = ToUtf8(options.Source);
    reportsWritten = dfxml.Write(DfxmlReport(run, report)) && reportsWritten;
  }
  if (badSectors.Wanted()) {
    reportsWritten = badSectors.Write(BadSectorMapText(run.DriveGeometry.BytesPerSector,
                                                       run.DriveGeometry.TotalSectors, run.SectorsWalked(),
                                                       run.UnreadableRanges(), "salvora-cli",
                                                       CommandLineText(options))) &&
                     reportsWritten;
  }
  if (!refused) PrintRunSummary(run, settings, run.LastRunSeconds(), options.Quiet);
  if (host.LogError()) {
    PrintError("the recovery log could not be written: " + host.LogError().message());
  }

  switch (run.LastEnd()) {
    case TRunEnd::Fatal:
      return kExitFatal;
    case TRunEnd::Cancelled:
      // A refused destination is the caller's mistake, not an interruption.
      return refused ? kExitUsage : kExitCancelled;
    case TRunEnd::Refused:
      return kExitUsage;
    case TRunEnd::Finished:
    case TRunEnd::NotStarted:
      break;
  }
  return reportsWritten && !host.LogError() ? kExitFinished : kExitFatal;
}

}  // namespace salvora::cli
