// SPDX-License-Identifier: GPL-3.0-or-later
// The Advanced Parameters dialog.
#include "ui/qt/AdvancedParamsForm.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

namespace salvora::qt {

// Offers a folder picker and the dialog that edits a run's settings on two tabs. The constructor
// builds the controls, connects them, and lets FormCreate() load them from the settings. From then
// on the controls alone hold the user's edits: OK gathers them with Values() and hands them to
// ApplyAdvancedParams(), while Cancel closes the dialog and leaves the settings as they were. The
// Browse button reaches the picker through the replaceable BrowseForFolder and changes only the
// folder edit.
std::string BrowseDirectoryDlg(const std::string& initial, QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Select Folder"));
  dialog.setObjectName("BrowseDirectoryDlg");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // Qt's own dialog is used because a native one may ignore the label text and the object name set
  // here.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Folder:"));
  const QString start = initial.empty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                        : QString::fromStdString(initial);
  dialog.setDirectory(start);
  // A given folder is also preselected. The desktop is only a place to start from, so it is not
  // proposed as the answer.
  if (!initial.empty()) dialog.selectFile(start);
  // Cancelling and an empty selection both give an empty string. The test for emptiness also
  // guards the front() call below.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // Qt writes paths with "/" on every platform; on Windows "C:/out" becomes "C:\out" here.
  return QDir::toNativeSeparators(dialog.selectedFiles().front()).toStdString();
}

TAdvancedParamsForm::TAdvancedParamsForm(TSettings& settings, TWizardServices& services, QWidget* parent)
    : QDialog(parent, FixedDialogFlags()),
      m_Settings(settings),
      m_Services(services) {
  setObjectName("AdvancedParamsForm");
  setWindowTitle(QStringLiteral("Advanced Parameters"));
  setFont(DesignFont());
  // Set before any click can arrive. ButtonBrowseClick() reads the member on each call, so a
  // replacement assigned after construction takes effect; it must not be left empty, since calling
  // an empty std::function throws.
  BrowseForFolder = [this](const std::string& initial) { return BrowseDirectoryDlg(initial, this); };

  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");

  // Created without a parent, because addTab() below makes the tab widget its owner. The same goes
  // for the second page.
  auto* folders = new QWidget;
  folders->setObjectName("TabSheet1");
  auto* folderLayout = new QGridLayout(folders);
  folderLayout->setContentsMargins(12, 12, 12, 12);
  folderLayout->setVerticalSpacing(6);
  folderLayout->addWidget(
      NamedLabel(folders, "Label1", QStringLiteral("Specify a target folder where the recovered files will be saved:")), 0,
      0, 1, 3);
  EditDestinationFolder = new QLineEdit(folders);
  EditDestinationFolder->setObjectName("EditDestinationFolder");
  EditDestinationFolder->setMinimumWidth(281);
  ButtonBrowse = new QPushButton(QStringLiteral("Browse..."), folders);
  ButtonBrowse->setObjectName("ButtonBrowse");
  ButtonBrowse->setAutoDefault(false);
  folderLayout->addWidget(EditDestinationFolder, 1, 0, 1, 2);
  folderLayout->addWidget(ButtonBrowse, 1, 2);
  folderLayout->addItem(new QSpacerItem(0, 10), 2, 0);
  folderLayout->addWidget(NamedLabel(folders, "Label2", QStringLiteral("File name prefix for recovered files:")), 3, 0, 1, 3);
  EditFilenamePrefix = new QLineEdit(folders);
  EditFilenamePrefix->setObjectName("EditFilenamePrefix");
  EditFilenamePrefix->setFixedWidth(89);
  folderLayout->addWidget(EditFilenamePrefix, 4, 0);
  folderLayout->setColumnStretch(1, 1);
  // The empty row 5 absorbs the spare height and keeps the fields at the top of the page.
  folderLayout->setRowStretch(5, 1);
  PageControl->addTab(folders, QStringLiteral("Folders and Naming"));

  auto* access = new QWidget;
  access->setObjectName("TabSheet2");
  auto* accessLayout = new QGridLayout(access);
  accessLayout->setContentsMargins(12, 12, 12, 12);
  accessLayout->setVerticalSpacing(6);
  accessLayout->addWidget(NamedLabel(access, "Label3", QStringLiteral("Drive access settings:")), 0, 0, 1, 3);
  accessLayout->addWidget(NamedLabel(access, "Label4", QStringLiteral("Number of retry aptempts:")), 1, 0);
  EditRetryCount = new TSpinEdit(kRetryCountRange, access);
  EditRetryCount->setObjectName("EditRetryCount");
  accessLayout->addWidget(EditRetryCount, 1, 1);
  accessLayout->addWidget(NamedLabel(access, "Label5", QStringLiteral("Increase if your medium is physically damaged. ")),
                          2, 0, 1, 3);
  accessLayout->addItem(new QSpacerItem(0, 6), 3, 0);
  accessLayout->addWidget(NamedLabel(access, "Label6", QStringLiteral("Number of sectors to read at once:")), 4, 0);
  EditSectorsToRead = new TSpinEdit(kSectorsToReadRange, access);
  EditSectorsToRead->setObjectName("EditSectorsToRead");
  accessLayout->addWidget(EditSectorsToRead, 4, 1);
  accessLayout->addWidget(NamedLabel(access, "Label7", QStringLiteral("Increase this number for better performance.")), 5,
                          0, 1, 3);
  CheckBoxTrimFiles = new QCheckBox(QStringLiteral("Cut recovered files where their format ends"), access);
  CheckBoxTrimFiles->setObjectName("CheckBoxTrimFiles");
  accessLayout->addItem(new QSpacerItem(0, 4), 6, 0);
  accessLayout->addWidget(CheckBoxTrimFiles, 7, 0, 1, 3);
  CheckBoxUseFileSystem =
      new QCheckBox(QStringLiteral("Recover file names and folders from the file system"), access);
  CheckBoxUseFileSystem->setObjectName("CheckBoxUseFileSystem");
  CheckBoxUseFileSystem->setToolTip(
      QStringLiteral("Files the card's file system still lists come back with their names and folders; "
                     "the rest is carved as before."));
  // Hiding the box does not clear its tick: FormCreate() still sets it and Values() still reports
  // it. ButtonOkClick() therefore passes FileSystemPass() along with the values.
  if (!services.FileSystemPass()) CheckBoxUseFileSystem->hide();
  accessLayout->addWidget(CheckBoxUseFileSystem, 8, 0, 1, 3);
  auto* bevel = new QFrame(access);
  bevel->setObjectName("Bevel1");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  accessLayout->addWidget(bevel, 9, 0, 1, 3);
  CheckBoxAdvancedMode = new QCheckBox(QStringLiteral("Advanced mode"), access);
  CheckBoxAdvancedMode->setObjectName("CheckBoxAdvancedMode");
  accessLayout->addWidget(CheckBoxAdvancedMode, 10, 0, 1, 3);
  QLabel* advancedNote = NamedLabel(access, "Label8",
                               QStringLiteral("Allow editing of internal recovery script. Use this option if you know "
                                              "binary file format you wish to rescue. "));
  advancedNote->setWordWrap(true);
  advancedNote->setMinimumSize(257, 33);
  accessLayout->addWidget(advancedNote, 11, 0, 1, 3);
  accessLayout->setColumnStretch(2, 1);
  accessLayout->setRowStretch(12, 1);
  PageControl->addTab(access, QStringLiteral("Drive Access"));

  auto* panelBottom = new QWidget(this);
  panelBottom->setObjectName("PanelBottom");
  panelBottom->setFixedHeight(38);
  ButtonOk = new QPushButton(QStringLiteral("&OK"), panelBottom);
  ButtonOk->setObjectName("ButtonOk");
  ButtonOk->setDefault(true);
  ButtonCancel = new QPushButton(QStringLiteral("&Cancel"), panelBottom);
  ButtonCancel->setObjectName("ButtonCancel");
  // With auto-default off here and on the Help and Browse buttons, Enter goes to OK even when one
  // of them has the focus.
  ButtonCancel->setAutoDefault(false);
  ButtonHelp = new QPushButton(QStringLiteral("&Help"), panelBottom);
  ButtonHelp->setObjectName("ButtonHelp");
  ButtonHelp->setAutoDefault(false);
  auto* bottom = new QHBoxLayout(panelBottom);
  bottom->setContentsMargins(8, 4, 8, 4);
  bottom->addStretch(1);
  bottom->addWidget(ButtonOk);
  bottom->addWidget(ButtonCancel);
  bottom->addWidget(ButtonHelp);

  auto* layout = new QVBoxLayout(this);
  // No margin at the bottom, as the button panel brings its own of 4 pixels.
  layout->setContentsMargins(6, 6, 6, 0);
  layout->setSpacing(0);
  layout->addWidget(PageControl, 1);
  layout->addWidget(panelBottom);

  connect(ButtonOk, &QPushButton::clicked, this, [this] { ButtonOkClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ButtonHelp, &QPushButton::clicked, this, [&services] { services.ShowHelpContents(); });
  connect(ButtonBrowse, &QPushButton::clicked, this, [this] { ButtonBrowseClick(); });

  // The controls are filled before the size is fixed below, which takes the larger of 492 x 349
  // and the layout's minimum in each direction.
  FormCreate();
  PageControl->setCurrentIndex(0);
  setFixedSize(QSize(492, 349).expandedTo(minimumSizeHint()));
}

// Runs once, at the end of construction, since it needs every control to exist. The two counts are
// passed on as text, and no number is parsed here.
void TAdvancedParamsForm::FormCreate() {
  const TAdvancedParamsValues values = AdvancedParamsFromSettings(m_Settings);
  EditDestinationFolder->setText(QString::fromStdString(values.DestinationFolder));
  EditFilenamePrefix->setText(QString::fromStdString(values.FilenamePrefix));
  EditRetryCount->SetText(QString::fromStdString(values.RetryCount));
  EditSectorsToRead->SetText(QString::fromStdString(values.SectorsToRead));
  CheckBoxAdvancedMode->setChecked(values.AdvancedMode);
  CheckBoxTrimFiles->setChecked(values.TrimFiles);
  CheckBoxUseFileSystem->setChecked(values.UseFileSystem);
}

// The initialisers are matched by position, so their order must follow the fields of
// TAdvancedParamsValues. Four strings come first, then three flags, with advanced mode ahead of
// the two boxes that stand above it on the page. Swapping two neighbours of the same type would
// still compile and would store one setting under the other.
TAdvancedParamsValues TAdvancedParamsForm::Values() const {
  return {EditDestinationFolder->text().toStdString(), EditFilenamePrefix->text().toStdString(),
          EditRetryCount->Text().toStdString(), EditSectorsToRead->Text().toStdString(),
          CheckBoxAdvancedMode->isChecked(), CheckBoxTrimFiles->isChecked(), CheckBoxUseFileSystem->isChecked()};
}

// The settings are written before accept(), so whoever waits for the dialog's result finds them
// already updated. FolderSeparator() must not be empty, because its first character is taken
// without a test.
void TAdvancedParamsForm::ButtonOkClick() {
  ApplyAdvancedParams(Values(), m_Settings, m_Services.HomeFolder(), m_Services.FolderSeparator().front(),
                      m_Services.FileSystemPass());
  accept();
}

// The current text serves twice: as the folder where browsing starts, and as the old value that
// BrowsedFolder() receives beside the answer, which is empty after a cancel. The settings stay
// untouched until OK.
void TAdvancedParamsForm::ButtonBrowseClick() {
  const std::string current = EditDestinationFolder->text().toStdString();
  EditDestinationFolder->setText(QString::fromStdString(BrowsedFolder(current, BrowseForFolder(current))));
}

}  // namespace salvora::qt
