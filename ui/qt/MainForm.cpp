// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard window.
#include "ui/qt/MainForm.h"

#include <QApplication>
#include <algorithm>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>

#include "app/Utils.h"
#include "ui/DriveList.h"
#include "ui/MakerLinks.h"
#include "ui/qt/FormatPropForm.h"

namespace salvora::qt {

namespace {

// Puts the wizard window on screen and translates between its widgets and the logic behind it. The
// connections made while building carry clicks to m_Wizard and m_FileTypes, and the view methods
// further down let that logic set pages, buttons, lists and texts. A run's reports go partly
// straight to labels and partly through m_RunPage, while ShowRunState, DrawCounters and AppendLog
// draw on the progress page. The widgets must exist before FormCreate, which ends the constructor.
// The file type tree mirrors a TCheckTree, with m_TypesItems leading from node number to tree
// item.
QFrame* Bevel(QWidget* parent, QFrame::Shape shape, const char* name) {
  auto* bevel = new QFrame(parent);
  bevel->setObjectName(name);
  bevel->setFrameShape(shape);
  bevel->setFrameShadow(QFrame::Sunken);
  return bevel;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  // Fits keyPressEvent below, where Enter presses nothing by itself.
  button->setAutoDefault(false);
  return button;
}

// The side strip takes 135 of the 584 pixels, which leaves 449 for the pages. The bottom bar and
// the line above it take 42 of the 392, which leaves 350.
constexpr int kClientWidth = 584;
constexpr int kClientHeight = 392;
constexpr int kSideWidth = 135;
constexpr int kBottomHeight = 40;
constexpr int kBevelHeight = 2;

}  // namespace

// The wizard and the file types page receive *this before a single widget exists, so their
// constructors and AttachFileTypes must not call view methods that touch widgets. `links` is
// handed to m_Wizard and then moved into m_Links. Members are initialised in the order the class
// declares them, so m_Links has to be declared after m_Wizard.
TMainForm::TMainForm(TDataStorage& catalogue, TSettings& settings, TWizardServices& services, TMakerLinks links,
                     QWidget* parent)
    : QWidget(parent, FixedDialogFlags()),
      m_Wizard(*this, services, catalogue, settings, *this, m_Prompts, links),
      m_FileTypes(*this, catalogue),
      m_Services(services),
      m_Links(std::move(links)) {
  m_Wizard.AttachFileTypes(m_FileTypes);
  setObjectName("MainForm");
  setFont(DesignFont());

  auto* panelLeft = new QWidget(this);
  panelLeft->setObjectName("PanelLeft");
  Image1 = new QLabel(panelLeft);
  Image1->setObjectName("Image1");
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  PageControlMain = new QStackedWidget(this);
  PageControlMain->setObjectName("PageControlMain");
  PageControlMain->setFocusPolicy(Qt::NoFocus);
  TabSheetStart = new QWidget;
  TabSheetTypes = new QWidget;
  TabSheetProgress = new QWidget;
  TabSheetFinish = new QWidget;
  TabSheetStart->setObjectName("TabSheetStart");
  TabSheetTypes->setObjectName("TabSheetTypes");
  TabSheetProgress->setObjectName("TabSheetProgress");
  TabSheetFinish->setObjectName("TabSheetFinish");
  // The position in the stack is the page's TWizardPage value: ActivePage and SetActivePage cast
  // between the two. Start is 0 and Finish is 3, so a page added or moved here needs the same
  // change in the enum.
  for (QWidget* page : {TabSheetStart, TabSheetTypes, TabSheetProgress, TabSheetFinish}) {
    PageControlMain->addWidget(page);
  }
  BuildStartPage();
  BuildTypesPage();
  BuildProgressPage();
  BuildFinishPage();

  QFrame* bevel3 = Bevel(this, QFrame::HLine, "Bevel3");
  auto* panelBottom = new QWidget(this);
  panelBottom->setObjectName("PanelBottom");
  BuildBottomBar(panelBottom);

  // The design's sizes; a font wider than the design's widens the window
  // rather than cutting a text.
  const int pageWidth = std::max(kClientWidth - kSideWidth, PageControlMain->minimumSizeHint().width());
  // The stack's minimum covers its four pages, hidden ones included, so the window need not change
  // size when the page changes. This works only after the pages are built.
  const int pageHeight =
      std::max(kClientHeight - kBottomHeight - kBevelHeight, PageControlMain->minimumSizeHint().height());
  // The bottom bar can ask for more than the strip and pages together. If it needs 620, the window
  // is 620 wide and the pages get 620 - 135 = 485.
  const int width = std::max(kSideWidth + pageWidth, panelBottom->minimumSizeHint().width());
  const int height = pageHeight + kBevelHeight + kBottomHeight;
  panelLeft->setGeometry(0, 0, kSideWidth, pageHeight);
  Image1->setGeometry(0, 0, kSideWidth, pageHeight);
  PageControlMain->setGeometry(kSideWidth, 0, width - kSideWidth, pageHeight);
  bevel3->setGeometry(0, pageHeight, width, kBevelHeight);
  panelBottom->setGeometry(0, pageHeight + kBevelHeight, width, kBottomHeight);
  setFixedSize(width, height);

  setTabOrder(ButtonAbout, ButtonBack);
  setTabOrder(ButtonBack, ButtonNext);
  setTabOrder(ButtonNext, ButtonClose);
  setTabOrder(ButtonClose, ButtonHelp);

  // Defaults that do nothing, because the click handlers call these two without testing them.
  // Whoever owns the form can put real dialogs here.
  OpenAbout = [] {};
  OpenAdvancedParams = [] {};
  // Keeps a pointer to the live list, not a copy, so the title check sees formats added later; the
  // catalogue must outlive the window. The `qt::` is needed because the member function of the
  // same name hides the free one.
  OpenFormatProperties = [this, formats = &catalogue.Formats](TFormat& format) {
    return qt::EditFormatProperties(format, m_Services, this, {}, formats);
  };
  FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildStartPage() {
  auto* layout = new QVBoxLayout(TabSheetStart);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  layout->addWidget(
      NamedLabel(TabSheetStart, "StartLabel1",
            QStringLiteral("Select the drive letter of your card reader, digital device or hard drive:")));
  StartListViewDrives = new TDriveListView(TabSheetStart);
  StartListViewDrives->setObjectName("StartListViewDrives");
  QStringList captions;
  // One table, kDriveColumns, supplies captions, widths and alignment; SetDriveRows reads the
  // alignment from it again for the cells.
  for (const TDriveColumn& column : kDriveColumns) captions << QString::fromUtf8(column.Caption);
  StartListViewDrives->setHeaderLabels(captions);
  for (int column = 0; column < kDriveColumnCount; ++column) {
    const TDriveColumn& design = kDriveColumns[static_cast<std::size_t>(column)];
    // Starting widths only: each SetDriveRows sets them anew from the rows it shows.
    StartListViewDrives->setColumnWidth(column, design.DesignWidth);
    if (design.RightAligned) {
      StartListViewDrives->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
  }
  layout->addWidget(StartListViewDrives, 1);
  StartButtonRescan = Button(TabSheetStart, "StartButtonRescan", "Rescan");
  auto* rescanRow = new QHBoxLayout;
  rescanRow->addStretch(1);
  rescanRow->addWidget(StartButtonRescan);
  layout->addLayout(rescanRow);
  layout->addWidget(NamedLabel(TabSheetStart, "StartLabel2", QStringLiteral("Save the recovered files to this folder:")));
  StartEditDestinationFolderView = new QLineEdit(QStringLiteral("Path"), TabSheetStart);
  StartEditDestinationFolderView->setObjectName("StartEditDestinationFolderView");
  // A line edit dressed as plain text: it can't be typed in or take the focus, has no frame, and
  // gets the window's colour as its background. ShowDestinationFolder replaces the text "Path".
  StartEditDestinationFolderView->setReadOnly(true);
  StartEditDestinationFolderView->setFrame(false);
  StartEditDestinationFolderView->setFocusPolicy(Qt::NoFocus);
  QPalette colours = StartEditDestinationFolderView->palette();
  colours.setColor(QPalette::Base, colours.color(QPalette::Window));
  colours.setColor(QPalette::Text, Qt::darkGray);
  StartEditDestinationFolderView->setPalette(colours);
  layout->addWidget(StartEditDestinationFolderView);
  StartButtonAdvParams = Button(TabSheetStart, "StartButtonAdvParams", QStringLiteral("Advanced Parameters..."));
  auto* advancedRow = new QHBoxLayout;
  advancedRow->addStretch(1);
  advancedRow->addWidget(StartButtonAdvParams);
  layout->addLayout(advancedRow);
  layout->addSpacing(6);
  layout->addWidget(NamedLabel(TabSheetStart, "StartLabel3", QStringLiteral("Click Next to continue...")));

  connect(StartListViewDrives, &TDriveListView::mouseClicked, this, [this] { m_Wizard.StartListViewDrivesClick(); });
  connect(StartButtonRescan, &QPushButton::clicked, this, [this] { m_Wizard.StartButtonRescanClick(); });
  connect(StartButtonAdvParams, &QPushButton::clicked, this, [this] {
    // The wizard is told of the closing as soon as this returns, so a dialog put into
    // OpenAdvancedParams has to be modal and return only when it is done.
    OpenAdvancedParams();
    m_Wizard.AdvancedParamsClosed();
  });
}

void TMainForm::BuildTypesPage() {
  // Placed as designed: the wide tree covers the three buttons.
  QLabel* heading = NamedLabel(TabSheetTypes, "Label8",
                          QStringLiteral("Select file types what should be searched and reconstructed:"));
  heading->setGeometry(8, 16, 425, heading->sizeHint().height());
  TypesAdvButtonAdd = Button(TabSheetTypes, "TypesAdvButtonAdd", QStringLiteral("Add..."));
  TypesAdvButtonModify = Button(TabSheetTypes, "TypesAdvButtonModify", QStringLiteral("Modify..."));
  TypesAdvButtonDelete = Button(TabSheetTypes, "TypesAdvButtonDelete", QStringLiteral("Delete..."));
  TypesAdvButtonAdd->setGeometry(358, 40, 75, 23);
  TypesAdvButtonModify->setGeometry(358, 72, 75, 23);
  TypesAdvButtonDelete->setGeometry(358, 104, 75, 23);
  TypesTreeView = new TFormatTreeView(TabSheetTypes);
  TypesTreeView->setObjectName("TypesTreeView");
  TypesTreeView->setGeometry(8, 40, 425, 273);
  // Long captions scroll sideways rather than being cut.
  TypesTreeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // A stretched last section would override the resize mode set above, and with it the sideways
  // scrolling.
  TypesTreeView->header()->setStretchLastSection(false);
  TypesTreeView->raise();  // above the buttons
  QLabel* hint = NamedLabel(TabSheetTypes, "Label1", QStringLiteral("Click Next to continue..."));
  hint->setGeometry(8, 317, 165, 17);
  TypesCheckBoxShowAdvanced = new QCheckBox(QStringLiteral("Show advanced controls"), TabSheetTypes);
  TypesCheckBoxShowAdvanced->setObjectName("TypesCheckBoxShowAdvanced");
  TypesCheckBoxShowAdvanced->setGeometry(176, 317, std::max(169, TypesCheckBoxShowAdvanced->sizeHint().width()), 17);
  // This page has no layout to report a size, so it states its own minimum for the stack. The tree
  // needs 8 + 425 + 8 = 441 across, and the bottom row ends at 317 + 17 = 334.
  TabSheetTypes->setMinimumSize(441, 336);
  setTabOrder(TypesAdvButtonAdd, TypesAdvButtonModify);
  setTabOrder(TypesAdvButtonModify, TypesAdvButtonDelete);
  setTabOrder(TypesAdvButtonDelete, TypesCheckBoxShowAdvanced);
  setTabOrder(TypesCheckBoxShowAdvanced, TypesTreeView);

  // `clicked` comes from the user's click, not from setChecked, so code can set the box without
  // starting this handler.
  connect(TypesCheckBoxShowAdvanced, &QCheckBox::clicked, this,
          [this] { m_FileTypes.TypesCheckBoxShowAdvancedClick(TypesCheckBoxShowAdvanced->isChecked()); });
  // The item's position in m_TypesItems is its node number, which is what PressBox takes. An item
  // that is not in the table is ignored.
  connect(TypesTreeView, &TFormatTreeView::boxPressed, this, [this](QTreeWidgetItem* item) {
    const auto node = std::find(m_TypesItems.begin(), m_TypesItems.end(), item);
    if (node != m_TypesItems.end()) m_FileTypes.PressBox(static_cast<TCheckTree::TNode>(node - m_TypesItems.begin()));
  });
  connect(TypesTreeView, &TFormatTreeView::clicked, this, [this] { m_FileTypes.TypesTreeViewClick(); });
  // The selection also changes without a click, by the keyboard or when ShowTree clears a tree
  // with a selected row, so this handler can run in the middle of a refill.
  connect(TypesTreeView, &QTreeWidget::itemSelectionChanged, this,
          [this] { m_FileTypes.TypesTreeViewSelectionChange(); });
  connect(TypesAdvButtonAdd, &QPushButton::clicked, this, [this] { m_FileTypes.TypesAdvButtonAddClick(); });
  connect(TypesAdvButtonModify, &QPushButton::clicked, this, [this] { m_FileTypes.TypesAdvButtonModifyClick(); });
  connect(TypesAdvButtonDelete, &QPushButton::clicked, this, [this] { m_FileTypes.TypesAdvButtonDeleteClick(); });
}

void TMainForm::BuildProgressPage() {
  auto* layout = new QVBoxLayout(TabSheetProgress);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);

  auto* driveRow = new QHBoxLayout;
  driveRow->addWidget(NamedLabel(TabSheetProgress, "ProgressLabel1", QStringLiteral("Drive:")));
  ProgressLabelDestinationFolder = NamedLabel(TabSheetProgress, "ProgressLabelDestinationFolder", QStringLiteral("?:\\"), true);
  driveRow->addWidget(ProgressLabelDestinationFolder, 1);
  ProgressAnimate = new TBusyAnimation(TabSheetProgress);
  ProgressAnimate->setObjectName("ProgressAnimate");
  ProgressAnimate->setFixedSize(ProgressAnimate->sizeHint());
  // Hidden between runs, it keeps its place: nothing below moves when a run starts.
  QSizePolicy keepPlace = ProgressAnimate->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);
  ProgressAnimate->setSizePolicy(keepPlace);
  driveRow->addWidget(ProgressAnimate);
  layout->addLayout(driveRow);

  // The run's time left on the bar's caption line, at the bar's right end.
  auto* barCaption = new QHBoxLayout;
  barCaption->addWidget(NamedLabel(TabSheetProgress, "ProgressLabel2", QStringLiteral("Recovery progress:")));
  barCaption->addStretch(1);
  ProgressLabelTimeLeft = NamedLabel(TabSheetProgress, "ProgressLabelTimeLeft", QString());
  ProgressLabelTimeLeft->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Reserves room for a full text such as the sample, so the label does not grow and shift its row
  // when the empty text becomes a time.
  ProgressLabelTimeLeft->setMinimumWidth(
      ProgressLabelTimeLeft->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 left (000.0 MB/s)")));
  barCaption->addWidget(ProgressLabelTimeLeft);
  layout->addLayout(barCaption);
  ProgressBar = new QProgressBar(TabSheetProgress);
  ProgressBar->setObjectName("ProgressBar");
  // DrawCounters passes its percent straight to the bar, so the range has to stay 0 to 100.
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);
  layout->addWidget(ProgressBar);

  auto* counters = new QGridLayout;
  counters->setHorizontalSpacing(8);
  counters->setVerticalSpacing(2);
  ProgressButtonStart = Button(TabSheetProgress, "ProgressButtonStart", QStringLiteral("Start"));
  ProgressButtonStart->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  ProgressButtonStop = Button(TabSheetProgress, "ProgressButtonStop", QStringLiteral("Stop"));
  ProgressButtonStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  // Stays off until SetStopEnabled or ShowRunState turns it on.
  ProgressButtonStop->setEnabled(false);
  counters->addWidget(ProgressButtonStart, 0, 0);
  counters->addWidget(ProgressButtonStop, 1, 0);
  ProgressLabelCurSector = NamedLabel(TabSheetProgress, "ProgressLabelCurSector", QStringLiteral("1"));
  ProgressLabelFilesFound = NamedLabel(TabSheetProgress, "ProgressLabelFilesFound", QStringLiteral("0"));
  ProgressLabelReadErrors = NamedLabel(TabSheetProgress, "ProgressLabelReadErrors", QStringLiteral("0"));
  ProgressLabelTotalSectors = NamedLabel(TabSheetProgress, "ProgressLabelTotalSectors", QStringLiteral("0"));
  LabelStatus = NamedLabel(TabSheetProgress, "LabelStatus", QStringLiteral("Idle"));
  counters->addWidget(NamedLabel(TabSheetProgress, "ProgressLabel3", QStringLiteral("Current sector:")), 0, 1);
  counters->addWidget(ProgressLabelCurSector, 0, 2);
  counters->addWidget(NamedLabel(TabSheetProgress, "ProgressLabel4", QStringLiteral("Files found:")), 1, 1);
  counters->addWidget(ProgressLabelFilesFound, 1, 2);
  counters->addWidget(NamedLabel(TabSheetProgress, "ProgressLabel5", QStringLiteral("Read Errors:")), 2, 1);
  counters->addWidget(ProgressLabelReadErrors, 2, 2);
  // Row 0, column 3, three rows high and one column wide: the line parts the left counters from
  // the right ones.
  counters->addWidget(Bevel(TabSheetProgress, QFrame::VLine, "Bevel2"), 0, 3, 3, 1);
  counters->addWidget(NamedLabel(TabSheetProgress, "ProgressLabel35", QStringLiteral("Total sectors:")), 0, 4);
  counters->addWidget(ProgressLabelTotalSectors, 0, 5);
  counters->addWidget(NamedLabel(TabSheetProgress, "LabelSt", QStringLiteral("Status:")), 1, 4);
  counters->addWidget(LabelStatus, 1, 5);
  // Only the two value columns, 2 and 5, take up spare width, so the captions stay next to their
  // numbers.
  counters->setColumnStretch(2, 1);
  counters->setColumnStretch(5, 1);
  layout->addLayout(counters);

  layout->addWidget(NamedLabel(TabSheetProgress, "ProgressLabel6", QStringLiteral("Recovery log:")));
  ProgressMemoLog = new QPlainTextEdit(TabSheetProgress);
  ProgressMemoLog->setObjectName("ProgressMemoLog");
  ProgressMemoLog->setReadOnly(true);
  ProgressMemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A long log line keeps to one row and is reached by scrolling sideways.
  ProgressMemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  QPalette colours = ProgressMemoLog->palette();
  colours.setColor(QPalette::Base, colours.color(QPalette::Window));
  ProgressMemoLog->setPalette(colours);
  layout->addWidget(ProgressMemoLog, 1);
  layout->addWidget(NamedLabel(TabSheetProgress, "ProgressLabel7",
                          QStringLiteral("Click Start and wait. Then, click Next to view recovered files.")));

  connect(ProgressButtonStart, &QPushButton::clicked, this, [this] { m_Wizard.ProgressButtonStartClick(); });
  connect(ProgressButtonStop, &QPushButton::clicked, this, [this] { m_Wizard.ProgressButtonStopClick(); });
}

void TMainForm::BuildFinishPage() {
  auto* layout = new QVBoxLayout(TabSheetFinish);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);
  auto* countRow = new QHBoxLayout;
  countRow->addWidget(NamedLabel(TabSheetFinish, "FinishLabel1", QStringLiteral("You have recovered files:")));
  // The "#" stands until ShowFilesFound with a text replaces it.
  FinishLabel2 = NamedLabel(TabSheetFinish, "FinishLabel2", QStringLiteral("#"), true);
  countRow->addWidget(FinishLabel2, 1);
  layout->addLayout(countRow);
  FinishButtonExplore = Button(TabSheetFinish, "FinishButtonExplore", QStringLiteral("Explore Recovered Files"));
  layout->addWidget(FinishButtonExplore, 0, Qt::AlignLeft);
  layout->addSpacing(8);
  layout->addWidget(Bevel(TabSheetFinish, QFrame::HLine, "FinishBevel1"));
  QLabel* invitation =
      NamedLabel(TabSheetFinish, "FinishLabel4",
            QStringLiteral("We appreciate if you write one-two lines about the files you have recovered. We post "
                           "this information on our web site for others people view."));
  // Without wrapping, the whole sentence on one line would count as the page's minimum width, and
  // the constructor would widen the window to fit it. The same goes for the note below.
  invitation->setWordWrap(true);
  layout->addWidget(invitation);
  FinishButtonFeedback = Button(TabSheetFinish, "FinishButtonFeedback", QStringLiteral("Send your feedback to us!"));
  layout->addWidget(FinishButtonFeedback, 0, Qt::AlignLeft);
  QLabel* note = NamedLabel(TabSheetFinish, "FinishLabel5",
                       QString::fromStdString(FeedbackNoteText(m_Links)));
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch(1);

