// SPDX-License-Identifier: GPL-3.0-or-later
// `salvora-cli recover`: one recovery run from a drive, a disk image or a block device.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/ConsoleHost.h"
#include "cli/Terminal.h"
#include "media/FileUtils.h"
#include "media/IORoutines.h"
#include "recovery/RecoveryRun.h"
#include "settings/Settings.h"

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
// path source takes the letter a --drive gave the same file, else it becomes
// a drive named by the user itself, at the first free letter from C: upward.
// '\0', with an error printed, when no letter is left.
char SourceLetter(const std::string& source, std::vector<TDriveMapping>& mappings) {
  if (const char letter = DriveLetterOfText(source); letter != '\0') return letter;
  for (const TDriveMapping& mapping : mappings) {
    std::error_code ec;
    if (mapping.Path == source || std::filesystem::equivalent(mapping.Path, source, ec)) return mapping.Letter;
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
    case TRunEnd::NotStarted:
      break;
  }
  return "not-started";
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
        {"length", file.Length},
        {"created", file.Created},
    });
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
      {"files", files},
  };
}

bool WriteSummary(const std::string& target, const nlohmann::json& summary) {
  const std::string text = summary.dump(2) + "\n";
  if (target == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0;
  }
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    PrintError("cannot write the summary " + target + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int RunRecover(const TRecoverOptions& options) {
  TDataStorage storage;
  if (!LoadCatalogue(CataloguePath(options.Catalogue), storage)) return kExitUsage;
  if (!ChooseFormats(options, storage)) return kExitUsage;

  std::error_code ec;
  if (std::filesystem::exists(options.Destination, ec) && !std::filesystem::is_directory(options.Destination, ec)) {
    PrintError("the destination " + options.Destination + " is not a folder");
    return kExitUsage;
  }

  std::vector<TDriveMapping> mappings;
  if (!ParseDriveOptions(options.Drives, mappings)) return kExitUsage;
  const char letter = SourceLetter(options.Source, mappings);
  if (letter == '\0') return kExitUsage;
  TInstalledDrives drives;
  if (!InstallRunDrives(mappings, letter, options.SectorSize, drives)) return kExitUsage;

  TDriveSectorSource source(DriveNumberOf(letter));
  TDriveGeometry geometry;
  if (!source.GetDriveGeometry(geometry)) {
    PrintError("cannot open " + SourceName(options.Source, letter) + ": " + std::strerror(source.LastErrorCode()));
    return kExitUsage;
  }

  TSettings settings;
  settings.RecoveryTargetFolder = options.Destination;
  settings.RecoverySectorsToRead = options.SectorsPerRead;
  settings.RecoveryRetryCount = options.Retries;

  // With the summary on stdout, the log moves to stderr so stdout stays JSON.
  std::FILE* log = options.Quiet ? nullptr : (options.Json == "-" ? stderr : stdout);
  const bool progress = StderrIsTerminal();
  TConsoleHost host(log, progress, options.Overwrite);
  TRunOptions runOptions;
  runOptions.FolderSeparator = FolderSeparator();
  TRecoveryRun run(source, storage, settings, host, host, runOptions);
  run.DriveLetter = letter;
  host.Attach(run);

  InstallStopHandlers();
  run.StartRecovery();

  if (run.LastEnd() == TRunEnd::NotStarted) {
    PrintError(SourceName(options.Source, letter) + " holds no whole sector of " +
               std::to_string(run.DriveGeometry.BytesPerSector) + " bytes");
    return kExitUsage;
  }
  const bool summaryWritten = options.Json.empty() || WriteSummary(options.Json, Summary(options, run));

  switch (run.LastEnd()) {
    case TRunEnd::Fatal:
      return kExitFatal;
    case TRunEnd::Cancelled:
      // A refused destination is the caller's mistake, not an interruption.
      if (StopSignal() == 0 && host.Warned()) return kExitUsage;
      return kExitCancelled;
    case TRunEnd::Finished:
    case TRunEnd::NotStarted:
      break;
  }
  return summaryWritten ? kExitFinished : kExitFatal;
}

}  // namespace salvora::cli
