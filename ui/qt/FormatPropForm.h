// SPDX-License-Identifier: GPL-3.0-or-later
// The File Format Properties dialog: one catalogue format's eight values.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <string>

#include "ui/FormatProps.h"
#include "ui/Wizard.h"
#include "ui/qt/Widgets.h"

namespace salvora::qt {

class TFormatPropForm : public QDialog {
  Q_OBJECT
 public:
  TFormatPropForm(TWizardServices& services, QWidget* parent = nullptr);

  QLineEdit* EditCategory;
  TLimitedLineEdit* EditFileFormat;
  TSpinEdit* SpinEditOrder;
  QLineEdit* EditFileExtension;
  QLineEdit* EditDescription;
  QLineEdit* EditPrefix;
  QCheckBox* CheckBoxSearch;
  QPlainTextEdit* MemoRecoverySequence;
  QLabel* LabelScriptCheck;  // the check of the script as typed
  QPushButton* OkButton;
  QPushButton* CancelButton;
  QPushButton* Button1;

  void SetValues(const TFormatPropsValues& values);
  [[nodiscard]] TFormatPropsValues Values() const;

  /// OK asks it about the title typed: a text refuses the title, shown in a
  /// warning box (kTitleRefusalCaption), and the dialog stays open with the
  /// title selected. Unset: OK takes any title.
  std::function<std::string(const std::string& title)> RefuseTitle;

 private:
  void OkButtonClick();
};

/// Opens the dialog modally on `format`'s eight values; true, with all eight
/// written back, when it was closed with OK. `prepare` may act on the dialog
/// once it is filled (tests answer it from there). With `catalogue`, the
/// formats `format` is or will be among, OK refuses a title TitleRefusal
/// refuses.
bool EditFormatProperties(TFormat& format, TWizardServices& services, QWidget* parent,
                          const std::function<void(TFormatPropForm&)>& prepare = {},
                          const TFormatsList* catalogue = nullptr);

}  // namespace salvora::qt