  connect(FinishButtonExplore, &QPushButton::clicked, this, [this] { m_Wizard.FinishButtonExploreClick(); });
  connect(FinishButtonFeedback, &QPushButton::clicked, this, [this] { m_Wizard.FinishButtonFeedbackClick(); });
}

void TMainForm::BuildBottomBar(QWidget* bar) {
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(6);
  ButtonAbout = Button(bar, "ButtonAbout", QStringLiteral("About"));
  // Reads m_Links because the constructor's `links` argument has been moved from by the time the
  // bar is built.
  LabelWebSite = new TLinkLabel(QString::fromStdString(m_Links.WebSite), bar);
  LabelWebSite->setObjectName("LabelWebSite");
  ButtonBack = Button(bar, "ButtonBack", QStringLiteral("< &Back"));
  ButtonNext = Button(bar, "ButtonNext", QStringLiteral("&Next >"));
  ButtonClose = Button(bar, "ButtonClose", QStringLiteral("&Close"));
  ButtonHelp = Button(bar, "ButtonHelp", QStringLiteral("&Help"));
  layout->addWidget(ButtonAbout);
  layout->addWidget(LabelWebSite);
  // The stretch keeps About and the link at the left and pushes the four other buttons to the
  // right, however wide the window became.
  layout->addStretch(1);
  layout->addWidget(ButtonBack);
  layout->addWidget(ButtonNext);
  layout->addWidget(ButtonClose);
  layout->addWidget(ButtonHelp);

  connect(ButtonAbout, &QPushButton::clicked, this, [this] { OpenAbout(); });
  connect(LabelWebSite, &TLinkLabel::clicked, this, [this] { m_Wizard.LabelWebSiteClick(); });
  connect(ButtonBack, &QPushButton::clicked, this, [this] { m_Wizard.ButtonBackClick(); });
  connect(ButtonNext, &QPushButton::clicked, this, [this] { m_Wizard.ButtonNextClick(); });
  // Goes through close(), and so through closeEvent, where the wizard may still refuse.
  connect(ButtonClose, &QPushButton::clicked, this, [this] { close(); });
  connect(ButtonHelp, &QPushButton::clicked, this, [this] { m_Wizard.ButtonHelpClick(); });
}

