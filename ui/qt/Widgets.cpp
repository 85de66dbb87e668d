// SPDX-License-Identifier: GPL-3.0-or-later
// Small widgets the wizard's windows share.
#include "ui/qt/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QStyleOptionViewItem>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace salvora::qt {

// Turns raw mouse and key events into the few signals and text rules the wizard's windows need,
// and paints their pictures in code instead of loading image files. The link, the drive list and
// the format tree report clicks and leave it to the receiver to act on them. The line edit limits
// what the user enters, while the spin edit lets unfinished text stand and has it corrected when
// the focus leaves. SidePicture builds on ProgramPicture, so both show the same card and glass.
TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, QColor(0, 0, 255));
  setPalette(colours);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_TranslucentBackground);
  // Without tracking, move events come only while a button is held, and the underline would not
  // appear on hover.
  setMouseTracking(true);
}

void TLinkLabel::SetUnderline(bool underline) {
  QFont shown = font();
  // Move events come in streams; the early return spares a setFont, and the layout work it brings,
  // for each one.
  if (shown.underline() == underline) return;
  shown.setUnderline(underline);
  setFont(shown);
}

void TLinkLabel::mouseMoveEvent(QMouseEvent* event) {
  SetUnderline(true);
  QLabel::mouseMoveEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event) {
  SetUnderline(false);
  QLabel::leaveEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A press that is dragged off the label before the release is no click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

TDriveListView::TDriveListView(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  header()->setSectionsClickable(false);
  header()->setSectionsMovable(false);
  // The selection stays visible when the list has no focus.
  QPalette colours = palette();
  for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  }
  setPalette(colours);
}

void TDriveListView::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  // Sent after the base class has handled the release, and for empty space below the rows too, so
  // a receiver can't assume that a row was hit.
  if (event->button() == Qt::LeftButton) emit mouseClicked();
}

TFormatTreeView::TFormatTreeView(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setIndentation(19);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setExpandsOnDoubleClick(false);
  setItemsExpandable(false);
}

// Asks the style where it would draw the check box, given the same icon, text and row rectangle as
// the item. An item without a check state gives an empty rectangle, which contains no point, so a
// press there is handled as an ordinary one.
QRect TFormatTreeView::BoxRect(QTreeWidgetItem* item) const {
  if (item == nullptr || !item->data(0, Qt::CheckStateRole).isValid()) return {};
  QStyleOptionViewItem option;
  option.initFrom(viewport());
  option.rect = visualItemRect(item);
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  if (!item->icon(0).isNull()) {
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.decorationSize = iconSize().isValid() ? iconSize() : QSize(16, 16);
  }
  option.text = item->text(0);
  option.font = font();
  return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

void TFormatTreeView::mousePressEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  // A press on the box doesn't reach the base class: the item becomes current first, then
  // boxPressed leaves the new check state to the receiver. The release still emits clicked
  // afterwards.
  if (event->button() == Qt::LeftButton && item != nullptr && BoxRect(item).contains(event->position().toPoint())) {
    setCurrentItem(item);
    emit boxPressed(item);
    event->accept();
    return;
  }
  QTreeWidget::mousePressEvent(event);
}

void TFormatTreeView::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) emit clicked();
}

void TFormatTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  // A second press on a box steps it again, as the first did.
  mousePressEvent(event);
}

// Limits typing and pasting only; text set by the program may be longer. The selection doesn't
// count, as the input replaces it: with a limit of 5, five characters and two of them selected,
// kept is 3 and two may be pasted.
void TLimitedLineEdit::keyPressEvent(QKeyEvent* event) {
  const int kept = static_cast<int>(text().size() - selectedText().size());
  if (event->matches(QKeySequence::Paste)) {
    // Never negative, even when the text is already over the limit: left() with a negative count
    // would return the whole clipboard.
    const int room = std::max(0, m_MaxTyped - kept);
    insert(QApplication::clipboard()->text().left(room));
    event->accept();
    return;
  }
  // Backspace, Enter and the arrow keys carry no printable text, so they pass even when the field
  // is full.
  if (!event->text().isEmpty() && event->text().front().isPrint() && kept + event->text().size() > m_MaxTyped) {
    event->accept();  // full: the character is not typed
    return;
  }
  QLineEdit::keyPressEvent(event);
}

TBusyAnimation::TBusyAnimation(QWidget* parent) : QWidget(parent) {
  // 48 frames of 60 ms make one sweep to and fro last about 2.9 seconds.
  m_Timer.setInterval(60);
  connect(&m_Timer, &QTimer::timeout, this, [this] {
    m_Frame = (m_Frame + 1) % 48;
    update();
  });
  setVisible(false);
}

void TBusyAnimation::Start() {
  m_Frame = 0;
  m_Timer.start();
  setVisible(true);
}

void TBusyAnimation::Stop() {
  m_Timer.stop();
  setVisible(false);
}

