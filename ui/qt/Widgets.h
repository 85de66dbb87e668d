// SPDX-License-Identifier: GPL-3.0-or-later
// Small widgets the wizard's windows share: a link label, the drive list, the
// busy animation, the spin edit, and the program's own pictures.
#pragma once

#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include "ui/SpinEdit.h"

namespace salvora::qt {

/// A label that acts as a link: blue, a hand cursor, underlined while the
/// mouse is over it, and clicked() on a left click.
class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void SetUnderline(bool underline);
};

/// A report-style list whose mouseClicked() comes from a mouse click alone,
/// after the click has moved the focused row; moving with the keyboard sends
/// nothing. The selection keeps its colour without the focus.
class TDriveListView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TDriveListView(QWidget* parent = nullptr);

 signals:
  void mouseClicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

/// The tree of the file types page: a left press on a node's box selects the
/// node and sends boxPressed() (the page steps the box); any click sends
/// clicked() when the button is released; keys change no box. The boxes are
/// drawn from each item's check state, which only the page sets.
class TFormatTreeView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TFormatTreeView(QWidget* parent = nullptr);
  /// The rectangle of `item`'s box in viewport coordinates; empty without a box.
  [[nodiscard]] QRect BoxRect(QTreeWidgetItem* item) const;

 signals:
  void boxPressed(QTreeWidgetItem* item);
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

/// A line edit in which no more than `maxTyped` characters can be typed or
/// pasted; a longer text set by the program is kept whole.
class TLimitedLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  TLimitedLineEdit(int maxTyped, QWidget* parent = nullptr) : QLineEdit(parent), m_MaxTyped(maxTyped) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int m_MaxTyped;
};

/// A magnifying glass sweeping over a page: plays only while started, and is
/// hidden while stopped.
class TBusyAnimation : public QWidget {
  Q_OBJECT
 public:
  explicit TBusyAnimation(QWidget* parent = nullptr);
  void Start();
  void Stop();
  [[nodiscard]] bool IsPlaying() const { return m_Timer.isActive(); }
  [[nodiscard]] QSize sizeHint() const override { return {48, 36}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer m_Timer;
  int m_Frame = 0;
};

/// An edit box for a whole number with up and down arrows, by the rules of
/// ui/SpinEdit.h: typing accepts digits, signs and the decimal separator; a
/// step, and leaving the box, bring the number into the range.
class TSpinEdit : public QAbstractSpinBox {
  Q_OBJECT
 public:
  TSpinEdit(const TSpinRange& range, QWidget* parent = nullptr);
  [[nodiscard]] QString Text() const;
  void SetText(const QString& text);
  void stepBy(int steps) override;
  [[nodiscard]] QValidator::State validate(QString& input, int& pos) const override;

 protected:
  [[nodiscard]] StepEnabled stepEnabled() const override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TSpinRange m_Range;
};

/// The 135 × 356 picture beside the wizard's pages.
[[nodiscard]] QPixmap SidePicture();
/// The program's 64 × 64 picture: a memory card under a magnifying glass.
[[nodiscard]] QPixmap ProgramPicture(int size = 64);

/// The design font of the windows: the application's family at 8 points.
[[nodiscard]] QFont DesignFont();

/// The frame of the program's windows: a fixed dialog frame with the title,
/// the system menu and the close box only.
[[nodiscard]] constexpr Qt::WindowFlags FixedDialogFlags() noexcept {
  return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

/// A label named `name` (its object name), in bold when asked.
QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text, bool bold = false);

}  // namespace salvora::qt
