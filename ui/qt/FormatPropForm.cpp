// SPDX-License-Identifier: GPL-3.0-or-later
// The File Format Properties dialog.
#include "ui/qt/FormatPropForm.h"

#include <QMessageBox>

namespace salvora::qt {

namespace {

// Runs a modal form over one format's eight values. EditFormatProperties copies the format into
// the widgets through SetValues, runs the dialog, and writes the widgets back through Values only
// when it ends accepted, so Cancel writes nothing. The OK button leads to OkButtonClick, which
// first asks the optional RefuseTitle callback. Widgets stand at fixed pixel positions in a window
// of 418 by 399, and the line under the script is worked out again at each change of the script.
void Place(QWidget* widget, int x, int y, int width, int height) { widget->setGeometry(x, y, width, height); }

// `y` is the top of a label about 13 pixels high; a taller one is centred on the same middle line,
// y + 6. With `y` 32, a label 21 pixels high starts at 32 - 10 + 6 = 28. adjustSize must come
// before the move, since the height is read from the label.
QLabel* Label(QWidget* parent, const char* name, const QString& text, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->adjustSize();
  label->move(8, y - label->height() / 2 + 6);
  return label;
}

}  // namespace

TFormatPropForm::TFormatPropForm(TWizardServices& services, QWidget* parent)
    : QDialog(parent, FixedDialogFlags()) {
  setObjectName("FormatPropForm");
  setWindowTitle(QStringLiteral("File Format Properties"));
  setFont(DesignFont());

  Label(this, "Label1", QStringLiteral("Category:"), 32);
  Label(this, "Label2", QStringLiteral("File Format Title:"), 58);
  Label(this, "Label3", QStringLiteral("Recovery Order:"), 88);
  Label(this, "Label4", QStringLiteral("FileExtension:"), 120);
  Label(this, "Label5", QStringLiteral("Description:"), 144);
  Label(this, "Label6", QStringLiteral("Prefix:"), 168);
  Label(this, "Label7", QStringLiteral("Recovery script:"), 200);

  EditCategory = new QLineEdit(this);
  EditCategory->setObjectName("EditCategory");
  Place(EditCategory, 120, 24, 233, 21);
  EditFileFormat = new TLimitedLineEdit(kMaxTypedTitle, this);
  EditFileFormat->setObjectName("EditFileFormat");
  Place(EditFileFormat, 120, 50, 65, 21);
  SpinEditOrder = new TSpinEdit(TSpinRange{0, 0, false}, this);
  SpinEditOrder->setObjectName("SpinEditOrder");
  // setGeometry does not go below an explicit minimum width, so that minimum is cleared before the
  // 65 pixels are asked for.
  SpinEditOrder->setMinimumWidth(0);
  Place(SpinEditOrder, 120, 80, 65, 22);
  EditFileExtension = new QLineEdit(this);
  EditFileExtension->setObjectName("EditFileExtension");
  Place(EditFileExtension, 120, 112, 65, 21);
  EditDescription = new QLineEdit(this);
  EditDescription->setObjectName("EditDescription");
  Place(EditDescription, 120, 136, 289, 21);
  EditPrefix = new QLineEdit(this);
  EditPrefix->setObjectName("EditPrefix");
  Place(EditPrefix, 120, 160, 65, 21);
  CheckBoxSearch = new QCheckBox(QStringLiteral("Search?"), this);
  CheckBoxSearch->setObjectName("CheckBoxSearch");
  Place(CheckBoxSearch, 120, 184, 185, 17);
  MemoRecoverySequence = new QPlainTextEdit(this);
  MemoRecoverySequence->setObjectName("MemoRecoverySequence");
  MemoRecoverySequence->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  MemoRecoverySequence->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  MemoRecoverySequence->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab moves on to OK, as in the tab order below, instead of typing a tab into the script.
  MemoRecoverySequence->setTabChangesFocus(true);
  Place(MemoRecoverySequence, 8, 216, 401, 129);
  // In the gap between the script and the buttons' panel, above the panel.
  LabelScriptCheck = new QLabel(this);
  LabelScriptCheck->setObjectName("LabelScriptCheck");
  Place(LabelScriptCheck, 8, 346, 401, LabelScriptCheck->fontMetrics().height());
  const auto showCheck = [this] {
    LabelScriptCheck->setText(
        QString::fromStdString(ScriptCheckLine(MemoRecoverySequence->toPlainText().toStdString())));
  };
  connect(MemoRecoverySequence, &QPlainTextEdit::textChanged, this, showCheck);
  // The connection reports later changes only; this call fills the line for the script as it
  // stands now, still empty.
  showCheck();

  auto* panel = new QWidget(this);
  panel->setObjectName("Panel1");
  panel->setGeometry(0, 399 - 41, 418, 41);
  OkButton = new QPushButton(QStringLiteral("&OK"), panel);
  OkButton->setObjectName("OkButton");
  OkButton->setDefault(true);
  OkButton->setGeometry(112, 10, 89, 23);
  CancelButton = new QPushButton(QStringLiteral("&Cancel"), panel);
  CancelButton->setObjectName("CancelButton");
  // With autoDefault off, focus on Cancel does not make it the default button, so OK keeps that
  // role. The same holds for Help below.
  CancelButton->setAutoDefault(false);
  CancelButton->setGeometry(208, 10, 89, 23);
  Button1 = new QPushButton(QStringLiteral("&Help"), panel);
  Button1->setObjectName("Button1");
  Button1->setAutoDefault(false);
  Button1->setGeometry(320, 10, 89, 23);
  // The script ends at 345 and the panel starts at 358, so a label placed at 346 has 12 pixels. A
  // taller font line reaches into the panel, which was created later and would cover it.
  LabelScriptCheck->raise();

  // Each pair starts with the widget the pair before ended on; a new field has to be linked in on
  // both sides to keep the chain whole.
  setTabOrder(EditCategory, EditFileFormat);
  setTabOrder(EditFileFormat, SpinEditOrder);
  setTabOrder(SpinEditOrder, EditFileExtension);
  setTabOrder(EditFileExtension, EditDescription);
  setTabOrder(EditDescription, EditPrefix);
  setTabOrder(EditPrefix, CheckBoxSearch);
  setTabOrder(CheckBoxSearch, MemoRecoverySequence);
  setTabOrder(MemoRecoverySequence, OkButton);
  setTabOrder(OkButton, CancelButton);
  setTabOrder(CancelButton, Button1);

  connect(OkButton, &QPushButton::clicked, this, &TFormatPropForm::OkButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // `services` is held by reference, so it must outlive the dialog.
  connect(Button1, &QPushButton::clicked, this, [&services] { services.ShowHelpContents(); });
  setFixedSize(418, 399);
}

void TFormatPropForm::OkButtonClick() {
  // An unset RefuseTitle counts as an empty refusal. The test is needed because calling an empty
  // std::function throws.
  const std::string refusal = RefuseTitle ? RefuseTitle(EditFileFormat->text().toStdString()) : std::string();
  if (refusal.empty()) {
    accept();
    return;
  }
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kTitleRefusalCaption), QString::fromStdString(refusal),
                  QMessageBox::Ok, this);
  box.setObjectName("TitleRefusalBox");
  box.exec();
  // Done after the box has closed, so that typing at once replaces the refused title.
  EditFileFormat->setFocus(Qt::OtherFocusReason);
  EditFileFormat->selectAll();
}

