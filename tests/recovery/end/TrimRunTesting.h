// SPDX-License-Identifier: GPL-3.0-or-later
// A recovery run with the shipped catalogue over a medium laid out by a test:
// what the end readers' answers make of the files written.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "recovery/OutputSink.h"
#include "recovery/RecoveryRun.h"
#include "settings/SettingsRecord.h"
#include "tests/fakes/ImageSectorSource.h"
#include "tests/fakes/MemoryOutputSink.h"
#include "tests/fakes/RecordingObserver.h"
#include "tests/fakes/ScriptedPrompts.h"
#include "tests/TestPaths.h"

namespace salvora::test {

constexpr std::size_t kRunSector = 512;

/// A medium of 512-byte sectors, zeros unless a test puts bytes there.
struct TMedium {
  std::vector<std::uint8_t> Bytes;

  /// Puts `bytes` at the start of `sector`, growing the medium to whole sectors.
  void Put(std::size_t sector, const std::vector<std::uint8_t>& bytes) {
    const std::size_t at = sector * kRunSector;
    const std::size_t end = (at + bytes.size() + kRunSector - 1) / kRunSector * kRunSector;
    if (Bytes.size() < end) Bytes.resize(end, 0);
    std::copy(bytes.begin(), bytes.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  /// Adds zero sectors up to `sectors` in all.
  void Extend(std::size_t sectors) {
    if (Bytes.size() < sectors * kRunSector) Bytes.resize(sectors * kRunSector, 0);
  }
};

/// A file the run wrote.
struct TRecovered {
  std::uint64_t FirstSector = 0;
  std::string Title;  // its format
  std::string Name;   // without its folder
  std::vector<std::uint8_t> Bytes;
  bool EndFound = false;
};

/// The shipped catalogue with every format searched.
inline TDataStorage ShippedCatalogue() {
  TDataStorage catalogue;
  catalogue.LoadFromIni(std::string(SALVORA_SOURCE_DIR) + "/data/Salvora.ini");
  EXPECT_FALSE(catalogue.Formats.Empty()) << "the shipped catalogue";
  for (int i = 0; i < catalogue.Formats.Count(); ++i) catalogue.Formats[i].Search = true;
  return catalogue;
}

/// Runs recovery over `image` (512-byte sectors, a last one cut short read
/// as zeros) with `catalogue`, in trim mode or not, `chunk` sectors a read;
/// the files written, in the order they began. What went wrong with the run
/// itself (it did not finish, it showed a problem, a file was not created)
/// is added to `problem`.
inline std::vector<TRecovered> RecoverImage(const std::vector<std::uint8_t>& image, bool trim,
                                            TDataStorage& catalogue, std::string& problem,
                                            std::int32_t chunk = kDefaultSectorsToRead) {
  TSettings settings;
  settings.RecoveryTargetFolder = "/recovered/";
  settings.RecoveryRetryCount = 1;
  settings.RecoverySectorsToRead = chunk;
  settings.RecoveryTrimFiles = trim;
  TImageSectorSource source(image, kRunSector);
  TMemoryOutputSink sink;
  TRecordingObserver observer;
  TScriptedPrompts prompts;
  TRecoveryRun run(source, catalogue, settings, sink, observer, prompts, TRunOptions{"/"});
  run.StartRecovery();
  const std::string mode = trim ? "trim mode: " : "default mode: ";
  if (run.LastEnd() != TRunEnd::Finished) problem += mode + "the run did not finish. ";
  if (!observer.Problems.empty()) problem += mode + observer.Problems.front() + ". ";
  std::vector<TRecovered> files;
  for (const TRecoveredFile& file : run.Files()) {
    if (!file.Created || !sink.Files.contains(file.Path)) {
      problem += mode + file.Path + " was not created. ";
      continue;
    }
    files.push_back({file.FirstSector, file.FormatTitle, file.Path.substr(file.Path.rfind('/') + 1),
                     sink.Files.at(file.Path), file.EndFound});
  }
  return files;
}

/// Runs recovery over `medium` with `catalogue`, in trim mode or not; the
/// files written, in the order they began.
inline std::vector<TRecovered> RecoverFrom(const TMedium& medium, bool trim, TDataStorage& catalogue) {
  std::string problem;
  std::vector<TRecovered> files = RecoverImage(medium.Bytes, trim, catalogue, problem);
  EXPECT_EQ(problem, "");
  return files;
}

/// The same with the shipped catalogue, every format searched.
inline std::vector<TRecovered> RecoverFrom(const TMedium& medium, bool trim) {
  TDataStorage catalogue = ShippedCatalogue();
  return RecoverFrom(medium, trim, catalogue);
}

}  // namespace salvora::test
