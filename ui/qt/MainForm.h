// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard window: four pages, the bottom bar and the side picture, bound
// to the wizard's rules; the Progress page is the run's observer.
#pragma once

#include <QCheckBox>
#include <QWidget>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "ui/RunDisplay.h"
#include "ui/Wizard.h"
#include "ui/qt/Widgets.h"

namespace salvora::qt {

class TMainForm : public QWidget,
                  public TWizardView,
                  public TFileTypesView,
                  public TRunObserver,
                  public TUserPrompts,
                  private TRunPageView {
  Q_OBJECT
 public:
  /// Everything must outlive the window. Runs the creation steps.
  TMainForm(TDataStorage& catalogue, TSettings& settings, TWizardServices& services, TMakerLinks links,
            QWidget* parent = nullptr);
  ~TMainForm() override;

  [[nodiscard]] TWizard& Wizard() noexcept { return m_Wizard; }
  [[nodiscard]] TFileTypesPage& FileTypes() noexcept { return m_FileTypes; }
  /// The tree item of `node` of the file types page's tree.
  [[nodiscard]] QTreeWidgetItem* TypesItem(TCheckTree::TNode node) const;

  /// Opens a modal dialog owned by the window; tests replace it.
  std::function<void()> OpenAdvancedParams;
  std::function<void()> OpenAbout;

  // The controls, by their names.
  QLabel* Image1;
  QPushButton* ButtonAbout;
  TLinkLabel* LabelWebSite;
  QPushButton* ButtonBack;
  QPushButton* ButtonNext;
  QPushButton* ButtonClose;
  QPushButton* ButtonHelp;
  QStackedWidget* PageControlMain;
  QWidget* TabSheetStart;
  QWidget* TabSheetTypes;
  QWidget* TabSheetProgress;
  QWidget* TabSheetFinish;
  QPushButton* StartButtonRescan;
  TDriveListView* StartListViewDrives;
  QLineEdit* StartEditDestinationFolderView;
  QPushButton* StartButtonAdvParams;
  TFormatTreeView* TypesTreeView;
  QPushButton* TypesAdvButtonAdd;
  QPushButton* TypesAdvButtonModify;
  QPushButton* TypesAdvButtonDelete;
  QCheckBox* TypesCheckBoxShowAdvanced;
  QLabel* ProgressLabelDestinationFolder;
  TBusyAnimation* ProgressAnimate;
  QProgressBar* ProgressBar;
  QLabel* ProgressLabelTimeLeft;  // the run's time left, beside the bar
  QPushButton* ProgressButtonStart;
  QPushButton* ProgressButtonStop;
  QLabel* ProgressLabelCurSector;
  QLabel* ProgressLabelFilesFound;
  QLabel* ProgressLabelReadErrors;
  QLabel* ProgressLabelTotalSectors;
  QLabel* LabelStatus;
  QPlainTextEdit* ProgressMemoLog;
  QLabel* FinishLabel2;
  QPushButton* FinishButtonExplore;
  QPushButton* FinishButtonFeedback;

  // TWizardView
  [[nodiscard]] TWizardPage ActivePage() const override;
  void SetActivePage(TWizardPage page) override;
  void SetNavigation(bool back, bool next, bool close) override;
  void SetStartEnabled(bool enabled) override;
  void SetStopEnabled(bool enabled) override;
  void ShowDriveStatus(const std::string& text) override;
  void ShowFilesFound(const std::string& text) override;
  void ShowDestinationFolder(const std::string& folder) override;
  void SetShowAdvancedVisible(bool visible) override;
  void SetDriveRows(const std::vector<TDriveListRow>& rows) override;
  [[nodiscard]] int DriveRowCount() const override;
  void FocusDriveList() override;
  void FocusAndSelectDriveRow(int row) override;
  [[nodiscard]] std::optional<std::string> FocusedDriveCaption() const override;
  void CloseWindow() override;

  // TFileTypesView
  void ShowTree(const TCheckTree& tree) override;
  void UpdateTree(const TCheckTree& tree) override;
  [[nodiscard]] TCheckTree::TNode SelectedNode() const override;
  void SetTreeNarrow(bool narrow) override;
  void SetButtons(bool add, bool modify, bool remove) override;
  void SetModifyDeleteEnabled(bool enabled) override;
  void FocusTree() override;
  [[nodiscard]] bool ConfirmDelete(const std::string& question) override;
  [[nodiscard]] bool EditFormatProperties(TFormat& format) override;
  /// Opens the Format properties dialog; tests replace it.
  std::function<bool(TFormat&)> OpenFormatProperties;

  // TRunObserver: counters and log lines are shown by the rules of TRunPage.
  void AddLogLine(const std::string& line) override;
  void SetRunning(bool running) override;
  void StateChanged() override;
  void ShowTotalSectors(std::uint64_t total) override;
  void ShowReadErrors(std::uint64_t count) override;
  void ShowFilesFound(std::int32_t count) override;
  void ShowSector(std::uint64_t sector, int percent) override;
  void ShowFilesListed(std::uint64_t files) override { m_RunPage.ShowFilesListed(files); }
  void ProcessPendingMessages() override;
  void ShowProblem(const std::string& text) override;

  // TUserPrompts: the modal boxes; the wizard's run asks through TRunPrompts.
  void Warn(const std::string& text) override;
  TAnswer ConfirmYesNo(const std::string& text) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildStartPage();
  void BuildTypesPage();
  void BuildProgressPage();
  void BuildFinishPage();
  void BuildBottomBar(QWidget* bar);
  void FormCreate();
  // TRunPageView
  void ShowRunState(const TRunState& state) override;
  void DrawCounters(const TRunCounters& counters) override;
  void AppendLog(const std::string& lines) override;
  void ProcessMessages() override;

  // Appending to the memo costs a good part of a millisecond a call: during a
  // run the lines wait for the pump and are added together, at every pump.
  TRunPage m_RunPage{*this, std::chrono::milliseconds(0)};
  TRunPrompts m_Prompts{m_RunPage, *this};
  TWizard m_Wizard;
  TFileTypesPage m_FileTypes;
  TWizardServices& m_Services;
  std::vector<QTreeWidgetItem*> m_TypesItems;  // by node of the page's tree
  TMakerLinks m_Links;
};

}  // namespace salvora::qt
