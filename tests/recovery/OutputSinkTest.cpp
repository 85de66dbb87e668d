// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's output files in a real temporary folder.
#include "recovery/OutputSink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tests/fakes/TempFolder.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;
using test::TTempFolder;

// Reads in binary mode, so line ends come back untranslated. A file that cannot be opened gives an
// empty vector rather than an error; a comparison with expected content then fails on the missing
// bytes.
[[nodiscard]] std::vector<std::uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the caller's next step. Content already there is replaced.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

[[nodiscard]] std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class OutputSinkTest : public ::testing::Test {
 protected:
  // A trailing slash in `name` survives the join, which lets the folder tests pass paths such as
  // "missing/deeper/".
  [[nodiscard]] std::string PathOf(const std::string& name) const { return (m_Temp.Path() / name).string(); }

  // Writes `text` into a new file `name` created with `mode`, and closes it.
  void WriteNew(const std::string& name, TCreateMode mode, const std::string& text) {
    std::error_code error;
    std::unique_ptr<TOutputFile> file = m_Sink->Create(PathOf(name), mode, error);
    // ASSERT leaves only this helper, not the test that called it; the caller goes on and its own
    // checks on the content then fail as well.
    ASSERT_NE(file, nullptr) << error.message();
    const std::vector<std::uint8_t> bytes = Bytes(text);
    EXPECT_TRUE(file->Write(bytes.data(), bytes.size()));
    // Counts from zero for this handle even under Replace: "new" over an older file gives 3,
    // whatever the old length was.
    EXPECT_EQ(file->Written(), bytes.size());
    EXPECT_TRUE(file->Close());
  }

  // googletest builds a new fixture for every test, so names such as file1.jpg can be used again
  // without one test meeting another's files.
  TTempFolder m_Temp;
  std::unique_ptr<TOutputSink> m_Sink = NewPlatformOutputSink();
};

TEST_F(OutputSinkTest, NewFileIsWrittenThroughWithoutHoldingBack) {
  std::error_code error;
  std::unique_ptr<TOutputFile> file = m_Sink->Create(PathOf("file1.jpg"), TCreateMode::New, error);
  ASSERT_NE(file, nullptr) << error.message();
  const std::vector<std::uint8_t> first = Bytes("abc");
  const std::vector<std::uint8_t> second = Bytes("de");
  EXPECT_TRUE(file->Write(first.data(), first.size()));
  EXPECT_TRUE(file->Write(second.data(), second.size()));
  // The sum of both writes, 3 + 2 bytes.
  EXPECT_EQ(file->Written(), 5u);
#ifndef _WIN32  // Windows shares no output file while it is open
  EXPECT_EQ(FileBytes(PathOf("file1.jpg")), Bytes("abcde"));  // nothing held back before Close()
#endif
  EXPECT_TRUE(file->Close());
  // Only the first Close() reports success, so a caller must keep that result instead of asking
  // again.
  EXPECT_FALSE(file->Close()) << "closed once";
  EXPECT_EQ(FileBytes(PathOf("file1.jpg")), Bytes("abcde"));
}

TEST_F(OutputSinkTest, TruncateCutsTheFileAndWritesGoOnAtTheNewEnd) {
  std::error_code error;
  std::unique_ptr<TOutputFile> file = m_Sink->Create(PathOf("file1.jpg"), TCreateMode::New, error);
  ASSERT_NE(file, nullptr) << error.message();
  const std::vector<std::uint8_t> bytes = Bytes("abcdefgh");
  ASSERT_TRUE(file->Write(bytes.data(), bytes.size()));
  // Eight bytes are written, so 9 would lengthen the file. The refusal must leave the file usable:
  // the cut to 3 below works on the same handle.
  EXPECT_FALSE(file->Truncate(9)) << "no longer than written";
  ASSERT_TRUE(file->Truncate(3));
  EXPECT_EQ(file->Written(), 3u);
  // Writes "ab" behind the remaining "abc". Were the write position still at 8 after the cut, the
  // file would be 10 bytes long with a gap in the middle, not "abcab".
  ASSERT_TRUE(file->Write(bytes.data(), 2));
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(FileBytes(PathOf("file1.jpg")), Bytes("abcab"));
}