void TFormatPropForm::SetValues(const TFormatPropsValues& values) {
  EditCategory->setText(QString::fromStdString(values.Category));
  EditFileFormat->setText(QString::fromStdString(values.Title));
  SpinEditOrder->SetText(QString::fromStdString(values.Order));
  EditFileExtension->setText(QString::fromStdString(values.FileExtension));
  EditDescription->setText(QString::fromStdString(values.TypeDescription));
  EditPrefix->setText(QString::fromStdString(values.FilePrefix));
  CheckBoxSearch->setChecked(values.Search);
  // A changed script text emits textChanged, which brings the check line up to date without a call
  // from here.
  MemoRecoverySequence->setPlainText(QString::fromStdString(values.Script));
}

TFormatPropsValues TFormatPropForm::Values() const {
  // Filled by position, so the order must match the members of TFormatPropsValues. Seven of the
  // eight are texts, and two of them swapped would still compile.
  return {EditCategory->text().toStdString(),
          EditFileFormat->text().toStdString(),
          SpinEditOrder->Text().toStdString(),
          EditFileExtension->text().toStdString(),
          EditDescription->text().toStdString(),
          EditPrefix->text().toStdString(),
          CheckBoxSearch->isChecked(),
          MemoRecoverySequence->toPlainText().toStdString()};
}

bool EditFormatProperties(TFormat& format, TWizardServices& services, QWidget* parent,
                          const std::function<void(TFormatPropForm&)>& prepare, const TFormatsList* catalogue) {
  TFormatPropForm dialog(services, parent);
  dialog.SetValues(FormatPropsFromFormat(format));
  if (catalogue != nullptr) {
    dialog.RefuseTitle = [catalogue, &format](const std::string& title) {
      return TitleRefusal(title, *catalogue, &format);
    };
  }
  // Runs after the fields and RefuseTitle are set, so it sees the filled dialog and may replace
  // the title check.
  if (prepare) prepare(dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  ApplyFormatProps(dialog.Values(), format);
  return true;
}

}  // namespace salvora::qt