void TBusyAnimation::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF page(width() * 0.18, height() * 0.08, width() * 0.46, height() * 0.84);
  painter.setPen(QPen(QColor(90, 90, 90), 1));
  painter.setBrush(Qt::white);
  painter.drawRect(page);
  painter.setPen(QPen(QColor(150, 150, 150), 1));
  for (int line = 1; line <= 5; ++line) {
    const qreal y = page.top() + page.height() * line / 6.5;
    painter.drawLine(QPointF(page.left() + 4, y), QPointF(page.right() - 4, y));
  }
  // The glass sweeps to and fro across the page.
  const qreal phase = std::sin(m_Frame * 2 * M_PI / 48);
  // The sine makes the sweep slow down at both ends and join up without a jump at frame 0. Frame
  // 12 gives phase 1 and a centre at 0.65 of the width, frame 36 gives -1 and 0.25.
  const QPointF centre(width() * 0.45 + phase * width() * 0.2, height() * 0.42);
  const qreal radius = height() * 0.22;
  painter.setPen(QPen(QColor(70, 50, 20), 3, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(centre + QPointF(radius * 0.7, radius * 0.7), centre + QPointF(radius * 1.6, radius * 1.6));
  painter.setPen(QPen(QColor(60, 60, 60), 2));
  painter.setBrush(QColor(170, 210, 255, 140));
  painter.drawEllipse(centre, radius, radius);
}

TSpinEdit::TSpinEdit(const TSpinRange& range, QWidget* parent) : QAbstractSpinBox(parent), m_Range(range) {
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  setKeyboardTracking(true);
  // Room for any 32-bit number beside the arrows.
  setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("-2147483648")) + 32);
}

QString TSpinEdit::Text() const { return lineEdit()->text(); }

void TSpinEdit::SetText(const QString& text) { lineEdit()->setText(text); }

void TSpinEdit::stepBy(int steps) {
  SetText(QString::fromStdString(SpinEditStep(Text().toStdString(), steps, m_Range)));
  lineEdit()->selectAll();
}

// Checks characters only, so an empty or out-of-range text is acceptable while the user types;
// SpinEditLeave gets the range later. A decimal point that is not a single ASCII character is
// replaced by '.'.
QValidator::State TSpinEdit::validate(QString& input, int& /*pos*/) const {
  const QString point = locale().decimalPoint();
  const char separator = point.size() == 1 && point.front().unicode() < 128 ? point.front().toLatin1() : '.';
  for (const QChar c : input) {
    if (c.unicode() >= 128 || !SpinEditAcceptsChar(c.toLatin1(), separator)) return QValidator::Invalid;
  }
  return QValidator::Acceptable;
}

// Both arrows stay enabled whatever the text is; stepBy hands the range to SpinEditStep.
QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  QAbstractSpinBox::focusOutEvent(event);
  const QString left = QString::fromStdString(SpinEditLeave(Text().toStdString(), m_Range));
  // Unchanged text is not set again, since setText would clear the undo history and move the
  // cursor.
  if (left != Text()) SetText(left);
}

QPixmap SidePicture() {
  QPixmap picture(135, 356);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 356);
  sky.setColorAt(0, QColor(18, 58, 110));
  sky.setColorAt(1, QColor(70, 140, 190));
  painter.fillRect(picture.rect(), sky);
  // Faint rows of sectors in the background.
  painter.setPen(Qt::NoPen);
  for (int row = 0; row < 30; ++row) {
    for (int column = 0; column < 9; ++column) {
      // A fixed pattern, so the picture is the same each time. The remainder is 0 to 4, shade 30
      // to 62 and the opacity 10 to 20 of 255; row 0, column 1 gives 3, 54 and 18.
      const int shade = 30 + ((row * 7 + column * 13) % 5) * 8;
      painter.setBrush(QColor(255, 255, 255, shade / 3));
      painter.drawRect(QRectF(6 + column * 14, 150 + row * 7, 11, 4));
    }
  }
  // A memory card under a magnifying glass.
  painter.drawPixmap(QPointF(22, 40), ProgramPicture(90));
  QFont title = painter.font();
  title.setPointSize(15);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, 138, 135, 30), Qt::AlignCenter, QStringLiteral("Salvora"));
  QFont small = painter.font();
  small.setPointSize(7);
  small.setBold(false);
  painter.setFont(small);
  painter.setPen(QColor(220, 235, 250));
  painter.drawText(QRectF(8, 300, 119, 48), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   QStringLiteral("Photos, music, videos and documents, back from the sectors."));
  return picture;
}

// Draws on a 64 by 64 grid and scales it to size, so the coordinates below hold for any size. The
// divisor is 64.0 because a whole-number division would turn 90 / 64 into 1.
QPixmap ProgramPicture(int size) {
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 64.0, size / 64.0);
  // The card: a blue body with a clipped corner and gold contacts.
  QPainterPath card;
  card.moveTo(10, 6);
  card.lineTo(40, 6);
  card.lineTo(48, 14);
  card.lineTo(48, 56);
  card.lineTo(10, 56);
  card.closeSubpath();
  painter.setPen(QPen(QColor(20, 40, 80), 1.5));
  painter.setBrush(QColor(40, 90, 170));
  painter.drawPath(card);
  painter.setBrush(QColor(230, 190, 60));
  painter.setPen(Qt::NoPen);
  // The pins start at 14, 21, 28 and 35; the last ends at 39, just short of the clipped corner at
  // 40.
  for (int pin = 0; pin < 4; ++pin) painter.drawRect(QRectF(14 + pin * 7, 9, 4, 9));
  painter.setBrush(QColor(255, 255, 255, 200));
  painter.drawRect(QRectF(14, 26, 30, 14));
  // The glass.
  painter.setPen(QPen(QColor(90, 60, 20), 6, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(46, 46), QPointF(58, 58));
  painter.setPen(QPen(QColor(40, 40, 40), 3));
  painter.setBrush(QColor(180, 220, 255, 150));
  painter.drawEllipse(QPointF(36, 36), 13, 13);
  return picture;
}

// The parent owns the label; with a null parent the caller does.
QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text, bool bold) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

QFont DesignFont() {
  QFont font = QApplication::font();
  font.setPointSize(8);
  return font;
}

}  // namespace salvora::qt