// Comes last in the constructor, because the two wizard calls fill widgets on pages that must
// already be built. The help file name is set before either of them.
void TMainForm::FormCreate() {
  SetHelpFile(GetExeDir() + HelpFile());
  m_Wizard.FormCreate();  // Start page, critical errors off, drive list, folder, run flags
  setWindowTitle(QString::fromStdString(VersionCaption()));
  Image1->setPixmap(SidePicture());
  m_Wizard.FormCreateFileTypes();  // the tree, and the check box in advanced mode
}

// TFileTypesView

namespace {

void ShowBox(QTreeWidgetItem* item, int state) {
  // Only the page steps a box: the item's own toggling (release, Space) is off.
  item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
  if (state == kNoBox) {
    // An empty value takes the box away altogether, where Qt::Unchecked would draw an empty one.
    item->setData(0, Qt::CheckStateRole, QVariant());
  } else {
    // A state that is neither ticked nor partly ticked shows as an empty box.
    item->setCheckState(0, state == kTicked ? Qt::Checked : state == kPartlyTicked ? Qt::PartiallyChecked : Qt::Unchecked);
  }
}

// Looks up an icon by the format's extension: "jpg" is asked for as "*.jpg". Setting the theme
// name affects the whole application, and it happens only when the present theme lacks the plain
// text icon.
QIcon FormatIcon(const TFormat& format, const QStyle& style) {
  // A desktop without an icon theme of its own still finds the file-type
  // icons of the freedesktop theme most systems carry.
  if (!QIcon::hasThemeIcon(QStringLiteral("text-x-generic"))) QIcon::setThemeName(QStringLiteral("Adwaita"));
  const TFileTypeIcon icon = GetFileTypeIcon("*." + format.FileExtension, true);
  // Tries the type's own icon, then its generic one, and last the style's file icon, which needs
  // no icon theme.
  return QIcon::fromTheme(QString::fromStdString(icon.Name),
                          QIcon::fromTheme(QString::fromStdString(icon.GenericName), style.standardIcon(QStyle::SP_FileIcon)));
}

QIcon CategoryIcon() {
  // A red and white ring.
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(200, 30, 30), 4));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(3, 3, 10, 10));
  // The white line runs along the middle of the red one on the same circle. Of the 4 pixels of
  // red, (4 - 1.5) / 2 = 1.25 stay visible on each side. The red must be drawn first.
  painter.setPen(QPen(Qt::white, 1.5));
  painter.drawEllipse(QRectF(3, 3, 10, 10));
  return QIcon(picture);
}

}  // namespace

