// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's dialogs in native Windows controls: the About box, Advanced
// Parameters and File Format Properties. Windows only.
#pragma once

#include <functional>
#include <string>

#include "settings/SettingsRecord.h"
#include "ui/AdvancedParams.h"
#include "ui/FormatProps.h"
#include "ui/Wizard.h"
#include "ui/win32/FormWindow.h"

namespace salvora::winui {

/// The About box: the program's name, version, description and the maker's links.
class TAboutForm final : public TFormWindow {
 public:
  /// `services` opens the links and the help; it must outlive the box.
  TAboutForm(TWizardServices& services, const TMakerLinks& links, HWND owner);

 protected:
  void OnCommand(int id, UINT code) override;
  void PaintPicture(int id, HDC dc, const RECT& rect) override;

 private:
  TWizardServices& m_Services;
  TMakerLinks m_Links;
};

/// Advanced Parameters: the destination folder, file name prefix, retries,
/// sectors per read, trimming and the advanced mode, on two tabs.
class TAdvancedParamsForm final : public TFormWindow {
 public:
  /// `settings` is filled into the controls now and written only by OK.
  TAdvancedParamsForm(TSettings& settings, TWizardServices& services, HWND owner);

  /// The folder browser: given the initial folder (may be empty), answers the
  /// chosen folder or "" when cancelled.
  std::function<std::string(const std::string&)> BrowseForFolder;

  /// The controls as values.
  [[nodiscard]] TAdvancedParamsValues Values() const;

 protected:
  void OnCommand(int id, UINT code) override;
  LRESULT OnNotify(NMHDR& header) override;
  [[nodiscard]] TSpinRange SpinRange(int id) const override;

 private:
  void ShowTab(int tab);

  TSettings& m_Settings;
  TWizardServices& m_Services;
};

/// File Format Properties: one catalogue format's eight values.
class TFormatPropForm final : public TFormWindow {
 public:
  TFormatPropForm(TWizardServices& services, HWND owner);
  void SetValues(const TFormatPropsValues& values);
  [[nodiscard]] TFormatPropsValues Values() const;

  /// OK asks it about the title typed: a text refuses the title, shown in a
  /// warning box (kTitleRefusalCaption), and the dialog stays open with the
  /// title selected. Unset: OK takes any title.
  std::function<std::string(const std::string& title)> RefuseTitle;

 protected:
  void OnCommand(int id, UINT code) override;
  [[nodiscard]] TSpinRange SpinRange(int id) const override;

 private:
  /// LabelScriptCheck from the script editor's text.
  void ShowScriptCheck();

  TWizardServices& m_Services;
};

/// Opens the dialog modally on `format`'s eight values; true, with all eight
/// written back, when it was closed with OK. With `catalogue`, the formats
/// `format` is or will be among, OK refuses a title TitleRefusal refuses.
bool EditFormatProperties(TFormat& format, TWizardServices& services, HWND owner,
                          const TFormatsList* catalogue = nullptr);

/// The shell's folder browser: caption "Select Folder", prompt "Folder:",
/// file-system folders only, starting at `initial` (or the desktop when it
/// is empty), centred on the screen. "" when cancelled.
[[nodiscard]] std::string BrowseDirectoryDlg(const std::string& initial, HWND owner);

}  // namespace salvora::winui
