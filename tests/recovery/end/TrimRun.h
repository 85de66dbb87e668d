// SPDX-License-Identifier: GPL-3.0-or-later
// A recovery run in trim mode with the shipped catalogue over a fake drive
// that holds given bytes: what the end readers decide, seen in the files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "recovery/OutputSink.h"
#include "recovery/RecoveryRun.h"
#include "tests/fakes/FakeSectorSource.h"
#include "tests/fakes/RecordingObserver.h"
#include "tests/fakes/ScriptedPrompts.h"
#include "tests/fakes/TempFolder.h"
#include "tests/recovery/EndReaderTesting.h"

namespace salvora::test {

class TTrimRun {
 public:
  static constexpr std::uint32_t kSector = 512;

  TTrimRun() { Catalogue.LoadFromIni(SALVORA_SOURCE_DIR "/data/Salvora.ini"); }

  /// Runs over a drive of `sectors` sectors holding `bytes` from its first
  /// byte on, and the fake drive's fill bytes (never 0) after them, into a
  /// fresh folder.
  void Run(const std::vector<std::uint8_t>& bytes, std::uint64_t sectors) {
    ASSERT_FALSE(Catalogue.Formats.Empty()) << "the shipped catalogue";
    TFakeSectorSource source(sectors, kSector);
    for (std::size_t at = 0; at < bytes.size(); at += kSector) {
      const std::size_t end = std::min<std::size_t>(bytes.size(), at + kSector);
      source.PutBytes(at / kSector, {bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(end)});
    }
    TSettings settings;
    m_Folder = std::make_unique<TTempFolder>();
    settings.RecoveryTargetFolder = m_Folder->Path().string();
    settings.RecoveryRetryCount = kDefaultRetryCount;
    settings.RecoverySectorsToRead = kDefaultSectorsToRead;
    settings.RecoveryTrimFiles = true;
    const std::unique_ptr<TOutputSink> sink = NewPlatformOutputSink();
    TRecordingObserver observer;
    TScriptedPrompts prompts;
    TRecoveryRun run(source, Catalogue, settings, *sink, observer, prompts);
    ASSERT_TRUE(run.StartRecovery());
    EXPECT_EQ(run.LastEnd(), TRunEnd::Finished);
    Files = run.Files();
  }

  [[nodiscard]] static std::vector<std::uint8_t> Content(const TRecoveredFile& file) {
    return ReadWholeFile(file.Path);
  }

  TDataStorage Catalogue;             // may be changed before Run()
  std::vector<TRecoveredFile> Files;  // of the last Run()

 private:
  std::unique_ptr<TTempFolder> m_Folder;
};

}  // namespace salvora::test
