// SPDX-License-Identifier: GPL-3.0-or-later
// The Advanced Parameters dialog: destination folder, file name prefix,
// retries, sectors per read, trimming, the file-system pass and the advanced mode.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <functional>

#include "ui/AdvancedParams.h"
#include "ui/Wizard.h"
#include "ui/qt/Widgets.h"

namespace salvora::qt {

class TAdvancedParamsForm : public QDialog {
  Q_OBJECT
 public:
  /// `settings` is filled into the controls now and written only by OK.
  TAdvancedParamsForm(TSettings& settings, TWizardServices& services, QWidget* parent = nullptr);

  /// The folder browser: given the initial folder (may be empty), answers the
  /// chosen folder or "" when cancelled. Tests replace it.
  std::function<std::string(const std::string&)> BrowseForFolder;

  QTabWidget* PageControl;
  QLineEdit* EditDestinationFolder;
  QPushButton* ButtonBrowse;
  QLineEdit* EditFilenamePrefix;
  TSpinEdit* EditRetryCount;
  TSpinEdit* EditSectorsToRead;
  QCheckBox* CheckBoxTrimFiles;
  QCheckBox* CheckBoxUseFileSystem;  // hidden when the host has no file-system pass
  QCheckBox* CheckBoxAdvancedMode;
  QPushButton* ButtonOk;
  QPushButton* ButtonCancel;
  QPushButton* ButtonHelp;

  /// The controls as values.
  [[nodiscard]] TAdvancedParamsValues Values() const;

 private:
  void FormCreate();
  void ButtonOkClick();
  void ButtonBrowseClick();

  TSettings& m_Settings;
  TWizardServices& m_Services;
};

/// The system's folder selection dialog: caption "Select Folder", prompt
/// "Folder:", file-system folders only, starting at `initial` or the desktop.
[[nodiscard]] std::string BrowseDirectoryDlg(const std::string& initial, QWidget* parent);

}  // namespace salvora::qt
