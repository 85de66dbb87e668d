// SPDX-License-Identifier: GPL-3.0-or-later
// Where a recovery run's output files go: folders, existence tests, files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace salvora {

/// One output file, open for writing from the start. Owned by whoever created it.
class TOutputFile {
 public:
  virtual ~TOutputFile() = default;

  /// Appends `size` bytes from `data` (not copied, not kept). True: all of them
  /// were handed to the system. False: some or none were; the file stays open
  /// and later writes go on at its end.
  [[nodiscard]] virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;

  /// Closes the file; call it once. True: everything written is stored. False:
  /// the close failed, which may lose written bytes: count it as a failed write.
  /// A file destroyed without Close() is closed quietly.
  [[nodiscard]] virtual bool Close() = 0;
};

/// The file services a recovery run needs. Implementations never show anything
/// and never throw for a failed operation.
class TOutputSink {
 public:
  virtual ~TOutputSink() = default;

  /// Creates `folder` together with every missing parent. True when the folder
  /// exists afterwards; a recovery run ignores the answer.
  virtual bool CreateFolders(const std::string& folder) = 0;

  /// True when anything (file, folder, link, even a dangling one) has the name `path`.
  [[nodiscard]] virtual bool Exists(const std::string& path) = 0;

  /// Creates the file `path`, or empties an existing one (replace semantics),
  /// open for reading and writing. Null when it cannot be created.
  [[nodiscard]] virtual std::unique_ptr<TOutputFile> Create(const std::string& path) = 0;
};

/// Output through the standard library: std::filesystem for folders and names,
/// unbuffered std::FILE for files, so each Write() goes straight to the system.
/// A symbolic link in the place of a file to create is replaced, not followed,
/// so that output stays in the destination folder.
class TStdOutputSink final : public TOutputSink {
 public:
  bool CreateFolders(const std::string& folder) override;
  [[nodiscard]] bool Exists(const std::string& path) override;
  [[nodiscard]] std::unique_ptr<TOutputFile> Create(const std::string& path) override;
};

}  // namespace salvora
