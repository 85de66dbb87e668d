// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard window in native Windows controls: four tab-less pages, the
// bottom bar and the side picture, bound to the wizard's rules; the Progress
// page is the run's observer. Windows only.
#pragma once

#include <functional>
#include <vector>

#include "ui/RunDisplay.h"
#include "ui/Wizard.h"
#include "ui/win32/FormWindow.h"

namespace salvora::winui {

class TMainForm final : public TFormWindow,
                        public TWizardView,
                        public TFileTypesView,
                        public TRunObserver,
                        public TUserPrompts,
                        private TRunPageView {
 public:
  /// Everything must outlive the window. Creates it and runs the creation steps; Show() shows it.
  TMainForm(TDataStorage& catalogue, TSettings& settings, TWizardServices& services, TMakerLinks links);
  ~TMainForm() override;

  /// Shows the window for the first time (the Start page's show event).
  void Show();
  [[nodiscard]] TWizard& Wizard() noexcept { return m_Wizard; }
  [[nodiscard]] TFileTypesPage& FileTypes() noexcept { return m_FileTypes; }

  /// Modal dialogs owned by the window; the program sets them.
  std::function<void()> OpenAbout;
  std::function<void()> OpenAdvancedParams;
  std::function<bool(TFormat&)> OpenFormatProperties;

  // TWizardView
  [[nodiscard]] TWizardPage ActivePage() const override { return m_Page; }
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

  // TRunObserver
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
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnCommand(int id, UINT code) override;
  LRESULT OnNotify(NMHDR& header) override;
  void PaintPicture(int id, HDC dc, const RECT& rect) override;
  void OnClose() override;

 private:
  static LRESULT CALLBACK TreeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR data);
  static LRESULT CALLBACK DriveListProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                             DWORD_PTR data);
  /// A tool of the drive tip for each row, telling its location.
  void SetDriveTips(const std::vector<TDriveListRow>& rows);
  /// The tools over their rows as the list now shows them.
  void PlaceDriveTips();
  void ShowPageControls();
  // TRunPageView
  void ShowRunState(const TRunState& state) override;
  void DrawCounters(const TRunCounters& counters) override;
  void AppendLog(const std::string& lines) override;
  void ProcessMessages() override;
  [[nodiscard]] TCheckTree::TNode NodeAt(HTREEITEM item) const;

  // Each addition to the edit control redraws its scroll bar, several
  // milliseconds under Wine: during a run the lines wait, and are added
  // together at a pump once the oldest has waited half a second (longer
  // when the last addition was slow).
  TRunPage m_RunPage{*this, TLogBatch::kLogInterval};
  TRunPrompts m_Prompts{m_RunPage, *this};
  TWizard m_Wizard;
  TFileTypesPage m_FileTypes;
  TMakerLinks m_Links;
  TWizardPage m_Page = TWizardPage::Start;
  bool m_TreeNarrow = false;
  bool m_ShowAdvancedVisible = false;
  bool m_BoxPressed = false;            // a left press stepped a box; its release is the click
  std::vector<HTREEITEM> m_TypesItems;  // by node of the page's tree
  HWND m_DriveTip = nullptr;       // the drive list's tip, owned by the window
  std::size_t m_DriveTipRows = 0;  // its tools: one per row, numbered by row
  HIMAGELIST m_NodeImages = nullptr;
  HIMAGELIST m_BoxImages = nullptr;
  HICON m_StartIcon = nullptr;
  HICON m_StopIcon = nullptr;
  bool m_HasAnimation = false;
  std::optional<TRunCounters> m_Drawn;  // the counters as the controls show them
};

}  // namespace salvora::winui
