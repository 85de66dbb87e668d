// SPDX-License-Identifier: GPL-3.0-or-later
// Opening things on POSIX systems: the desktop's opener started from an
// argument vector, failures reported through the message-box handler, help.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Utils.h"
#include "fakes/TempFolder.h"

namespace salvora {
namespace {

/// Catches message boxes and puts the opener back after the test.
class UtilsExecuteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures this fixture, so TearDown() must take it out before the fixture is
    // destroyed.
    m_OldHandler = SetMessageBoxHandler([this](const TMessageBox& box) { m_Shown.push_back(box); });
    m_OldOpener = OpenerProgram();
  }
  void TearDown() override {
    SetMessageBoxHandler(std::move(m_OldHandler));
    SetOpenerProgram(m_OldOpener);
    // Drops the page a test has set, so that it does not carry over to later tests in the same
    // process.
    SetHelpFile(std::string());
  }
  /// A script that writes each of its arguments on a line of `record`, then exits with `status`.
  std::string RecordingOpener(int status) {
    const std::filesystem::path script = m_Folder.Path() / "opener";
    std::ofstream out(script);
    // The quoted "$@" keeps each argument whole, and printf writes it without interpreting it. The
    // redirection covers the whole loop, so the record is created even without arguments and
    // replaced on every run.
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << Record().string() << "'\nexit "
        << status << "\n";
    // The script must be written out and closed before it is run; Linux refuses to execute a file
    // that is still open for writing.
    out.close();
    ::chmod(script.c_str(), 0755);
    return script.string();
  }
  // The file does not exist until the script has run, so tests take its absence as proof that
  // nothing was started.
  [[nodiscard]] std::filesystem::path Record() const { return m_Folder.Path() / "record"; }
  // Gives empty text while there is no record yet, which lets a test call it repeatedly while
  // waiting.
  [[nodiscard]] std::string RecordText() const {
    std::ifstream in(Record());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  test::TTempFolder m_Folder;
  std::vector<TMessageBox> m_Shown;
  TMessageBoxHandler m_OldHandler;
  std::string m_OldOpener;
};

TEST_F(UtilsExecuteFile, MissingProgramReportsItsNameAndAnswersFalse) {
  EXPECT_FALSE(ExecuteFile("no-such-program-of-salvora", "--help"));
  ASSERT_EQ(m_Shown.size(), 1U);
  EXPECT_EQ(m_Shown[0].Text, "Unable to execute external program \"no-such-program-of-salvora\".");
  EXPECT_EQ(m_Shown[0].Caption, "Error");
  EXPECT_EQ(m_Shown[0].Icon, TMessageIcon::Error);
}

TEST_F(UtilsExecuteFile, MissingOpenerOnAnEmptyPathReportsTheFile) {
  const char* oldPath = std::getenv("PATH");
  // Copied at once, because setenv() may invalidate what getenv() returned. Nullopt keeps "not
  // set" apart from "set but empty".
  const std::optional<std::string> saved = oldPath ? std::optional<std::string>(oldPath) : std::nullopt;
  std::filesystem::create_directories(m_Folder.Path() / "empty");
  ::setenv("PATH", (m_Folder.Path() / "empty").c_str(), 1);
  // A bare name is looked up through PATH, which now holds only an empty folder, so the opener
  // cannot be found.
  SetOpenerProgram("xdg-open");
  const bool opened = ExecuteFile("/tmp/some folder");
  // PATH is restored before the checks, so a failing one cannot leave the later tests without it.
  if (saved) {
    ::setenv("PATH", saved->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
  EXPECT_FALSE(opened);
  ASSERT_EQ(m_Shown.size(), 1U);
  // The message names what the user wanted to open, not the opener that is missing.
  EXPECT_EQ(m_Shown[0].Text, "Unable to execute external program \"/tmp/some folder\".");
}

TEST_F(UtilsExecuteFile, OpenerThatFailsIsAFailure) {
  SetOpenerProgram(RecordingOpener(3));
  // The opener does start but exits with 3, so ExecuteFile() must wait for its exit status to
  // answer false.
  EXPECT_FALSE(ExecuteFile("https://example.invalid/"));
  EXPECT_EQ(m_Shown.size(), 1U);
}

TEST_F(UtilsExecuteFile, OpenerGetsTheNameAsOneArgumentNeverThroughAShell) {
  SetOpenerProgram(RecordingOpener(0));
  // Holds blanks, quotes, a separator and two command substitutions. A shell would split the name
  // and run `touch`, leaving the file "injected" behind.
  const std::string name = "a b; touch '" + (m_Folder.Path() / "injected").string() + "' $(id) `id` \"q\"";
  EXPECT_TRUE(ExecuteFile(name));
  EXPECT_TRUE(m_Shown.empty());
  EXPECT_EQ(RecordText(), name + "\n");
  EXPECT_FALSE(std::filesystem::exists(m_Folder.Path() / "injected"));
}

TEST_F(UtilsExecuteFile, NameThatLooksLikeAnOptionIsNotTakenForOne) {
  SetOpenerProgram(RecordingOpener(0));
  EXPECT_TRUE(ExecuteFile("--version"));
  // "./" is put in front, so the opener sees a path where "--version" would be read as an option.
  EXPECT_EQ(RecordText(), "./--version\n");
}

TEST_F(UtilsExecuteFile, ProgramWithParametersRunsWithThemAsArguments) {
  const std::string program = RecordingOpener(0);
  // With parameters given, the file is itself the program to run. They are split at blanks outside
  // quotes, and "$(id)" stays plain text.
  EXPECT_TRUE(ExecuteFile(program, "one \"two three\" $(id)"));
  // The program runs on its own; wait for what it writes.
  const std::string expected = "one\ntwo three\n$(id)\n";
  // At most 500 rounds of 10 ms, about five seconds; a record that is only partly written just
  // leads to another round.
  for (int i = 0; i < 500 && RecordText() != expected; ++i) ::usleep(10000);
  EXPECT_EQ(RecordText(), expected);
}

// The help page is named but not created. Asking for help then neither starts the opener nor shows
// a message.
TEST_F(UtilsExecuteFile, HelpWithoutItsFileDoesNothing) {
  SetOpenerProgram(RecordingOpener(0));
  SetHelpFile((m_Folder.Path() / "help" / "index.html").string());
  ShowHelpContents();
  EXPECT_FALSE(std::filesystem::exists(Record()));
  EXPECT_TRUE(m_Shown.empty());
}

TEST_F(UtilsExecuteFile, HelpOpensItsContentsPage) {
  SetOpenerProgram(RecordingOpener(0));
  const std::filesystem::path page = m_Folder.Path() / "help" / "index.html";
  // An output stream does not create folders, so without this the page would not be written.
  std::filesystem::create_directories(page.parent_path());
  std::ofstream(page) << "<html></html>";
  SetHelpFile(page.string());
  EXPECT_TRUE(HelpStartup());
  ShowHelpContents();
  // Read without waiting, unlike the record of a program run with parameters: the opener has ended
  // by the time the call returns.
  EXPECT_EQ(RecordText(), page.string() + "\n");
  EXPECT_TRUE(m_Shown.empty());
  HelpShutdown();
}

// No browser, or an opener that finds no application for the page: the user is told.
TEST_F(UtilsExecuteFile, HelpThatNoApplicationOpensSaysSo) {
  const std::filesystem::path page = m_Folder.Path() / "help" / "index.html";
  std::filesystem::create_directories(page.parent_path());
  std::ofstream(page) << "<html></html>";
  SetHelpFile(page.string());
  // Two ways to fail: an opener that runs and exits with 3, and one that does not exist. The user
  // must see the same message for both.
  for (const std::string& opener : {RecordingOpener(3), (m_Folder.Path() / "no-opener").string()}) {
    SetOpenerProgram(opener);
    // Each round expects exactly one box, so the one from the round before is removed.
    m_Shown.clear();
    ShowHelpContents();
    ASSERT_EQ(m_Shown.size(), 1U) << opener;
    EXPECT_EQ(m_Shown[0].Text, "Unable to execute external program \"" + page.string() + "\".");
    EXPECT_EQ(m_Shown[0].Caption, "Error");
  }
}

TEST_F(UtilsExecuteFile, ExploringAFolderThatIsNotThereSaysSo) {
  SetOpenerProgram(RecordingOpener(0));
  const std::string missing = (m_Folder.Path() / "holiday").string();
  EXPECT_FALSE(OpenFolder(missing));
  ASSERT_EQ(m_Shown.size(), 1U);
  EXPECT_EQ(m_Shown[0].Text, "The folder \"" + missing + "\" does not exist.");
  EXPECT_EQ(m_Shown[0].Caption, "Error");
  EXPECT_FALSE(std::filesystem::exists(Record())) << "the file manager is not started";

  // The same path again, now as a real folder: it must reach the opener unchanged and without a
  // message.
  std::filesystem::create_directories(missing);
  m_Shown.clear();
  EXPECT_TRUE(OpenFolder(missing));
  EXPECT_TRUE(m_Shown.empty());
  EXPECT_EQ(RecordText(), missing + "\n");
}

TEST(UtilsHelp, ContentsPageIsCopiedBesideThePrograms) {
  EXPECT_EQ(DefaultHelpFileName(), "help/index.html");
  EXPECT_EQ(HelpFile(), GetExeDir() + "help/index.html");
  // Needs the help page beside the test program; a build that does not copy it there fails here.
  EXPECT_TRUE(std::filesystem::is_regular_file(HelpFile()));
}

TEST(UtilsIcons, FileTypeIconIsTheThemeNameOfItsMimeType) {
  const TFileTypeIcon icon = GetFileTypeIcon("*.png", true);
  // The icon is given by its theme names alone, so the handle stays 0.
  EXPECT_EQ(icon.Handle, 0U);
  EXPECT_EQ(icon.Name, "image-png");
  EXPECT_EQ(icon.GenericName, "image-x-generic");
}

}  // namespace
}  // namespace salvora