// Builds the tree anew, two levels deep: categories, and under each its formats. Needed when nodes
// come or go; for changed captions and boxes UpdateTree is enough.
void TMainForm::ShowTree(const TCheckTree& tree) {
  const QCursor previous = cursor();
  setCursor(Qt::WaitCursor);
  // Holds back repainting while rows are added one by one; it has to be switched on again below,
  // or the tree would stay blank or stale.
  TypesTreeView->setUpdatesEnabled(false);
  TypesTreeView->clear();
  // clear() has just deleted the old items, so the old pointers must go too. Each node starts with
  // a null entry, and one that the loops don't reach keeps it, which TypesItem and UpdateTree
  // allow for.
  m_TypesItems.assign(static_cast<std::size_t>(tree.Count()), nullptr);
  // Made at the first call and then reused. As a static inside the function it is not drawn before
  // the application object exists, which a pixmap needs.
  static const QIcon category = CategoryIcon();
  for (const TCheckTree::TNode top : tree.TopLevel()) {
    auto* item = new QTreeWidgetItem(TypesTreeView, {QString::fromStdString(tree.Caption(top))});
    item->setIcon(0, category);
    ShowBox(item, tree.State(top));
    m_TypesItems[static_cast<std::size_t>(top)] = item;
    for (const TCheckTree::TNode child : tree.Children(top)) {
      auto* formatItem = new QTreeWidgetItem(item, {QString::fromStdString(tree.Caption(child))});
      // A node without a format keeps its caption and box and just gets no icon.
      if (const TFormat* format = tree.Format(child)) formatItem->setIcon(0, FormatIcon(*format, *style()));
      ShowBox(formatItem, tree.State(child));
      m_TypesItems[static_cast<std::size_t>(child)] = formatItem;
    }
  }
  // Has to follow the filling: items added later would start out collapsed.
  TypesTreeView->expandAll();
  TypesTreeView->setUpdatesEnabled(true);
  setCursor(previous);
}

