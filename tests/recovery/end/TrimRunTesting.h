// SPDX-License-Identifier: GPL-3.0-or-later
// A recovery run with the shipped catalogue over a medium laid out by a test:
// what the end readers' answers make of the files written.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "recovery/OutputSink.h"
#include "recovery/RecoveryRun.h"
#include "tests/fakes/FakeSectorSource.h"
#include "tests/fakes/RecordingObserver.h"
#include "tests/fakes/ScriptedPrompts.h"
#include "tests/fakes/TempFolder.h"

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
  std::vector<std::uint8_t> Bytes;
  bool EndFound = false;
};

/// The shipped catalogue with every format searched.
inline TDataStorage ShippedCatalogue() {
  TDataStorage catalogue;
  catalogue.LoadFromIni(SALVORA_SOURCE_DIR "/data/Salvora.ini");
  EXPECT_FALSE(catalogue.Formats.Empty()) << "the shipped catalogue";
  for (int i = 0; i < catalogue.Formats.Count(); ++i) catalogue.Formats[i].Search = true;
  return catalogue;
}

/// Runs recovery over `medium` with `catalogue`, in trim mode or not; the
/// files written, in the order they began.
inline std::vector<TRecovered> RecoverFrom(const TMedium& medium, bool trim, TDataStorage& catalogue) {
  TTempFolder folder;
  TFakeSectorSource source(medium.Bytes.size() / kRunSector, kRunSector);
  for (std::size_t sector = 0; sector * kRunSector < medium.Bytes.size(); ++sector) {
    const auto first = medium.Bytes.begin() + static_cast<std::ptrdiff_t>(sector * kRunSector);
    source.PutBytes(sector, {first, first + static_cast<std::ptrdiff_t>(kRunSector)});
  }
  TSettings settings;
  settings.RecoveryTargetFolder = folder.Path().string();
  settings.RecoveryRetryCount = 1;
  settings.RecoveryTrimFiles = trim;
  std::unique_ptr<TOutputSink> sink = NewPlatformOutputSink();
  TRecordingObserver observer;
  TScriptedPrompts prompts;
  TRecoveryRun run(source, catalogue, settings, *sink, observer, prompts, TRunOptions{"/"});
  run.StartRecovery();
  EXPECT_EQ(run.LastEnd(), TRunEnd::Finished);
  std::vector<TRecovered> files;
  for (const TRecoveredFile& file : run.Files()) {
    std::ifstream in(file.Path, std::ios::binary);
    files.push_back({file.FirstSector,
                     file.FormatTitle,
                     {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()},
                     file.EndFound});
  }
  return files;
}

/// The same with the shipped catalogue, every format searched.
inline std::vector<TRecovered> RecoverFrom(const TMedium& medium, bool trim) {
  TDataStorage catalogue = ShippedCatalogue();
  return RecoverFrom(medium, trim, catalogue);
}

}  // namespace salvora::test