TEST_F(OutputSinkTest, NewNeverEmptiesATakenName) {
  WriteText(PathOf("file1.jpg"), "an older and longer content");
  fs::create_directory(m_Temp.Path() / "folder");
  for (const char* name : {"file1.jpg", "folder"}) {
    std::error_code error;
    EXPECT_EQ(m_Sink->Create(PathOf(name), TCreateMode::New, error), nullptr) << name;
    // Comparing with std::errc goes through the portable error condition, so the same check holds
    // for the differing native codes of Windows and POSIX.
    EXPECT_EQ(error, std::errc::file_exists) << name << ": " << error.message();
  }
  EXPECT_EQ(FileBytes(PathOf("file1.jpg")), Bytes("an older and longer content"));
}

TEST_F(OutputSinkTest, ReplaceEmptiesAFileButNotAFolder) {
  WriteText(PathOf("file1.jpg"), "an older and longer content");
  // The old content has 27 bytes and the new one 3; without emptying the file first, 24 old bytes
  // would remain after "new".
  WriteNew("file1.jpg", TCreateMode::Replace, "new");
  EXPECT_EQ(FileBytes(PathOf("file1.jpg")), Bytes("new"));
  WriteNew("file2.jpg", TCreateMode::Replace, "fresh");  // nothing to replace
  EXPECT_EQ(FileBytes(PathOf("file2.jpg")), Bytes("fresh"));

  fs::create_directory(m_Temp.Path() / "folder");
  std::error_code error;
  EXPECT_EQ(m_Sink->Create(PathOf("folder"), TCreateMode::Replace, error), nullptr);
  // Some reason must be given, but which one is left open here.
  EXPECT_TRUE(error);
  EXPECT_TRUE(fs::is_directory(m_Temp.Path() / "folder"));
}

TEST_F(OutputSinkTest, CreateInAMissingFolderFailsWithTheSystemsReason) {
  std::error_code error;
  EXPECT_EQ(m_Sink->Create(PathOf("missing/file1.jpg"), TCreateMode::New, error), nullptr);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory) << error.message();
  // `error` still holds the failure from Create() above, so the check that follows also proves
  // that success clears it.
  EXPECT_TRUE(m_Sink->CreateFolders(PathOf("missing/deeper/"), error)) << error.message();
  EXPECT_FALSE(error);
  EXPECT_TRUE(fs::is_directory(m_Temp.Path() / "missing" / "deeper"));
  EXPECT_TRUE(m_Sink->CreateFolders(PathOf("missing/deeper/"), error)) << "an existing folder is fine";
  EXPECT_NE(m_Sink->Create(PathOf("missing/deeper/file1.jpg"), TCreateMode::New, error), nullptr);
}

// The reason is the folder's own, not the "no such file" a file creation in
// it would meet afterwards.
TEST_F(OutputSinkTest, FolderThatCannotBeMadeGivesItsOwnReason) {
  WriteText(PathOf("card.img"), "x");
  std::error_code error;
  // A plain file stands where the path needs a folder, so nothing can be made below it.
  EXPECT_FALSE(m_Sink->CreateFolders(PathOf("card.img/rescue/"), error));
  EXPECT_EQ(error, std::errc::not_a_directory) << error.message();
  EXPECT_EQ(PrepareDestination(*m_Sink, PathOf("card.img/rescue/")), std::errc::not_a_directory);
  EXPECT_EQ(FileBytes(PathOf("card.img")), Bytes("x"));
}

TEST_F(OutputSinkTest, PrepareDestinationMakesTheFolderAndLeavesItEmpty) {
  // The result is the error itself, so false means success.
  EXPECT_FALSE(PrepareDestination(*m_Sink, PathOf("new/deeper/")));
  EXPECT_TRUE(fs::is_directory(m_Temp.Path() / "new" / "deeper"));
  EXPECT_TRUE(fs::is_empty(m_Temp.Path() / "new" / "deeper"));
}