// Rewrites captions and boxes on the existing items, so selection, scrolling and folded categories
// stay as they are. It relies on the node numbers of the last ShowTree; a node beyond that table
// has no item and is skipped.
void TMainForm::UpdateTree(const TCheckTree& tree) {
  for (TCheckTree::TNode node = 0; node < tree.Count(); ++node) {
    QTreeWidgetItem* item = TypesItem(node);
    if (item == nullptr) continue;
    item->setText(0, QString::fromStdString(tree.Caption(node)));
    ShowBox(item, tree.State(node));
  }
}

// Gives null for a negative node, for one past the table, and for one that ShowTree made no item
// for, so callers have to test the result.
QTreeWidgetItem* TMainForm::TypesItem(TCheckTree::TNode node) const {
  if (node < 0 || static_cast<std::size_t>(node) >= m_TypesItems.size()) return nullptr;
  return m_TypesItems[static_cast<std::size_t>(node)];
}

// The way back from item to node: the first selected item is searched for in m_TypesItems and its
// position is the node. No selection, or an item outside the table, gives kNone.
TCheckTree::TNode TMainForm::SelectedNode() const {
  const QList<QTreeWidgetItem*> selected = TypesTreeView->selectedItems();
  if (selected.isEmpty()) return TCheckTree::kNone;
  const auto node = std::find(m_TypesItems.begin(), m_TypesItems.end(), selected.front());
  return node == m_TypesItems.end() ? TCheckTree::kNone : static_cast<TCheckTree::TNode>(node - m_TypesItems.begin());
}

