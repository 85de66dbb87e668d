// SPDX-License-Identifier: GPL-3.0-or-later
// The About box: the program's name, version, description and the maker's links.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "ui/Wizard.h"
#include "ui/qt/Widgets.h"

namespace salvora::qt {

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  /// `services` opens the links and the help; it must outlive the box.
  TAboutForm(TWizardServices& services, const TMakerLinks& links, QWidget* parent = nullptr);

  QLabel* Image;
  QLabel* LabelProgramName;
  QLabel* LabelVersion;
  QLabel* LabelProgramVersion;
  QLabel* LabelProgramDescription;
  TLinkLabel* LabelUrl;
  TLinkLabel* LabelEmail;
  QPushButton* ButtonOK;
  QPushButton* ButtonHelp;

 private:
  void FormCreate();
};

}  // namespace salvora::qt
