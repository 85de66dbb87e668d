// SPDX-License-Identifier: GPL-3.0-or-later
// The About box.
#include "ui/qt/AboutForm.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>

#include "app/Utils.h"
#include "ui/MakerLinks.h"

namespace salvora::qt {

// Builds the About box in one pass: a sunken panel with a grid of labels and two links, a row of
// buttons below it, then the signal connections. The constructor first puts placeholders such as
// "[title]" in the labels, and FormCreate() replaces them with the program's own texts and
// picture. That call must come after the widgets exist and before the size is fixed, because the
// minimum size follows from the final texts. The links and the help button act through the
// services object.
TAboutForm::TAboutForm(TWizardServices& services, const TMakerLinks& links, QWidget* parent)
    : QDialog(parent, FixedDialogFlags()) {
  setObjectName("AboutForm");
  setWindowTitle(QStringLiteral("About"));
  setFont(DesignFont());

  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setLineWidth(2);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(12, 12, 12, 12);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);

  Image = new QLabel(panel);
  Image->setObjectName("ProgramIcon");
  Image->setFixedSize(64, 64);
  // Stays hidden until FormCreate() has given it a pixmap.
  Image->setVisible(false);
  grid->addWidget(Image, 0, 0, 4, 1, Qt::AlignTop);

  LabelProgramName = NamedLabel(panel, "LabelProgramName", QStringLiteral("[title]"));
  QFont bold = LabelProgramName->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 2);
  LabelProgramName->setFont(bold);
  grid->addWidget(LabelProgramName, 0, 1, 1, 2);
  LabelVersion = NamedLabel(panel, "LabelVersion", QStringLiteral("Version: "));
  LabelProgramVersion = NamedLabel(panel, "LabelProgramVersion", QStringLiteral("[version]"));
  grid->addWidget(LabelVersion, 1, 1);
  grid->addWidget(LabelProgramVersion, 1, 2);
  LabelProgramDescription = NamedLabel(panel, "LabelProgramDescription", QStringLiteral("[description]"));
  LabelProgramDescription->setWordWrap(true);
  LabelProgramDescription->setMinimumSize(185, 33);
  grid->addWidget(LabelProgramDescription, 2, 1, 1, 2);
  grid->addWidget(NamedLabel(panel, "LabelBeforeWeb", QStringLiteral("Web:")), 3, 1);
  LabelUrl = new TLinkLabel(QString::fromStdString(links.WebSite), panel);
  LabelUrl->setObjectName("LabelUrl");
  grid->addWidget(LabelUrl, 3, 2);
  grid->addWidget(NamedLabel(panel, "LabelBeforeEmail", QStringLiteral("E-mail:")), 4, 1);
  LabelEmail = new TLinkLabel(QString::fromStdString(links.Email), panel);
  LabelEmail->setObjectName("LabelEmail");
  grid->addWidget(LabelEmail, 4, 2);
  QLabel* copyright = NamedLabel(panel, "LabelCopyright", QString::fromUtf8(kCopyrightText));
  QLabel* licence = NamedLabel(panel, "LabelLicence",
                          QString::fromUtf8(kLicenceText));
  licence->setWordWrap(true);
  grid->addWidget(copyright, 5, 0, 1, 3);
  grid->addWidget(licence, 6, 0, 1, 3);
  grid->setColumnStretch(2, 1);
  // Row 7 holds no widget. It takes up the spare height, so the rows above keep together at the
  // top.
  grid->setRowStretch(7, 1);

  ButtonOK = new QPushButton(QStringLiteral("OK"), this);
  ButtonOK->setObjectName("ButtonOK");
  ButtonOK->setDefault(true);
  ButtonHelp = new QPushButton(QStringLiteral("Help"), this);
  ButtonHelp->setObjectName("ButtonHelp");
  // Buttons in a QDialog are auto-default otherwise, and Help would take over the Enter key from
  // OK once it had the focus.
  ButtonHelp->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ButtonOK);
  buttons->addWidget(ButtonHelp);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(panel, 1);
  layout->addLayout(buttons);

  // The click handlers run long after the constructor returns, so they hold their own copies of
  // the texts and do not depend on `links` staying alive.
  const std::string web = links.WebSite;
  const std::string mail = MailLink(links);
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonHelp, &QPushButton::clicked, this, [&services] { services.ShowHelpContents(); });
  connect(LabelUrl, &TLinkLabel::clicked, this, [&services, web] { services.ExecuteFile(web, ""); });
  connect(LabelEmail, &TLinkLabel::clicked, this, [&services, mail] { services.ExecuteFile(mail, ""); });

  FormCreate();
  // The larger value wins in each direction: a minimum hint of 380 x 300 gives a box of 409 x 300.
  const QSize design(409, 265);
  setFixedSize(design.expandedTo(minimumSizeHint()));
}

void TAboutForm::FormCreate() {
  LabelProgramVersion->setText(QString::fromStdString(VersionWithBuild()));
  LabelProgramName->setText(QString::fromStdString(ProductName));
  LabelProgramDescription->setText(QString::fromStdString(FileDescription));
  Image->setPixmap(ProgramPicture(64));
  Image->setVisible(true);
}

}  // namespace salvora::qt