// The tree starts at x 8. At 337 wide it ends at 345, 13 pixels short of the Add, Modify and
// Delete buttons at 358; at 425 it ends at 433, level with their right edge, and covers them.
void TMainForm::SetTreeNarrow(bool narrow) { TypesTreeView->resize(narrow ? 337 : 425, TypesTreeView->height()); }

void TMainForm::SetButtons(bool add, bool modify, bool remove) {
  TypesAdvButtonAdd->setEnabled(add);
  TypesAdvButtonModify->setEnabled(modify);
  TypesAdvButtonDelete->setEnabled(remove);
}

// Leaves Add as it is, unlike SetButtons, which sets all three.
void TMainForm::SetModifyDeleteEnabled(bool enabled) {
  TypesAdvButtonModify->setEnabled(enabled);
  TypesAdvButtonDelete->setEnabled(enabled);
}

void TMainForm::FocusTree() { TypesTreeView->setFocus(Qt::OtherFocusReason); }

bool TMainForm::ConfirmDelete(const std::string& question) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Confirmation"), QString::fromStdString(question),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName("ConfirmDeleteBox");
  // Only a press of Yes counts as consent; closing the box in another way gives false.
  return box.exec() == QMessageBox::Yes;
}

// Goes through the replaceable OpenFormatProperties. The default opens the dialog and returns true
// once the new values are in `format`, or false when it was not accepted.
bool TMainForm::EditFormatProperties(TFormat& format) { return OpenFormatProperties(format); }

