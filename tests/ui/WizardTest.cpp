// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's rules: the chosen drive, the button table, page steps and runs.
#include "ui/Wizard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "catalogue/Catalogue.h"
#include "ui/ProgramServices.h"

#include "tests/fakes/FaultOutputSink.h"
#include "tests/fakes/RecordingObserver.h"
#include "tests/fakes/ScriptedPrompts.h"
#include "tests/fakes/TempFolder.h"
#include "tests/ui/FakeWizardView.h"

namespace salvora {
namespace {

using test::TFakeSectorSource;
using test::TFakeWizardServices;
using test::TFakeWizardView;
using ::testing::ElementsAre;

// One focused caption and what choosing it must give. No value stands for a list without a focused
// row. Number counts the capital letters from A = 1, so E is 5 and Z is 26; 0 goes with a disabled
// Next.
struct TChoiceCase {
  std::optional<std::string> Caption;
  char Letter;
  std::uint8_t Number;
  bool Next;
};

class WizardChooseDriveTest : public ::testing::TestWithParam<TChoiceCase> {};

// The letter is taken from the caption's first character even where that is no drive: "e (lower)"
// gives 'e' and "1 (disk)" gives '1', both with number 0 and Next disabled. A missing and an empty
// caption both give '?'.
TEST_P(WizardChooseDriveTest, FocusedCaptionDecides) {
  const TDriveChoice choice = ChooseDrive(GetParam().Caption);
  EXPECT_EQ(choice.DriveLetter, GetParam().Letter);
  EXPECT_EQ(choice.DriveNumber, GetParam().Number);
  EXPECT_EQ(choice.NextEnabled, GetParam().Next);
}

INSTANTIATE_TEST_SUITE_P(Captions, WizardChooseDriveTest,
                         ::testing::Values(TChoiceCase{std::nullopt, '?', 0, false},
                                           TChoiceCase{std::string(), '?', 0, false},
                                           TChoiceCase{std::string("A"), 'A', 1, true},
                                           TChoiceCase{std::string("E (CARD)"), 'E', 5, true},
                                           TChoiceCase{std::string("Z"), 'Z', 26, true},
                                           TChoiceCase{std::string("e (lower)"), 'e', 0, false},
                                           TChoiceCase{std::string("1 (disk)"), '1', 0, false},
                                           TChoiceCase{std::string("?"), '?', 0, false}));

// Buttons lists Back, Next, Close, Start and Stop in that order, so {true, false, true, true,
// false} is a Progress page where the user may go back, close or start, but not go on or stop.
struct TButtonCase {
  TWizardPage Page;
  bool Recovering;
  bool Done;
  TPageButtons Buttons;
};

class WizardButtonTableTest : public ::testing::TestWithParam<TButtonCase> {};

TEST_P(WizardButtonTableTest, ByPageAndRun) {
  EXPECT_EQ(PageButtons(GetParam().Page, GetParam().Recovering, GetParam().Done), GetParam().Buttons);
}

// Stands in the Start and Stop places of the pages that have no say over these two buttons. Only
// the Progress rows give them a value.
constexpr std::nullopt_t kKeep = std::nullopt;
// On the Progress page a run in progress outweighs an earlier finished one: with both flags set
// only Stop is enabled. Once no run goes on, the done flag decides Next alone. The Start page
// gives the same buttons whatever the flags say.
INSTANTIATE_TEST_SUITE_P(
    Pages, WizardButtonTableTest,
    ::testing::Values(TButtonCase{TWizardPage::Start, false, false, {false, true, true, kKeep, kKeep}},
                      TButtonCase{TWizardPage::Start, true, true, {false, true, true, kKeep, kKeep}},
                      TButtonCase{TWizardPage::Types, false, true, {true, true, true, kKeep, kKeep}},
                      TButtonCase{TWizardPage::Progress, true, false, {false, false, false, false, true}},
                      TButtonCase{TWizardPage::Progress, true, true, {false, false, false, false, true}},
                      TButtonCase{TWizardPage::Progress, false, false, {true, false, true, true, false}},
                      TButtonCase{TWizardPage::Progress, false, true, {true, true, true, true, false}},
                      TButtonCase{TWizardPage::Finish, false, true, {true, false, true, kKeep, kKeep}}));

TEST(WizardDriveStatusTest, LetterRootAndStatus) {
  EXPECT_EQ(DriveStatusText('E', "Ready"), "E:\\ (Ready)");
  EXPECT_EQ(DriveStatusText('C', "Not ready"), "C:\\ (Not ready)");
  EXPECT_EQ(DriveStatusText('F', "No media"), "F:\\ (No media)");
}

// The inputs of one readiness decision. Listed tells whether a drive list row is handed over, so
// AccessDenied counts only where Listed is true.
struct TReadinessCase {
  const char* Name;
  bool Queried;
  std::uint64_t TotalSectors;
  bool Listed;
  bool AccessDenied;
  TDriveReadiness Readiness;
};

class WizardDriveReadinessTest : public ::testing::TestWithParam<TReadinessCase> {};

// An unlisted drive is passed as a null row, which the function has to accept. That is why "no
// access not listed" expects "Not ready": the flag is set on the local row, but nobody hands that
// row over.
TEST_P(WizardDriveReadinessTest, GeometryAndTheDriveListDecide) {
  TDriveListRow row;
  row.Caption = "E";
  row.Params.AccessDenied = GetParam().AccessDenied;
  EXPECT_EQ(DriveReadiness(GetParam().Queried, GetParam().TotalSectors, GetParam().Listed ? &row : nullptr),
            GetParam().Readiness);
}

// The rows fix an order of precedence. A query that answered decides alone: sectors give "Ready",
// none give "No media". Only when it did not answer is the row asked, giving "No access" if access
// was denied and "Not ready" otherwise.
INSTANTIATE_TEST_SUITE_P(
    Drives, WizardDriveReadinessTest,
    ::testing::Values(TReadinessCase{"card", true, 64, true, false, {true, "Ready"}},
                      TReadinessCase{"card not listed", true, 64, false, false, {true, "Ready"}},
                      // An empty image file answers the query, with no sectors: the drive list's "No media".
                      TReadinessCase{"empty image", true, 0, true, false, {false, "No media"}},
                      TReadinessCase{"empty reader", false, 0, true, false, {false, "Not ready"}},
                      TReadinessCase{"no access", false, 0, true, true, {false, "No access"}},
                      TReadinessCase{"no access not listed", false, 0, false, true, {false, "Not ready"}},
                      // A geometry that answers wins over a stale row.
                      TReadinessCase{"access granted since", true, 8, true, true, {true, "Ready"}}),
    [](const ::testing::TestParamInfo<TReadinessCase>& test) {
      // GoogleTest takes only letters, digits and underscores in a parameter's name, so "empty
      // image" has to become "empty_image".
      std::string name = test.param.Name;
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

// Row counts from 0. It is 0 for an empty list too, so the result alone does not tell that a row
// exists.
struct TStartRowCase {
  std::vector<std::string> Captions;
  char DriveLetter;
  int Row;
};

class WizardStartPageRowTest : public ::testing::TestWithParam<TStartRowCase> {};

// The rows are matched by the first character of their captions, so the label after the letter
// plays no part: 'E' finds "E (CARD)" at row 1.
TEST_P(WizardStartPageRowTest, TheChosenDrivesRowElseTheFirst) {
  std::vector<TDriveListRow> rows;
  for (const std::string& caption : GetParam().Captions) {
    TDriveListRow row;
    row.Caption = caption;
    rows.push_back(row);
  }
  EXPECT_EQ(StartPageRow(rows, GetParam().DriveLetter), GetParam().Row);
}

// Only a capital letter is looked up. The '?' and 'e' cases each hold a caption at row 1 that
// starts with the very character asked for, and still expect row 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, WizardStartPageRowTest,
    ::testing::Values(TStartRowCase{{"C (SYSTEM)", "E (CARD)", "F"}, 'E', 1},
                      TStartRowCase{{"C (SYSTEM)", "E (CARD)", "F"}, 'F', 2},
                      TStartRowCase{{"C (SYSTEM)", "E (CARD)", "F"}, 'C', 0},
                      TStartRowCase{{"C (SYSTEM)", "F"}, 'E', 0},           // no longer listed
                      TStartRowCase{{"C (SYSTEM)", "E (CARD)"}, '\0', 0},  // the first show
                      TStartRowCase{{"C (SYSTEM)", "E (CARD)"}, '?', 0},
                      TStartRowCase{{"C", "? (odd)"}, '?', 0},              // '?' is no drive, whatever a caption holds
                      TStartRowCase{{"C", "e (lower)"}, 'e', 0},
                      TStartRowCase{{}, 'E', 0}));

// A wizard over a fake window: drives C, E (a card of 8 sectors) and F (no medium).
class WizardTest : public ::testing::Test {
 protected:
  // The body runs after m_Wizard has been built, so the captions, media, settings and catalogue
  // filled in here reach the wizard only because it works on these same objects. Tests use that
  // too when they change a setting or swap a medium later.
  WizardTest() {
    m_Services.Captions = {"C (SYSTEM)", "E (CARD)", "F"};
    // Media is keyed by the drive number that the letter gives: C is 3, E is 5 and F is 6. A test
    // that swaps a medium must use the number, not the row in the list.
    m_Services.Media[3] = std::make_unique<TFakeSectorSource>(100, 512);
    m_Services.Media[5] = std::make_unique<TFakeSectorSource>(8, 512);
    // A null medium keeps F in the list while its geometry query fails, which the Progress page
    // shows as "Not ready".
    m_Services.Media[6] = nullptr;
    m_Settings.RecoveryTargetFolder = m_Temp.Path().string();
    m_Settings.RecoverySectorsToRead = 5000;
    m_Settings.RecoveryRetryCount = 1;
    TFormat jpeg;
    jpeg.Title = "JPEG";
    jpeg.FilePrefix = "img";
    jpeg.FileExtension = "jpg";
    // Each entry pairs an offset with a decimal byte value. 255, 216, 255 are the 0xFF, 0xD8, 0xFF
    // that the run tests plant at the start of a sector; the fourth byte they plant is outside the
    // pattern.
    jpeg.ScanBytes = "0=#255,1=#216,2=#255";
    jpeg.Search = true;
    m_Catalogue.Formats.Add(std::move(jpeg));
    // The view is built before the wizard, so it can be given its way back to it only here.
    // ShowWindow and ClickRow need it to reach the wizard.
    m_View.Wizard = &m_Wizard;
    // The run calls back into the navigation rule during its set-up, as the window forwards it.
    m_Observer.OnStateChanged = [this] { m_Wizard.CheckState(); };
  }

  // Creation, then the first show.
  void Open() {
    // No drive is chosen until the window is shown. Tests that look at the state before that call
    // the two creation steps themselves and leave out ShowWindow.
    m_Wizard.FormCreate();
    m_Wizard.FormCreateFileTypes();
    m_View.ShowWindow();
  }

  // The order of these members matters. m_Sink refers to *m_Disk, m_Services to m_Sink, and
  // m_Wizard to nearly all of them, so the wizard has to stay last: it is then built after
  // everything it uses and destroyed before it.
  test::TTempFolder m_Temp;
  std::unique_ptr<TOutputSink> m_Disk = NewPlatformOutputSink();
  test::TFaultOutputSink m_Sink{*m_Disk};
  TFakeWizardServices m_Services{m_Sink};
  TFakeWizardView m_View;
  TDataStorage m_Catalogue;
  TSettings m_Settings;
  test::TRecordingObserver m_Observer;
  test::TScriptedPrompts m_Prompts;
  TWizard m_Wizard{m_View, m_Services, m_Catalogue, m_Settings, m_Observer, m_Prompts, TMakerLinks{"w", "f", "e"}};
};

// Filling the page must not touch a drive: no geometry is queried, and the status keeps its "?:\"
// form. The '\0' letter means that no choice was made yet, unlike the '?' that a choice without a
// drive gives.
TEST_F(WizardTest, CreationFillsTheStartPageWithoutCheckingState) {
  m_Settings.RecoveryAdvancedMode = true;
  m_Wizard.FormCreate();
  m_Wizard.FormCreateFileTypes();
  EXPECT_EQ(m_View.Page, TWizardPage::Start);
  EXPECT_EQ(m_Services.CriticalErrorsOff, 1);
  EXPECT_THAT(m_View.Captions, ElementsAre("C (SYSTEM)", "E (CARD)", "F"));
  EXPECT_EQ(m_View.Folder, m_Settings.RecoveryTargetFolder);
  EXPECT_EQ(m_View.ShowAdvancedVisible, true);
  EXPECT_EQ(m_Wizard.DriveLetter, '\0') << "until the Start page is first shown";
  EXPECT_TRUE(m_Services.GeometryQueries.empty());
  EXPECT_EQ(m_View.DriveStatus, "?:\\");
}

// Showing the window focuses row 0, and that focus makes the choice: "C (SYSTEM)" gives letter C
// and number 3. Next is enabled by the choice, not by the creation.
TEST_F(WizardTest, FirstShowChoosesTheFirstDrive) {
  Open();
  EXPECT_TRUE(m_View.ListHasFocus);
  EXPECT_EQ(m_View.Focused, 0);
  EXPECT_EQ(m_View.Selected, 0);
  EXPECT_EQ(m_Wizard.DriveLetter, 'C');
  EXPECT_EQ(m_Wizard.DriveNumber, 3);
  EXPECT_FALSE(m_View.Back);
  EXPECT_TRUE(m_View.Next);
  EXPECT_TRUE(m_View.Close);
  EXPECT_EQ(m_View.DriveStatus, "?:\\") << "no CheckState yet";
}

// With no row to focus, the choice is made from a missing caption, which gives '?', number 0 and a
// disabled Next. Close stays enabled, so the user can still leave.
TEST_F(WizardTest, FirstShowWithoutDrivesChoosesNone) {
  m_Services.Captions.clear();
  Open();
  EXPECT_EQ(m_Wizard.DriveLetter, '?');
  EXPECT_EQ(m_Wizard.DriveNumber, 0);
  EXPECT_FALSE(m_View.Next);
  EXPECT_TRUE(m_View.Close);
}

// Returning to the Start page shows it anew, and focusing a row chooses its drive. The row must
// therefore be found from the chosen letter; falling back to row 0 would silently turn E into C.
TEST_F(WizardTest, BackToTheStartPageKeepsTheChosenDrive) {
  Open();
  m_View.ClickRow(1);
  EXPECT_EQ(m_Wizard.DriveLetter, 'E');
  m_Wizard.ButtonNextClick();
  EXPECT_EQ(m_View.Page, TWizardPage::Types);
  EXPECT_TRUE(m_View.Back);
  m_Wizard.ButtonBackClick();
  EXPECT_EQ(m_View.Page, TWizardPage::Start);
  EXPECT_EQ(m_View.Focused, 1);
  EXPECT_EQ(m_View.Selected, 1);
  EXPECT_EQ(m_Wizard.DriveLetter, 'E');
  EXPECT_EQ(m_Wizard.DriveNumber, 5);
  EXPECT_TRUE(m_View.Next);
  EXPECT_FALSE(m_View.Back);
  m_Wizard.ButtonNextClick();
  m_Wizard.ButtonNextClick();
  EXPECT_EQ(m_View.DriveStatus, "E:\\ (Ready)") << "the Progress page names the drive chosen before Back";
}

// A rescan alone leaves the chosen letter as it is; the row is looked up on the return to the
// Start page. With D, F, E listed, E is found at row 2. With only D and F, row 0 is focused, and
// that makes D the chosen drive.
TEST_F(WizardTest, BackAfterARescanFindsTheChosenDriveOrFallsBackToTheFirstRow) {
  Open();
  m_View.ClickRow(1);  // E
  m_Services.Captions = {"D", "F", "E (CARD)"};
  m_Wizard.StartButtonRescanClick();
  m_Wizard.ButtonNextClick();
  m_Wizard.ButtonBackClick();
  EXPECT_EQ(m_View.Focused, 2) << "E's row, wherever the rescan put it";
  EXPECT_EQ(m_Wizard.DriveLetter, 'E');
  m_Services.Captions = {"D", "F"};
  m_Wizard.StartButtonRescanClick();
  m_Wizard.ButtonNextClick();
  m_Wizard.ButtonBackClick();
  EXPECT_EQ(m_View.Focused, 0) << "E is gone: the first row";
  EXPECT_EQ(m_Wizard.DriveLetter, 'D');
}

// The first choice needs both the Start page and a shown window, in whichever order they come.
// Until then, turning pages back and forth leaves the letter at '\0'.
TEST_F(WizardTest, StartPageShowsOnlyInAShownWindow) {
  m_Wizard.FormCreate();
  m_Wizard.FormCreateFileTypes();
  m_Wizard.ButtonNextClick();
  m_Wizard.ButtonBackClick();
  EXPECT_EQ(m_View.Page, TWizardPage::Start);
  EXPECT_EQ(m_Wizard.DriveLetter, '\0') << "no show event before the window is shown";
  EXPECT_FALSE(m_View.ListHasFocus);
  m_Wizard.ButtonNextClick();
  m_View.ShowWindow();  // shown on the file types page
  EXPECT_EQ(m_Wizard.DriveLetter, '\0');
  m_Wizard.ButtonBackClick();
  EXPECT_EQ(m_Wizard.DriveLetter, 'C') << "turned to the Start page in a shown window";
  m_View.ClickRow(1);
  // Were this taken for a first show, row 0 would be focused again and C would replace the clicked
  // E.
  m_View.ShowWindow();  // shown again, as after a restore
  EXPECT_EQ(m_Wizard.DriveLetter, 'E') << "only the first show counts";
}

// The refilled list has no focused row, yet the letter, the number and Next stay as the click left
// them. Nothing is chosen anew until a row gets the focus.
TEST_F(WizardTest, RescanKeepsTheChoiceAndTheButtons) {
  Open();
  m_View.ClickRow(1);
  m_Services.Captions = {"D"};
  m_Wizard.StartButtonRescanClick();
  EXPECT_THAT(m_View.Captions, ElementsAre("D"));
  EXPECT_FALSE(m_View.Focused.has_value());
  EXPECT_EQ(m_Wizard.DriveLetter, 'E');
  EXPECT_EQ(m_Wizard.DriveNumber, 5);
  EXPECT_TRUE(m_View.Next);
}

TEST_F(WizardTest, CaptionWithoutALetterChoosesNoDrive) {
  m_Services.Captions = {"C", "1 (odd)"};
  Open();
  m_View.ClickRow(1);
  EXPECT_EQ(m_Wizard.DriveLetter, '1');
  EXPECT_EQ(m_Wizard.DriveNumber, 0);
  EXPECT_FALSE(m_View.Next);
}

// Going to the Progress page queries the chosen drive. The geometry found, 8 sectors for the card,
// is kept in DriveGeometry and decides both the status text and Start.
TEST_F(WizardTest, ProgressPageWithAReadyDrive) {
  Open();
  m_View.ClickRow(1);
  m_Wizard.ButtonNextClick();
  m_Wizard.ButtonNextClick();
  EXPECT_EQ(m_View.Page, TWizardPage::Progress);
  EXPECT_TRUE(m_View.Back);
  EXPECT_FALSE(m_View.Next);
  EXPECT_TRUE(m_View.Close);
  EXPECT_EQ(m_View.Start, true);
  EXPECT_EQ(m_View.Stop, false);
  EXPECT_EQ(m_View.DriveStatus, "E:\\ (Ready)");
  EXPECT_EQ(m_Wizard.DriveGeometry.TotalSectors, 8u);
  EXPECT_EQ(m_View.FilesFound, "0");
}

TEST_F(WizardTest, DriveNotReadyDisablesStartUntilTheMediumComes) {
  Open();
  m_View.ClickRow(2);  // F: no medium
  m_Wizard.ButtonNextClick();
  m_Wizard.ButtonNextClick();
  EXPECT_EQ(m_View.DriveStatus, "F:\\ (Not ready)");
  EXPECT_EQ(m_View.Start, false);
  // The medium arrives while the Progress page is open. The test steps back and forward again
  // because the status is worked out anew on the way to that page.
  m_Services.Media[6] = std::make_unique<TFakeSectorSource>(4, 512);
  m_Wizard.ButtonBackClick();
  m_View.ClickRow(2);
  m_Wizard.ButtonNextClick();
  m_Wizard.ButtonNextClick();
  EXPECT_EQ(m_View.DriveStatus, "F:\\ (Ready)");
  EXPECT_EQ(m_View.Start, true);
}

TEST_F(WizardTest, RunThroughTheProgressPageEnablesNextForGood) {
  Open();
  m_View.ClickRow(1);
  m_Wizard.ButtonNextClick();
  m_Wizard.ButtonNextClick();
  // Two matching starts, in sectors 0 and 4 of the 8, are what make the run write img1.jpg and
  // img2.jpg.
  m_Services.Media[5]->PutBytes(0, {0xFF, 0xD8, 0xFF, 0xE0});
  m_Services.Media[5]->PutBytes(4, {0xFF, 0xD8, 0xFF, 0xE1});
  // While the run goes on, navigation and Start are locked and refused.
  std::vector<std::string> during;
  m_Observer.OnProcessPendingMessages = [&] {
    // The hook is called at every pump. This condition picks one moment inside the run, so
    // `during` gets a single snapshot and a single refused start.
    if (m_Observer.Shown.size() != 2) return;
    // An enabled button shows its letter and a disabled one a dash, so "----X" means that only
    // Stop can be used. Start and Stop are optional in the view and can be dereferenced here
    // because the Progress page has set them before the run.
    during.push_back(std::string(m_View.Back ? "B" : "-") + (m_View.Next ? "N" : "-") + (m_View.Close ? "C" : "-") +
                     (*m_View.Start ? "S" : "-") + (*m_View.Stop ? "X" : "-"));
    // Called past the disabled button on purpose: the handler itself must refuse. The page is
    // checked after the run to be Progress still.
    m_Wizard.ButtonNextClick();
    during.push_back(m_Wizard.ProgressButtonStartClick() ? "started" : "refused");
  };
  EXPECT_TRUE(m_Wizard.ProgressButtonStartClick());
  EXPECT_THAT(during, ElementsAre("----X", "refused"));
  EXPECT_EQ(m_View.Page, TWizardPage::Progress);
  EXPECT_TRUE(m_Wizard.RecoveryDone());
  EXPECT_EQ(m_Wizard.FilesFound(), 2);
  EXPECT_TRUE(m_View.Next);
  EXPECT_EQ(m_View.Start, true);
  EXPECT_EQ(m_View.Stop, false);
  EXPECT_EQ(m_View.FilesFound, "2");
  EXPECT_THAT(m_Temp.Names(), ElementsAre("img1.jpg", "img2.jpg"));

  // A later cancelled run keeps Next enabled.
  m_Observer.OnProcessPendingMessages = [&] { m_Wizard.ProgressButtonStopClick(); };
  // The hook now stops the run at its pumps, so this one is cancelled. Next stays enabled because
  // the finished first run has already set the done state, and a cancelled run does not take it
  // back.
  EXPECT_TRUE(m_Wizard.ProgressButtonStartClick());
  EXPECT_EQ(m_Observer.Log.back(), "Recovery cancelled.");
  EXPECT_TRUE(m_View.Next);
  m_Wizard.ButtonNextClick();
  EXPECT_EQ(m_View.Page, TWizardPage::Finish);
  EXPECT_FALSE(m_View.Next);
}

// During a run FormCloseQuery answers false but remembers the request. CloseDue stays false until
// the run is over, and only then is the window closed. The run is not cut short: its last log line
// is "Recovery finished.", not the cancelled one.
TEST_F(WizardTest, CloseDuringARunIsPutOffUntilItsEnd) {
  Open();
  m_View.ClickRow(1);
  m_Wizard.ButtonNextClick();
  m_Wizard.ButtonNextClick();
  EXPECT_TRUE(m_Wizard.FormCloseQuery()) << "no run: the window closes at once";
  EXPECT_FALSE(m_Wizard.CloseDue());
  std::vector<std::string> during;
  m_Observer.OnProcessPendingMessages = [&] {
    if (m_Observer.Shown.size() != 3) return;
    during.push_back(m_Wizard.FormCloseQuery() ? "closes" : "put off");
    during.push_back(m_Wizard.CloseDue() ? "due" : "not due");
    during.push_back(m_View.Closed ? "closed" : "open");
  };
  EXPECT_TRUE(m_Wizard.ProgressButtonStartClick());
  EXPECT_THAT(during, ElementsAre("put off", "not due", "open"));
  EXPECT_EQ(m_Observer.Log.back(), "Recovery finished.") << "the close did not stop the run";
  EXPECT_TRUE(m_Wizard.CloseDue());
  EXPECT_TRUE(m_View.Closed) << "closed once the run was over";
}

// The counterpart of the put-off close: a finished run closes the window only if a close was asked
// for while it went on.
TEST_F(WizardTest, RunWithoutACloseRequestLeavesTheWindowOpen) {
  Open();
  m_Wizard.ButtonNextClick();
  m_Wizard.ButtonNextClick();
  EXPECT_TRUE(m_Wizard.ProgressButtonStartClick());
  EXPECT_TRUE(m_Wizard.RecoveryDone());
  EXPECT_FALSE(m_Wizard.CloseDue());
  EXPECT_FALSE(m_View.Closed);
}

TEST_F(WizardTest, StartOnADriveOfNoSectorsChangesNothing) {
  m_Services.Media[3] = std::make_unique<TFakeSectorSource>(0, 512);
  Open();
  m_Wizard.ButtonNextClick();
  m_Wizard.ButtonNextClick();
  // True says only that the click was not refused because of a run in progress, not that a run
  // took place. With no sectors there is no log line, no done state and no way on to the Finish
  // page.
  EXPECT_TRUE(m_Wizard.ProgressButtonStartClick());
  EXPECT_TRUE(m_Observer.Log.empty());
  EXPECT_FALSE(m_Wizard.RecoveryDone());
  EXPECT_FALSE(m_View.Next);
}

TEST_F(WizardTest, DriveOfNoSectorsHasNoMediaAndStartDisabled) {
  m_Services.Media[5] = std::make_unique<test::TEmptyImageSource>();
  Open();
  m_View.ClickRow(1);
  m_Wizard.ButtonNextClick();
  m_Wizard.ButtonNextClick();
  EXPECT_EQ(m_View.DriveStatus, "E:\\ (No media)");
  EXPECT_EQ(m_View.Start, false);
  EXPECT_TRUE(m_View.Back);
  m_Services.Media[5] = std::make_unique<TFakeSectorSource>(8, 512);
  // One step back, to the file types page, is enough to have the drive queried again. The Start
  // page need not be visited, and the choice of E stands.
  m_Wizard.ButtonBackClick();
  m_Wizard.ButtonNextClick();
  EXPECT_EQ(m_View.DriveStatus, "E:\\ (Ready)");
  EXPECT_EQ(m_View.Start, true);
}

// Closing the advanced settings copies the folder and the mode from the settings to the page. The
// drive is not chosen again, so the letter from the first show stays.
TEST_F(WizardTest, AdvancedParamsRefreshTheFolderAndTheCheckBoxOnly) {
  Open();
  m_Settings.RecoveryTargetFolder = "/elsewhere";
  m_Settings.RecoveryAdvancedMode = true;
  m_Wizard.AdvancedParamsClosed();
  EXPECT_EQ(m_View.Folder, "/elsewhere");
  EXPECT_EQ(m_View.ShowAdvancedVisible, true);
  EXPECT_EQ(m_Wizard.DriveLetter, 'C');
}

TEST_F(WizardTest, ShellActionsOpenTheFolderAndTheMakersPages) {
  Open();
  m_Wizard.FinishButtonExploreClick();
  m_Wizard.FinishButtonFeedbackClick();
  m_Wizard.LabelWebSiteClick();
  m_Wizard.ButtonHelpClick();
  EXPECT_THAT(m_Services.Explored, ElementsAre(m_Settings.RecoveryTargetFolder));
  // The feedback button opens "f" and the web site label "w", recorded in the order of the clicks.
  // Help goes through a service of its own and so adds no entry here.
  EXPECT_THAT(m_Services.Executed, ElementsAre("f|", "w|"));
  EXPECT_EQ(m_Services.HelpShown, 1);
}

// Start on the card E with the Progress page shown.
class WizardRunTest : public WizardTest {
 protected:
  // Leaves the wizard one Start click away from a run that finds two files. The bytes go into the
  // medium that m_Services holds at this point, so a test with a medium of its own must put it in
  // before this call.
  void OpenProgressOnTheCard() {
    Open();
    m_View.ClickRow(1);
    m_Wizard.ButtonNextClick();
    m_Wizard.ButtonNextClick();
    m_Services.Media[5]->PutBytes(0, {0xFF, 0xD8, 0xFF, 0xE0});
    m_Services.Media[5]->PutBytes(4, {0xFF, 0xD8, 0xFF, 0xE1});
  }
};

// A folder no file can be created in: a warning with the system's reason,
// and no run: no log line, nothing read or written, Next still disabled and
// the Finish page's count as it was.
TEST_F(WizardRunTest, FolderThatTakesNoFileIsRefusedWithoutARun) {
  // An ordinary file stands where the target's parent folder should be. Creating a folder below it
  // fails for every user, even one whom permissions would not stop.
  std::ofstream(m_Temp.File("card.img")) << "x";
  m_Settings.RecoveryTargetFolder = m_Temp.File("card.img") + FolderSeparator() + "rescue";
  OpenProgressOnTheCard();
  EXPECT_TRUE(m_Wizard.ProgressButtonStartClick());

  ASSERT_EQ(m_Prompts.Warnings.size(), 1u);
  // The expected reason comes from the standard library because its wording differs between
  // platforms. Only the beginning is compared, so the warning may go on after it.
  EXPECT_THAT(m_Prompts.Warnings[0], ::testing::StartsWith("The recovered files cannot be saved in the folder " +
                                                           m_Settings.RecoveryTargetFolder + ":\n\n" +
                                                           std::make_error_code(std::errc::not_a_directory).message()));
  EXPECT_TRUE(m_Observer.Log.empty());
  EXPECT_TRUE(m_Observer.RunningStates.empty());
  EXPECT_TRUE(m_Services.Media[5]->Requests.empty());
  EXPECT_FALSE(m_Wizard.RecoveryDone());
  EXPECT_FALSE(m_View.Next);
  EXPECT_EQ(m_View.Start, true) << "the user may choose another folder and start again";
  EXPECT_EQ(m_View.FilesFound, "0");
  EXPECT_THAT(m_Temp.Names(), ElementsAre("card.img"));
}

// The temporary folder is not known when the table is built, so a warning holds "{dir}" where its
// path belongs and the test fills it in.
struct TCountCase {
  const char* Name;
  const char* FailCreateOf;  // "": every file is created
  int Shown;                 // FinishLabel2
  std::vector<std::string> Warnings;
};

class WizardCountTest : public WizardRunTest, public ::testing::WithParamInterface<TCountCase> {};

// The Finish page counts the files written, and a run that ended on a fatal
// error says why in a box once it has ended.
TEST_P(WizardCountTest, FinishPageCountsTheFilesWrittenAndAFatalEndIsTold) {
  if (*GetParam().FailCreateOf != '\0') m_Sink.FailCreateOf = {GetParam().FailCreateOf};
  OpenProgressOnTheCard();
  std::vector<std::string> warnedDuring;
  // Collects at each pump whatever warnings exist by then. If the box came up during the run, a
  // later pump would find its text here.
  m_Observer.OnProcessPendingMessages = [&] {
    warnedDuring.insert(warnedDuring.end(), m_Prompts.Warnings.begin(), m_Prompts.Warnings.end());
  };
  EXPECT_TRUE(m_Wizard.ProgressButtonStartClick());
  EXPECT_TRUE(warnedDuring.empty()) << "the box comes after the run";
  std::vector<std::string> warnings;
  for (std::string text : GetParam().Warnings) {
    const std::size_t at = text.find("{dir}");
    // The 5 is the length of "{dir}". Only the first one in a text is replaced, so an expected
    // warning may name the folder once.
    if (at != std::string::npos) text.replace(at, 5, m_Temp.Path().string() + FolderSeparator());
    warnings.push_back(text);
  }
  EXPECT_EQ(m_Prompts.Warnings, warnings);
  EXPECT_EQ(m_Wizard.FilesFound(), GetParam().Shown);
  EXPECT_EQ(m_View.FilesFound, std::to_string(GetParam().Shown));
  // Next is enabled in both cases: a run that ended on an error counts as done too, so the user
  // can reach the Finish page and its count.
  EXPECT_TRUE(m_View.Next);
  m_Wizard.ButtonNextClick();
  EXPECT_EQ(m_View.FilesFound, std::to_string(GetParam().Shown));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WizardCountTest,
    ::testing::Values(TCountCase{"AllWritten", "", 2, {}},
                      TCountCase{"FirstNotCreated",
                                 "img1.jpg",
                                 1,
                                 {"The recovery ended on an error: cannot create {dir}img1.jpg: " +
                                  std::make_error_code(std::errc::permission_denied).message() + "."}}),
    [](const ::testing::TestParamInfo<TCountCase>& row) { return std::string(row.param.Name); });

// A bare folder name is taken under the home folder, by the run and by Explore.
TEST_F(WizardRunTest, RelativeFolderIsTakenUnderTheHomeFolder) {
  const std::string home = m_Temp.Path().string();
  const std::string separator = FolderSeparator();
  // The temporary folder plays the home folder, so the relative name resolves to a place that is
  // removed with the test's other files.
  m_Services.Home = home;
  m_Settings.RecoveryTargetFolder = "holiday";
  OpenProgressOnTheCard();
  m_Wizard.FinishButtonExploreClick();
  EXPECT_THAT(m_Services.Explored, ElementsAre(home + separator + "holiday"));
  EXPECT_TRUE(m_Wizard.ProgressButtonStartClick());
  // The run writes the resolved folder back into the settings, now with a separator at its end.
  // Explore shows the difference: before the run it opens the path without that separator,
  // afterwards with it.
  EXPECT_EQ(m_Settings.RecoveryTargetFolder, home + separator + "holiday" + separator);
  EXPECT_THAT(m_Temp.Names(), ElementsAre("holiday"));
  EXPECT_TRUE(std::filesystem::exists(m_Temp.Path() / "holiday" / "img1.jpg"));
  m_Wizard.FinishButtonExploreClick();
  EXPECT_EQ(m_Services.Explored.back(), home + separator + "holiday" + separator);
}

// Lists one file, a JPEG start at sector 0, on a volume "CARD".
class TOneFileReader final : public TFileSystemReader {
 public:
  // Leaves the source and the geometry unread and always succeeds, so the outcome depends only on
  // whether the wizard asks. The size of 4 matches the four bytes planted in sector 0. Calls lets
  // a test see that the reader was not used at all.
  bool List(TSectorSource& /*source*/, const TDriveGeometry& /*geometry*/, TFileListing& listing,
            std::string& /*why*/) override {
    ++Calls;
    listing.Volumes.push_back({1, "CARD", "FAT32", 0, 8});
    TListedFile file;
    file.Path = {"DCIM", "a.jpg"};
    file.Size = 4;
    file.Runs = {{0, 1}};
    listing.Files.push_back(file);
    return true;
  }
  int Calls = 0;
};

class WizardPassTest : public WizardRunTest {
 protected:
  // The services get only its address and do not own it. As a member of the derived fixture it is
  // destroyed before the wizard and the services, so nothing may call it during their teardown.
  TOneFileReader m_Reader;
};

// The pass before the carve runs with the services' reader, and only when ticked.
TEST_F(WizardPassTest, TheFileSystemPassReadsWithTheServicesReaderWhenTicked) {
  TOneFileReader& reader = m_Reader;
  m_Services.Reader = &reader;
  // The unticked round has to come first. Both rounds share one temporary folder, and the file
  // that the ticked round writes would still be there when the other expects none.
  for (const bool ticked : {false, true}) {
    SCOPED_TRACE(ticked ? "ticked" : "not ticked");
    m_Settings.RecoveryUseFileSystem = ticked;
    OpenProgressOnTheCard();
    EXPECT_TRUE(m_Wizard.ProgressButtonStartClick());
    EXPECT_EQ(reader.Calls, ticked ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(m_Temp.Path() / "CARD" / "DCIM" / "a.jpg"), ticked);
    // Makes each round count its own calls only.
    reader.Calls = 0;
  }
}

}  // namespace
}  // namespace salvora

namespace salvora {
namespace {

// A catalogue changed in the window that cannot be saved at shut-down is
// named to the user, and what stands at its path stays as it was.
TEST(ProgramShutdownTest, FailedCatalogueSaveNamesTheFile) {
  test::TTempFolder folder;
  const std::string path = folder.File("Salvora.ini");
  // The file put inside serves a second purpose: it shows at the end that the failed save did not
  // clear the folder away either.
  std::filesystem::create_directory(path);  // no file can replace a folder, whoever runs this
  { std::ofstream(folder.File("Salvora.ini/kept")) << "kept"; }
  TProgramModules::TEnvironment environment;
  environment.CataloguePath = path;
  TProgramModules modules(std::move(environment));
  modules.StartCatalogue();
  // StartCatalogue has to come first, since it sets up the global DataStorage. The flag then gives
  // the shut-down a change to save, and with it a reason to write to the blocked path.
  DataStorage->Modified = true;
  std::vector<TMessageBox> shown;
  static_cast<void>(RunShutdown(modules, [&](const TStepFailure& failure) {
    // Other steps may report failures of their own in this bare environment. Keeping only the
    // catalogue's makes the count of one independent of them.
    if (failure.Step == "catalogue") shown.push_back(StepFailureMessage(failure));
  }));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, "Unable to write to " + path);
  EXPECT_EQ(shown[0].Caption, "Error");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  std::ifstream kept(folder.File("Salvora.ini/kept"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

// Drives is compared only where Error is empty. An error row therefore says nothing about drives
// read before the bad argument, such as the E=/x that precedes "--help".
struct TArgumentsCase {
  std::vector<std::string> Arguments;
  std::vector<std::string> Drives;  // "E|PATH"
  std::string Error;
};

class WizardArgumentsTest : public ::testing::TestWithParam<TArgumentsCase> {};

TEST_P(WizardArgumentsTest, DrivesOrWhyNot) {
  const TWizardArguments arguments = ParseWizardArguments(GetParam().Arguments);
  std::vector<std::string> drives;
  for (const TDriveMapping& drive : arguments.Drives) drives.push_back(std::string(1, drive.Letter) + "|" + drive.Path);
  EXPECT_EQ(arguments.Error, GetParam().Error);
  if (GetParam().Error.empty()) {
    EXPECT_EQ(drives, GetParam().Drives);
  }
}

// Begins with the quotation mark that closes the refused argument, so a case only appends it to
// the argument's text. It must stay above the table, which reads it while the file's globals are
// being set up in order.
const std::string kUsage = "\". Usage: Salvora [--drive LETTER=PATH]...";
// A mapping is split at its first equals sign, so "F=/a=b.img" keeps "/a=b.img" as its path. The
// letter may be small and carry a colon: "e:" becomes E. A "--drive" with nothing after it is
// reported like an unknown argument.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, WizardArgumentsTest,
    ::testing::Values(
        TArgumentsCase{{}, {}, ""},
        TArgumentsCase{{"--drive", "E=/img/card.img"}, {"E|/img/card.img"}, ""},
        TArgumentsCase{{"--drive=e:=/dev/sdb", "--drive", "F=/a=b.img"}, {"E|/dev/sdb", "F|/a=b.img"}, ""},
        TArgumentsCase{{"card.img"}, {}, "Salvora takes no argument \"card.img" + kUsage},
        TArgumentsCase{{"--drive", "E=/x", "--help"}, {}, "Salvora takes no argument \"--help" + kUsage},
        TArgumentsCase{{"--drive"}, {}, "Salvora takes no argument \"--drive" + kUsage},
        TArgumentsCase{{"--drive", "1=/x"}, {}, "--drive \"1=/x\": the drive letter must be one of A to Z"},
        TArgumentsCase{{"--drive=E"}, {}, "--drive \"E\" is not LETTER=PATH"}));

// The error names "F=", although "x" after it is bad as well: reading ends at the first text that
// fails. The good list shows that a small 'f' is stored as 'F'.
TEST(WizardArgumentsTest, DriveOptionTextsStopAtTheFirstBadOne) {
  EXPECT_EQ(DrivesFromOptions({"E=/a.img", "F=", "x"}).Error, "--drive \"F=\" names no path");
  const TWizardArguments good = DrivesFromOptions({"E=/a.img", "f=/b.img"});
  EXPECT_TRUE(good.Error.empty());
  ASSERT_EQ(good.Drives.size(), 2u);
  EXPECT_EQ(good.Drives[1].Letter, 'F');
}

// A failure that brings no sentence of its own still gives the user a readable text, built from
// the step's name.
TEST(ProgramShutdownTest, StepWithoutASentenceIsNamed) {
  EXPECT_EQ(StepFailureMessage(TStepFailure{"settings", ""}).Text, "The settings failed.");
}

}  // namespace
}  // namespace salvora
