// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's rules without a toolkit.
#include "ui/Wizard.h"

#include <utility>

#include "media/IORoutines.h"
#include "ui/AdvancedParams.h"

namespace salvora {

// Holds the wizard's page flow and button rules, acting on the window and the system only through
// TWizardView and TWizardServices. Free functions work out the drive choice, the button states and
// the status text, and TWizard passes the results to the view. A click in the drive list sets
// DriveLetter and DriveNumber; CheckState queries that drive, and ProgressButtonStartClick builds
// a TRecoveryRun on it. That run processes window messages while it works, so clicks can arrive in
// the middle of it, and paging, starting and closing test Recovering() first.
TDriveChoice ChooseDrive(const std::optional<std::string>& focusedCaption) noexcept {
  TDriveChoice choice;
  if (!focusedCaption || focusedCaption->empty()) return choice;
  const char first = focusedCaption->front();
  choice.DriveLetter = first;
  if (first >= 'A' && first <= 'Z') {
    choice.DriveNumber = DriveNumberOf(first);
    choice.NextEnabled = true;
  }
  return choice;
}

// The values stand in the order Back, Next, Close, Start, Stop. An empty Start or Stop tells
// CheckState to leave that button as it is. On the Progress page a run disables everything but
// Stop, and Next waits until a recovery is done.
TPageButtons PageButtons(TWizardPage page, bool recovering, bool recoveryDone) noexcept {
  switch (page) {
    case TWizardPage::Start:
      return {false, true, true, std::nullopt, std::nullopt};
    case TWizardPage::Types:
      return {true, true, true, std::nullopt, std::nullopt};
    case TWizardPage::Progress:
      if (recovering) return {false, false, false, false, true};
      return {true, recoveryDone, true, true, false};
    case TWizardPage::Finish:
      return {true, false, true, std::nullopt, std::nullopt};
  }
  return {};
}

std::string DriveStatusText(char driveLetter, std::string_view status) {
  return std::string(1, driveLetter) + ":\\ (" + std::string(status) + ")";
}

// The sector count matters only when the query succeeded, where zero means no media. The row is
// looked at only after a failed query, to tell a refused drive from one that is not ready.
TDriveReadiness DriveReadiness(bool queried, std::uint64_t totalSectors, const TDriveListRow* row) noexcept {
  if (queried) return totalSectors > 0 ? TDriveReadiness{true, "Ready"} : TDriveReadiness{false, "No media"};
  if (row != nullptr && row->Params.AccessDenied) return {false, "No access"};
  return {false, "Not ready"};
}

namespace {

/// The row of `rows` whose caption chooses `driveLetter`; null when none does.
const TDriveListRow* RowOfDrive(const std::vector<TDriveListRow>& rows, char driveLetter) noexcept {
  // Letters such as '?' or '\0' stand for no drive and must not match a caption that happens to
  // begin with them.
  if (driveLetter < 'A' || driveLetter > 'Z') return nullptr;
  for (const TDriveListRow& row : rows) {
    if (!row.Caption.empty() && row.Caption.front() == driveLetter) return &row;
  }
  return nullptr;
}

}  // namespace

int StartPageRow(const std::vector<TDriveListRow>& rows, char driveLetter) noexcept {
  const TDriveListRow* row = RowOfDrive(rows, driveLetter);
  // The row points into the vector's own storage, so the difference is its index. Row 0 is also
  // the answer when nothing matches, even for an empty list, so the caller checks that there are
  // rows.
  return row != nullptr ? static_cast<int>(row - rows.data()) : 0;
}

TWizard::TWizard(TWizardView& view, TWizardServices& services, TDataStorage& catalogue, TSettings& settings,
                 TRunObserver& observer, TUserPrompts& prompts, TMakerLinks links)
    : m_View(view),
      m_Services(services),
      m_Catalogue(catalogue),
      m_Settings(settings),
      m_Observer(observer),
      m_Prompts(prompts),
      m_Links(std::move(links)) {}

TWizard::~TWizard() = default;

void TWizard::FormCreate() {
  ShowPage(TWizardPage::Start);
  m_Services.SwitchOffCriticalErrorBoxes();
  FillDriveList();
  m_View.ShowDestinationFolder(m_Settings.RecoveryTargetFolder);
  m_RecoveryDone = false;
}

void TWizard::FormCreateFileTypes() {
  // Without a file types object only the visibility of the advanced box is set.
  if (m_FileTypes != nullptr) {
    m_FileTypes->TypesCheckBoxShowAdvancedClick(false);  // the box is unticked at creation
    m_FileTypes->ReloadFileFormats();
  }
  m_View.SetShowAdvancedVisible(m_Settings.RecoveryAdvancedMode);
}

void TWizard::ShowPage(TWizardPage page) {
  // Asked before SetActivePage, since afterwards the active page would already be Start and a real
  // change could not be told from a repeat.
  const bool toStart = page == TWizardPage::Start && m_View.ActivePage() != TWizardPage::Start;
  m_View.SetActivePage(page);
  // Before the window is shown the focus work is left to WindowShown, which does it once if Start
  // is still the active page.
  if (toStart && m_WindowShown) TabSheetStartShow();
}

void TWizard::WindowShown() {
  if (m_WindowShown) return;
  m_WindowShown = true;
  if (m_View.ActivePage() == TWizardPage::Start) TabSheetStartShow();
}

void TWizard::FillDriveList() {
  m_DriveRows = m_Services.DriveRows();
  m_View.SetDriveRows(m_DriveRows);
}

void TWizard::TabSheetStartShow() {
  m_View.FocusDriveList();
  // The drive chosen before the user went on stays chosen when they come back.
  if (m_View.DriveRowCount() > 0) m_View.FocusAndSelectDriveRow(StartPageRow(m_DriveRows, DriveLetter));
  // Reads the choice back from the view, so that DriveLetter, DriveNumber and the Next button
  // agree with the row now focused, or with none.
  StartListViewDrivesClick();
}

void TWizard::StartListViewDrivesClick() {
  const TDriveChoice choice = ChooseDrive(m_View.FocusedDriveCaption());
  DriveLetter = choice.DriveLetter;
  DriveNumber = choice.DriveNumber;
  m_View.SetNavigation(false, choice.NextEnabled, true);
}

void TWizard::StartButtonRescanClick() { FillDriveList(); }

void TWizard::AdvancedParamsClosed() {
  m_View.ShowDestinationFolder(m_Settings.RecoveryTargetFolder);
  m_View.SetShowAdvancedVisible(m_Settings.RecoveryAdvancedMode);
}

void TWizard::ButtonNextClick() {
  const int page = static_cast<int>(m_View.ActivePage());
  // On the last page or during a run the page stays, but CheckState still refreshes the buttons.
  if (!Recovering() && page < kWizardPageCount - 1) ShowPage(static_cast<TWizardPage>(page + 1));
  CheckState();
}

void TWizard::ButtonBackClick() {
  const int page = static_cast<int>(m_View.ActivePage());
  if (!Recovering() && page > 0) ShowPage(static_cast<TWizardPage>(page - 1));
  CheckState();
}

void TWizard::CheckState() {
  const TPageButtons buttons = PageButtons(m_View.ActivePage(), Recovering(), m_RecoveryDone);
  m_View.SetNavigation(buttons.Back, buttons.Next, buttons.Close);
  if (buttons.Start) m_View.SetStartEnabled(*buttons.Start);
  if (buttons.Stop) m_View.SetStopEnabled(*buttons.Stop);
  // With no drive chosen there is nothing to query, and the status text stays as it was.
  if (DriveLetter != '?' && DriveLetter != '\0') {
    const bool queried = m_Services.GetDriveGeometry(DriveNumber, DriveGeometry);
    const TDriveReadiness readiness =
        DriveReadiness(queried, DriveGeometry.TotalSectors, RowOfDrive(m_DriveRows, DriveLetter));
    // Comes after the page's own Start state, so an unreadable drive can only take Start away,
    // never enable it.
    if (!readiness.Readable) m_View.SetStartEnabled(false);
    m_View.ShowDriveStatus(DriveStatusText(DriveLetter, readiness.Status));
  }
  m_View.ShowFilesFound(std::to_string(FilesFound()));
}

// Resolves the folder in the settings against the home folder. Only the first character of the
// separator is used, and '/' when it is empty.
std::string TWizard::AbsoluteDestination() {
  const std::string separator = m_Services.FolderSeparator();
  return AbsoluteFolder(m_Settings.RecoveryTargetFolder, m_Services.HomeFolder(),
                        separator.empty() ? '/' : separator.front());
}

bool TWizard::ProgressButtonStartClick() {
  if (Recovering()) return false;  // reached from the run's own message processing
  // A relative folder kept from before would follow the working folder.
  m_Settings.RecoveryTargetFolder = AbsoluteDestination();
  m_Source = m_Services.SectorSource(DriveNumber);
  TRunOptions options;
  options.FolderSeparator = m_Services.FolderSeparator();
  options.FileSystem = m_Services.FileSystemReader();
  m_Run = std::make_unique<TRecoveryRun>(*m_Source, m_Catalogue, m_Settings, m_Services.Output(), m_Observer,
                                         m_Prompts, options);
  m_Run->DriveLetter = DriveLetter;
  // The run begins with the geometry CheckState last queried, and its own version is copied back
  // once it ends, so that later checks start from it.
  m_Run->DriveGeometry = DriveGeometry;
  // The outcome is taken from LastEnd() below, which tells the kinds of ending apart.
  static_cast<void>(m_Run->StartRecovery());
  DriveGeometry = m_Run->DriveGeometry;
  // A drive of no sectors, or a destination refused before reading, changes nothing.
  const TRunEnd end = m_Run->LastEnd();
  if (end != TRunEnd::NotStarted && end != TRunEnd::Refused) m_FilesFound = m_Run->FilesFound;
  // Once a recovery is done the flag holds through later runs that end early, so Next stays
  // available on the Progress page; FormCreate clears it.
  m_RecoveryDone = m_RecoveryDone || m_Run->RecoveryDone;
  CheckState();
  if (end == TRunEnd::Fatal) m_Prompts.Warn("The recovery ended on an error: " + m_Run->EndReason() + ".");
  // Done last, after the buttons are refreshed and an error has been shown.
  if (CloseDue()) m_View.CloseWindow();  // the close asked for during the run
  return true;
}

void TWizard::ProgressButtonStopClick() {
  // Only raises a flag on the run, whose StartRecovery call is still in progress further up the
  // stack. Each start builds a new run, so a click after the end does not carry over to the next
  // one.
  if (m_Run != nullptr) m_Run->StopRequested = true;
}

void TWizard::FinishButtonExploreClick() { m_Services.ExploreFolder(AbsoluteDestination()); }

void TWizard::FinishButtonFeedbackClick() { m_Services.ExecuteFile(m_Links.Feedback, ""); }

void TWizard::LabelWebSiteClick() { m_Services.ExecuteFile(m_Links.WebSite, ""); }

void TWizard::ButtonHelpClick() { m_Services.ShowHelpContents(); }

// During a run the close is refused and remembered, because ProgressButtonStartClick is still
// using this object; it closes the window itself once the run has returned.
bool TWizard::FormCloseQuery() {
  if (!Recovering()) return true;
  m_CloseRequested = true;
  return false;
}

}  // namespace salvora