// TWizardView

TWizardPage TMainForm::ActivePage() const { return static_cast<TWizardPage>(PageControlMain->currentIndex()); }

void TMainForm::SetActivePage(TWizardPage page) { PageControlMain->setCurrentIndex(static_cast<int>(page)); }

void TMainForm::SetNavigation(bool back, bool next, bool close) {
  ButtonBack->setEnabled(back);
  ButtonNext->setEnabled(next);
  ButtonClose->setEnabled(close);
}

// ShowRunState sets the same two buttons, so whichever call comes last decides.
void TMainForm::SetStartEnabled(bool enabled) { ProgressButtonStart->setEnabled(enabled); }
void TMainForm::SetStopEnabled(bool enabled) { ProgressButtonStop->setEnabled(enabled); }

// Writes to the label beside "Drive:" on the progress page. In spite of that label's name, the
// destination folder is shown elsewhere, by ShowDestinationFolder on the start page.
void TMainForm::ShowDriveStatus(const std::string& text) {
  ProgressLabelDestinationFolder->setText(QString::fromStdString(text));
}

// The text version belongs to the finish page; the overload taking a number reports the count
// during a run.
void TMainForm::ShowFilesFound(const std::string& text) { FinishLabel2->setText(QString::fromStdString(text)); }

void TMainForm::ShowDestinationFolder(const std::string& folder) {
  StartEditDestinationFolderView->setText(QString::fromStdString(folder));
}

void TMainForm::SetShowAdvancedVisible(bool visible) { TypesCheckBoxShowAdvanced->setVisible(visible); }

// Replaces all rows of the drive list and then fits the columns to the new texts. The old items
// are deleted, so pointers to them must not be kept across this call.
void TMainForm::SetDriveRows(const std::vector<TDriveListRow>& rows) {
  StartListViewDrives->clear();
  for (const TDriveListRow& row : rows) {
    QStringList texts;
    for (const std::string& text : DriveColumnTexts(row)) texts << QString::fromStdString(text);
    auto* item = new QTreeWidgetItem(StartListViewDrives, texts);
    for (int column = 0; column < kDriveColumnCount; ++column) {
      if (kDriveColumns[static_cast<std::size_t>(column)].RightAligned) {
        item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
      }
    }
    // Where the drive lives, over the whole row: images and devices of the same size look alike.
    const QString location = QString::fromStdString(row.Location);
    for (int column = 0; column < kDriveColumnCount; ++column) item->setToolTip(column, location);
  }
  // No row focused or selected after a fill; no text cut by a design width.
  StartListViewDrives->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
  StartListViewDrives->clearSelection();
  const QFontMetrics metrics(StartListViewDrives->font());
  // The width rule gets its measuring as a callback, so it needs no Qt itself. The list's own font
  // is measured, as that is what the rows are drawn in.
  const auto widths = DriveColumnWidths(
      rows, [&metrics](const std::string& text) { return metrics.horizontalAdvance(QString::fromStdString(text)); });
  for (int column = 0; column < kDriveColumnCount; ++column) {
    StartListViewDrives->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
  }
}

int TMainForm::DriveRowCount() const { return StartListViewDrives->topLevelItemCount(); }

void TMainForm::FocusDriveList() { StartListViewDrives->setFocus(Qt::OtherFocusReason); }

void TMainForm::FocusAndSelectDriveRow(int row) {
  QTreeWidgetItem* item = StartListViewDrives->topLevelItem(row);
  StartListViewDrives->setCurrentItem(item);
  // A row number outside the list gives a null item, and then there is nothing to select.
  if (item != nullptr) item->setSelected(true);
}

