// SPDX-License-Identifier: GPL-3.0-or-later
// A wizard window in memory and scripted system services, for the wizard's rules.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Utils.h"
#include "recovery/OutputSink.h"
#include "tests/fakes/FakeSectorSource.h"
#include "ui/Wizard.h"

namespace salvora::test {

/// Holds what the rules set, and forwards its events to the wizard as a window does.
class TFakeWizardView : public TWizardView {
 public:
  TWizard* Wizard = nullptr;  // for the window's events

  [[nodiscard]] TWizardPage ActivePage() const override { return Page; }
  void SetActivePage(TWizardPage page) override { Page = page; }
  void SetNavigation(bool back, bool next, bool close) override {
    Back = back;
    Next = next;
    Close = close;
  }
  void SetStartEnabled(bool enabled) override { Start = enabled; }
  void SetStopEnabled(bool enabled) override { Stop = enabled; }
  void ShowDriveStatus(const std::string& text) override { DriveStatus = text; }
  void ShowFilesFound(const std::string& text) override { FilesFound = text; }
  void ShowDestinationFolder(const std::string& folder) override { Folder = folder; }
  void SetShowAdvancedVisible(bool visible) override { ShowAdvancedVisible = visible; }
  void SetDriveRows(const std::vector<TDriveListRow>& rows) override {
    Captions.clear();
    for (const TDriveListRow& row : rows) Captions.push_back(row.Caption);
    Focused.reset();
    Selected.reset();
  }
  [[nodiscard]] int DriveRowCount() const override { return static_cast<int>(Captions.size()); }
  void FocusDriveList() override { ListHasFocus = true; }
  void FocusAndSelectDriveRow(int row) override { Focused = Selected = row; }
  [[nodiscard]] std::optional<std::string> FocusedDriveCaption() const override {
    if (!Focused) return std::nullopt;
    return Captions.at(static_cast<std::size_t>(*Focused));
  }
  void CloseWindow() override { Closed = Wizard->FormCloseQuery(); }

  /// The window is shown (again).
  void ShowWindow() { Wizard->WindowShown(); }
  /// A mouse click on row `row`: focuses and selects it, then the click event.
  void ClickRow(int row) {
    Focused = Selected = row;
    Wizard->StartListViewDrivesClick();
  }

  TWizardPage Page = TWizardPage::Start;
  bool Back = false, Next = false, Close = false;
  std::optional<bool> Start, Stop;  // empty until set
  std::string DriveStatus = "?:\\";
  std::string FilesFound = "#";
  std::string Folder = "Path";
  std::optional<bool> ShowAdvancedVisible;
  std::vector<std::string> Captions;
  std::optional<int> Focused, Selected;
  bool ListHasFocus = false;
  bool Closed = false;
};

/// An empty image file: its geometry query answers, with no sectors (a fake
/// medium of no sectors answers false, as a drive without media does).
class TEmptyImageSource final : public TFakeSectorSource {
 public:
  TEmptyImageSource() : TFakeSectorSource(0, 512) {}
  [[nodiscard]] bool GetDriveGeometry(TDriveGeometry& geometry) override {
    static_cast<void>(TFakeSectorSource::GetDriveGeometry(geometry));
    return true;
  }
};

/// Drives by letter: a caption, readiness, and a fake medium for runs.
class TFakeWizardServices : public TWizardServices {
 public:
  explicit TFakeWizardServices(TOutputSink& output) : m_Output(output) {}

  [[nodiscard]] std::vector<TDriveListRow> DriveRows() override {
    ++RowQueries;
    std::vector<TDriveListRow> rows;
    for (const std::string& caption : Captions) {
      TDriveListRow row;
      row.Caption = caption;
      if (rows.size() < Locations.size()) row.Location = Locations[rows.size()];
      rows.push_back(row);
    }
    return rows;
  }
  [[nodiscard]] bool GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) override {
    GeometryQueries.push_back(drive);
    const auto medium = Media.find(drive);
    if (medium == Media.end() || !medium->second) return false;
    return medium->second->GetDriveGeometry(geometry);
  }
  [[nodiscard]] std::unique_ptr<TSectorSource> SectorSource(std::uint8_t drive) override {
    // The run reads the medium through a forwarding source, so the test keeps it.
    struct TForward : TSectorSource {
      explicit TForward(TSectorSource* target) : Target(target) {}
      bool ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest, std::size_t bytes) override {
        return Target != nullptr && Target->ReadSectors(first, count, dest, bytes);
      }
      bool GetDriveGeometry(TDriveGeometry& geometry) override {
        if (Target == nullptr) {
          geometry.TotalSectors = 0;
          return false;
        }
        return Target->GetDriveGeometry(geometry);
      }
      bool HoldsFolder(const std::string& folder) const override {
        return Target != nullptr && Target->HoldsFolder(folder);
      }
      TSectorSource* Target;
    };
    const auto medium = Media.find(drive);
    return std::make_unique<TForward>(medium == Media.end() ? nullptr : medium->second.get());
  }
  [[nodiscard]] TOutputSink& Output() override { return m_Output; }
  bool ExecuteFile(const std::string& fileName, const std::string& parameters) override {
    Executed.push_back(fileName + "|" + parameters);
    return true;
  }
  void ShowHelpContents() override { ++HelpShown; }
  void ExploreFolder(const std::string& folder) override { Explored.push_back(folder); }
  void SwitchOffCriticalErrorBoxes() override { ++CriticalErrorsOff; }
  /// The platform's, as the program's own services answer: the home folder
  /// and the test folders are in its style.
  [[nodiscard]] std::string FolderSeparator() override { return salvora::FolderSeparator(); }
  [[nodiscard]] std::string HomeFolder() override { return Home; }
  [[nodiscard]] bool FileSystemPass() override { return ReadsFileSystems; }
  [[nodiscard]] TFileSystemReader* FileSystemReader() override { return ReadsFileSystems ? Reader : nullptr; }

  std::vector<std::string> Captions;
  std::vector<std::string> Locations;  // by row; rows past its end have none
  std::string Home = "/home/tester";
  bool ReadsFileSystems = true;
  TFileSystemReader* Reader = nullptr;  // what FileSystemReader() gives while ReadsFileSystems
  std::map<std::uint8_t, std::unique_ptr<TFakeSectorSource>> Media;  // null: no medium in the drive
  int RowQueries = 0;
  std::vector<std::uint8_t> GeometryQueries;
  std::vector<std::string> Executed;
  std::vector<std::string> Explored;
  int HelpShown = 0;
  int CriticalErrorsOff = 0;

 private:
  TOutputSink& m_Output;
};

}  // namespace salvora::test