TEST_F(OutputSinkTest, RemoveTakesAFileAndSaysWhyWhenItCannot) {
  WriteText(PathOf("file1.jpg"), "x");
  std::error_code error;
  EXPECT_TRUE(m_Sink->Remove(PathOf("file1.jpg"), error)) << error.message();
  EXPECT_FALSE(fs::exists(m_Temp.Path() / "file1.jpg"));
  EXPECT_FALSE(m_Sink->Remove(PathOf("file1.jpg"), error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory) << error.message();
  fs::create_directory(m_Temp.Path() / "folder");
  // The folder is empty, and std::filesystem::remove would delete it; Remove() must take files
  // only.
  EXPECT_FALSE(m_Sink->Remove(PathOf("folder"), error));
  EXPECT_TRUE(error);
  EXPECT_TRUE(fs::is_directory(m_Temp.Path() / "folder"));
}

// Creates a symbolic link, or skips the test where the system allows none.
#define SALVORA_SYMLINK_OR_SKIP(target, link)                                        \
  do {                                                                               \
    std::error_code linkError;                                                       \
    fs::create_symlink((target), (link), linkError);                                 \
    if (linkError) GTEST_SKIP() << "no symbolic links here: " << linkError.message(); \
  } while (false)

TEST_F(OutputSinkTest, ExistsSeesEveryKindOfEntry) {
  WriteText(PathOf("file"), "x");
  fs::create_directory(m_Temp.Path() / "folder");
  EXPECT_TRUE(m_Sink->Exists(PathOf("file")));
  EXPECT_TRUE(m_Sink->Exists(PathOf("folder")));
  EXPECT_FALSE(m_Sink->Exists(PathOf("missing")));
  // Skipping returns from the test here, after the checks that need no link have run.
  SALVORA_SYMLINK_OR_SKIP(m_Temp.Path() / "nowhere", m_Temp.Path() / "dangling");
  // std::filesystem::exists follows links and would call this name free. Exists() must report the
  // entry itself, since the name is taken although its target is missing.
  EXPECT_TRUE(m_Sink->Exists(PathOf("dangling")));
}

TEST_F(OutputSinkTest, NewNeverFollowsALinkEvenADanglingOne) {
  // The link targets lie in a second folder, so a write that followed a link would show up there.
  const TTempFolder elsewhere;
  WriteText(elsewhere.Path() / "precious", "keep");
  SALVORA_SYMLINK_OR_SKIP(elsewhere.Path() / "precious", m_Temp.Path() / "file1.jpg");
  // The harder case: a check that follows links finds nothing behind file2.jpg, and a plain create
  // would then make "not-yet" in the other folder.
  SALVORA_SYMLINK_OR_SKIP(elsewhere.Path() / "not-yet", m_Temp.Path() / "file2.jpg");
  for (const char* name : {"file1.jpg", "file2.jpg"}) {
    std::error_code error;
    EXPECT_EQ(m_Sink->Create(PathOf(name), TCreateMode::New, error), nullptr) << name;
    EXPECT_EQ(error, std::errc::file_exists) << name << ": " << error.message();
  }
  EXPECT_EQ(FileBytes(elsewhere.Path() / "precious"), Bytes("keep"));
  EXPECT_FALSE(fs::exists(elsewhere.Path() / "not-yet")) << "a dangling link must not create its target";
}

TEST_F(OutputSinkTest, ReplaceRemovesALinkInsteadOfFollowingIt) {
  const TTempFolder elsewhere;
  WriteText(elsewhere.Path() / "precious", "keep");
  SALVORA_SYMLINK_OR_SKIP(elsewhere.Path() / "precious", m_Temp.Path() / "file1.jpg");
  WriteNew("file1.jpg", TCreateMode::Replace, "new");
  EXPECT_EQ(FileBytes(elsewhere.Path() / "precious"), Bytes("keep"));
  // Reading file1.jpg would give "new" through a link too, so the entry's own kind is checked
  // besides its content.
  EXPECT_FALSE(fs::is_symlink(m_Temp.Path() / "file1.jpg"));
  EXPECT_EQ(FileBytes(m_Temp.Path() / "file1.jpg"), Bytes("new"));
}

}  // namespace
}  // namespace salvora