// Reports the current row, not the selected one, by the text of its first column. An empty
// optional means that no row is current, which is the state right after SetDriveRows.
std::optional<std::string> TMainForm::FocusedDriveCaption() const {
  const QTreeWidgetItem* item = StartListViewDrives->currentItem();
  if (item == nullptr) return std::nullopt;
  return item->text(0).toStdString();
}

void TMainForm::CloseWindow() { close(); }

// TRunObserver

void TMainForm::AddLogLine(const std::string& line) { m_RunPage.AddLogLine(line); }

void TMainForm::SetRunning(bool running) { m_RunPage.SetRunning(running); }

void TMainForm::StateChanged() { m_Wizard.CheckState(); }

void TMainForm::ShowTotalSectors(std::uint64_t total) {
  ProgressLabelTotalSectors->setText(QString::number(total));
  const TRecoveryRun* run = m_Wizard.LastRun();
  // The report carries sectors only, so the sector size is taken from the wizard's latest run. It
  // is passed as 0 when there is no run.
  m_RunPage.ShowTotalSectors(total, run != nullptr ? run->DriveGeometry.BytesPerSector : 0);
}

// Goes straight to its label, as the total does. The sector and the files found are handed to
// m_RunPage instead, and DrawCounters writes those labels.
void TMainForm::ShowReadErrors(std::uint64_t count) { ProgressLabelReadErrors->setText(QString::number(count)); }

void TMainForm::ShowFilesFound(std::int32_t count) { m_RunPage.ShowFilesFound(count); }

void TMainForm::ShowSector(std::uint64_t sector, int percent) { m_RunPage.ShowSector(sector, percent); }

void TMainForm::ProcessPendingMessages() { m_RunPage.ProcessPendingMessages(); }

void TMainForm::ShowRunState(const TRunState& state) {
  ProgressButtonStart->setEnabled(state.StartEnabled);
  ProgressButtonStop->setEnabled(state.StopEnabled);
  // Takes pointer and length, so the status text does not have to end in a zero byte.
  LabelStatus->setText(QString::fromUtf8(state.Status.data(), static_cast<qsizetype>(state.Status.size())));
  if (state.Animated) {
    ProgressAnimate->Start();
  } else {
    ProgressAnimate->Stop();
  }
}

// Sector, percent, files and time left come in one value and are drawn together, so the figures on
// the page belong to the same moment.
void TMainForm::DrawCounters(const TRunCounters& counters) {
  ProgressLabelCurSector->setText(QString::number(counters.Sector));
  ProgressBar->setValue(counters.Percent);
  ProgressLabelFilesFound->setText(QString::number(counters.Files));
  ProgressLabelTimeLeft->setText(QString::fromStdString(counters.TimeLeft));
}

void TMainForm::AppendLog(const std::string& lines) {
  // Each call starts a new row. Text with a line break in it makes several rows, and a break at
  // the end would leave an empty one.
  ProgressMemoLog->appendPlainText(QString::fromStdString(lines));
}

// Handles user input as well as painting, so a click on Stop or Close can run its handler inside
// this call. Code that calls it must expect buttons and run state to have changed when it returns.
void TMainForm::ProcessMessages() { QApplication::processEvents(QEventLoop::AllEvents); }

void TMainForm::ShowProblem(const std::string& text) { m_RunPage.ShowProblem(text); }

// TUserPrompts

void TMainForm::Warn(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), QString::fromStdString(text), QMessageBox::Ok, this);
  box.setObjectName("WarningBox");
  box.exec();
}

// Has three results where ConfirmDelete has two: Dismissed stands for an end without either
// button, so that the caller can tell it from a No.
TAnswer TMainForm::ConfirmYesNo(const std::string& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName("ConfirmBox");
  box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
  box.exec();
  // button() returns the box's own button object, so comparing pointers tells which one was
  // pressed.
  if (box.clickedButton() == box.button(QMessageBox::Yes)) return TAnswer::Yes;
  if (box.clickedButton() == box.button(QMessageBox::No)) return TAnswer::No;
  return TAnswer::Dismissed;
}

// Events

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events can come more than once, for example when a minimised window is restored, so
  // WindowShown has to cope with repeated calls.
  m_Wizard.WindowShown();
}

// The Close button, CloseWindow and the window frame all end up here, so this is the one place
// where the wizard is asked. Ignoring the event keeps the window open.
void TMainForm::closeEvent(QCloseEvent* event) {
  if (!m_Wizard.FormCloseQuery()) {
    event->ignore();  // the run goes on to its end, then the window closes
    return;
  }
  QWidget::closeEvent(event);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
  // Esc presses Close while it is enabled; Enter presses nothing by itself.
  if (event->key() == Qt::Key_Escape) {
    // SetNavigation decides whether Close is enabled, so Esc follows the wizard's rule. The key is
    // used up here even when the button is off.
    if (ButtonClose->isEnabled()) ButtonClose->click();
    event->accept();
    return;
  }
  // Covers the main Enter key and the one on the number pad, which Qt reports as two different
  // keys.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace salvora::qt
