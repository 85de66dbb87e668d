// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt wizard over fake drives, on the offscreen platform: the window's
// binding of the wizard's rules, the run in the window and the dialogs.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

#include <chrono>
#include <thread>
#include <QtTest>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>

#include "app/Utils.h"
#include "tests/fakes/FaultOutputSink.h"
#include "tests/fakes/TempFolder.h"
#include "tests/ui/FakeWizardView.h"
#include "ui/qt/AboutForm.h"
#include "ui/qt/AdvancedParamsForm.h"
#include "ui/qt/FormatPropForm.h"
#include "ui/qt/MainForm.h"

using namespace salvora;
using salvora::qt::TMainForm;

namespace {

// The first three bytes are decimal 255, 216 and 255, the values the fixture's JPEG script asks
// for at offsets 0, 1 and 2. The fourth, 0xE0, is not asked for by that script. A test that puts
// these bytes on a drive therefore plants one file to be found.
const std::vector<std::uint8_t> kJpeg{0xFF, 0xD8, 0xFF, 0xE0};

// Clicks `button` of the next modal box once it is shown, and keeps its text.
void AnswerNextBox(QMessageBox::StandardButton button, QString* text = nullptr) {
  // The timer has no parent and the counter lives on the heap because this function returns before
  // the box opens; the callback frees both. The box's own event loop then fires the timer.
  // Whatever `text` points to must still exist when the box is answered.
  auto* poll = new QTimer;
  auto* tries = new int(0);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, tries, button, text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The count rises only on ticks without a box, since the left side is tested first. Ticks 1 to
    // 1999 return here; tick 2000 falls through to the clean-up, so with 5 ms between ticks the
    // wait ends after about ten seconds instead of going on for good.
    if (box == nullptr && ++*tries < 2000) return;
    poll->stop();
    // The timer is still emitting the signal that runs this lambda, so it is only marked for
    // deletion and goes once control is back in an event loop. That also keeps the captured values
    // valid for the rest of the callback.
    poll->deleteLater();
    delete tries;
    if (box == nullptr) return;
    // The text is taken before the click, because the click closes the box and its owner may then
    // destroy it.
    if (text != nullptr) *text = box->text();
    // QMessageBox::button gives null for a standard button the box does not have, so a caller must
    // name one that the expected box really offers.
    box->button(button)->click();
  });
  poll->start();
}

}  // namespace

// A listing that never ends by itself: it lists a file every 10 ms and goes
// on while its progress lets it, as the helper's watcher does.
class THungListing final : public TFileSystemReader {
 public:
  // The loop has no normal end: it is left only when a progress object is set and its KeepListing
  // returns false. The result is then false, with the reason in `why`. A test that uses this
  // reader must therefore press Stop, or the run it started does not return.
  bool List(TSectorSource& /*source*/, const TDriveGeometry& /*geometry*/, TFileListing& listing,
            std::string& why) override {
    // The caller's listing is emptied first, so a stopped call leaves no entries from an earlier
    // one behind.
    listing = TFileListing{};
    for (std::uint64_t files = 0;; ++files) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // The count passed is that of the turns already completed, so the calls get 0, 1, 2 and so
      // on, the first after about 10 ms. Asking on each turn is what lets a stop take effect
      // within one sleep.
      if (Progress() != nullptr && !Progress()->KeepListing(files)) {
        why = "the listing was stopped";
        return false;
      }
    }
  }
};

// Each test builds its own TFixture, adjusts the fake services, settings or catalogue, and then
// opens the window or a dialog over them. A click on Start returns only when the run is over, and
// so does a click that opens a modal box. What must happen in between is therefore left to timers
// set up before the click, which fire from the events handled during the run or in the box's loop.
// The checks after the click see the final state of the widgets, the catalogue and the temporary
// folder.
class MainFormTest : public QObject {
  Q_OBJECT

 private:
  // A window over drives C (100 sectors), E (a card of 64 sectors) and F (no medium).
  struct TFixture {
    // The Media keys are drive numbers counted from A as 1: C is 3, E is 5 and F is 6. The rows of
    // the drive list follow Captions, so row 0 is C, row 1 is E and row 2 is F. A test that
    // changes Captions and wants it in the first listing does so before Open.
    TFixture() {
      services.Captions = {"C (SYSTEM)", "E (CARD)", "F"};
      services.Media[3] = std::make_unique<test::TFakeSectorSource>(100, 512);
      services.Media[5] = std::make_unique<test::TFakeSectorSource>(64, 512);
      // A null source is a drive that cannot be opened, which the progress page reports as "Not
      // ready". A source that exists but has no sectors is a different case, reported as "No
      // media".
      services.Media[6] = nullptr;
      settings.RecoveryTargetFolder = temp.Path().string();
      settings.RecoveryFilenamePrefix = "file";
      // Sectors are read in chunks of this many, so drive E with its 64 sectors takes 8 reads.
      // Tests on large drives raise it to 100 to get through more sectors between two looks at the
      // window.
      settings.RecoverySectorsToRead = 8;
      settings.RecoveryRetryCount = 1;
      TFormat jpeg;
      jpeg.Title = "JPEG";
      jpeg.FilePrefix = "img";
      jpeg.FileExtension = "jpg";
      // Entries are separated by commas and have the form offset=#value, with the value in
      // decimal. `1=#216` asks for byte 0xD8 at offset 1.
      jpeg.ScanBytes = "0=#255,1=#216,2=#255";
      jpeg.Search = true;
      // The category is left at its default, so the format appears under "Miscelaneous" unless a
      // test sets another one. Tests reach the entry as catalogue.Formats[0], since `jpeg` itself
      // has been moved from.
      catalogue.Formats.Add(std::move(jpeg));
    }
    // `form` is null until this is called, so Open has to come before ClickRow and ToProgress. The
    // first show lists the drives and builds the tree of formats, which is why tests prepare their
    // data first. Handling the pending events lets the window settle before it is measured or
    // clicked.
    TMainForm& Open() {
      form = std::make_unique<TMainForm>(catalogue, settings, services, TMakerLinks{"https://w.example/", "https://w.example/f", "m@w.example"});
      form->show();
      QCoreApplication::processEvents();
      return *form;
    }
    // Goes from the start page (index 0) over the types page (1) to the progress page (2). It
    // needs the start page in front. The row counts from 0, so 1 is the card E and 2 the drive
    // without a medium.
    void ToProgress(int row) {
      ClickRow(row);
      form->ButtonNext->click();
      form->ButtonNext->click();
    }
    // A real mouse press is sent because making a row current does not choose its drive.
    // visualItemRect is in viewport coordinates, so the click has to go to the viewport and not to
    // the list widget itself.
    void ClickRow(int row) {
      QTreeWidgetItem* item = form->StartListViewDrives->topLevelItem(row);
      const QRect rect = form->StartListViewDrives->visualItemRect(item);
      QTest::mouseClick(form->StartListViewDrives->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // The order of these members matters, as they are destroyed from the last to the first. The
    // window goes while the catalogue, settings and services it was opened with still exist, the
    // services go before the sink they were given, and the sink before the disk it wraps.
    test::TTempFolder temp;
    std::unique_ptr<TOutputSink> disk = NewPlatformOutputSink();
    // Passes the work on to the platform's sink, so recovered files really land in the temporary
    // folder. Single tests switch on faults here, such as a name that cannot be created or names
    // that all seem taken.
    test::TFaultOutputSink sink{*disk};
    test::TFakeWizardServices services{sink};
    TDataStorage catalogue;
    TSettings settings;
    std::unique_ptr<TMainForm> form;
  };

 private slots:
  void WindowHasTheDesignedFrame() {
    TFixture f;
    TMainForm& form = f.Open();
    QCOMPARE(form.windowTitle(), QString::fromStdString(VersionCaption()));
    QVERIFY(form.width() >= 584 && form.height() >= 392);
    // Equal minimum and maximum sizes mean that the user cannot resize the window. Other tests
    // rely on fixed widths of the tree.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    // The widgets are looked up by object name and not by member, so renaming an object in the
    // form breaks this list even if the code still compiles. A missing one is reported by its
    // name.
    for (const char* name : {"PanelLeft", "Image1", "Bevel3", "PanelBottom", "ButtonAbout", "LabelWebSite",
                             "ButtonBack", "ButtonNext", "ButtonClose", "ButtonHelp", "PageControlMain",
                             "TabSheetStart", "StartLabel1", "StartButtonRescan", "StartListViewDrives",
                             "StartLabel2", "StartEditDestinationFolderView", "StartButtonAdvParams", "StartLabel3",
                             "TabSheetTypes", "Label8", "TypesTreeView", "TypesAdvButtonAdd", "TypesAdvButtonModify",
                             "TypesAdvButtonDelete", "TypesCheckBoxShowAdvanced", "Label1", "TabSheetProgress",
                             "ProgressLabel1", "ProgressLabelDestinationFolder", "ProgressAnimate", "ProgressLabel2",
                             "ProgressBar", "ProgressButtonStart", "ProgressButtonStop", "ProgressLabel3",
                             "ProgressLabelCurSector", "ProgressLabel4", "ProgressLabelFilesFound", "ProgressLabel5",
                             "ProgressLabelReadErrors", "ProgressLabel35", "ProgressLabelTotalSectors", "LabelSt",
                             "LabelStatus", "Bevel2", "ProgressLabel6", "ProgressMemoLog", "ProgressLabel7",
                             "TabSheetFinish", "FinishLabel1", "FinishLabel2", "FinishButtonExplore", "FinishBevel1",
                             "FinishLabel4", "FinishButtonFeedback", "FinishLabel5"}) {
      QVERIFY2(form.findChild<QWidget*>(name) != nullptr, name);
    }
    QCOMPARE(form.ButtonBack->text(), QStringLiteral("< &Back"));
    QCOMPARE(form.ButtonNext->text(), QStringLiteral("&Next >"));
    QCOMPARE(form.ProgressLabelDestinationFolder->text(), QStringLiteral("?:\\"));
    QCOMPARE(form.FinishLabel2->text(), QStringLiteral("#"));
    QVERIFY(!form.ProgressAnimate->isVisible());
    // Tab order of the bottom bar.
    const auto nextStop = [](QWidget* widget) {
      // The focus chain holds every widget of the window, also labels and containers that Tab
      // passes over. Stepping before testing keeps the start widget from being its own answer;
      // widgets without the Tab focus policy are then skipped.
      do widget = widget->nextInFocusChain();
      while ((widget->focusPolicy() & Qt::TabFocus) == 0);
      return widget;
    };
    QCOMPARE(nextStop(form.ButtonAbout), static_cast<QWidget*>(form.ButtonBack));
    QCOMPARE(nextStop(form.ButtonBack), static_cast<QWidget*>(form.ButtonNext));
    QCOMPARE(nextStop(form.ButtonNext), static_cast<QWidget*>(form.ButtonClose));
    QCOMPARE(nextStop(form.ButtonClose), static_cast<QWidget*>(form.ButtonHelp));
  }

  void FirstShowChoosesTheFirstDrive() {
    TFixture f;
    TMainForm& form = f.Open();
    QCOMPARE(form.PageControlMain->currentIndex(), 0);
    QCOMPARE(form.StartListViewDrives->topLevelItemCount(), 3);
    // Current item and selected item are separate states in a Qt tree, so both are checked: a row
    // may have the keyboard position without being highlighted.
    QCOMPARE(form.StartListViewDrives->currentItem(), form.StartListViewDrives->topLevelItem(0));
    QVERIFY(form.StartListViewDrives->topLevelItem(0)->isSelected());
    QCOMPARE(form.Wizard().DriveLetter, 'C');
    QVERIFY(!form.ButtonBack->isEnabled());
    QVERIFY(form.ButtonNext->isEnabled());
    QVERIFY(form.ButtonClose->isEnabled());
    QCOMPARE(form.StartEditDestinationFolderView->text(), QString::fromStdString(f.settings.RecoveryTargetFolder));
  }

  void FirstShowWithoutDrivesDisablesNext() {
    TFixture f;
    f.services.Captions.clear();
    TMainForm& form = f.Open();
    // The question mark stands for "no drive chosen". Next depends on a chosen drive, so it stays
    // disabled while the list is empty.
    QCOMPARE(form.Wizard().DriveLetter, '?');
    QVERIFY(!form.ButtonNext->isEnabled());
  }

  void OnlyAMouseClickChoosesADrive() {
    TFixture f;
    TMainForm& form = f.Open();
    form.StartListViewDrives->setFocus();
    QTest::keyClick(form.StartListViewDrives, Qt::Key_Down);
    // The Down key moves the current row to E, yet the wizard still holds C. Only the click that
    // follows changes the drive, from C straight to F with number 6.
    QCOMPARE(form.StartListViewDrives->currentItem(), form.StartListViewDrives->topLevelItem(1));
    QCOMPARE(form.Wizard().DriveLetter, 'C');
    f.ClickRow(2);
    QCOMPARE(form.Wizard().DriveLetter, 'F');
    QCOMPARE(form.Wizard().DriveNumber, 6);
  }

  void BackToTheStartPageKeepsTheChosenDrive() {
    TFixture f;
    TMainForm& form = f.Open();
    f.ClickRow(1);
    form.ButtonNext->click();
    QCOMPARE(form.PageControlMain->currentIndex(), 1);
    QVERIFY(form.ButtonBack->isEnabled());
    form.ButtonBack->click();
    QCOMPARE(form.PageControlMain->currentIndex(), 0);
    QCOMPARE(form.StartListViewDrives->currentItem(), form.StartListViewDrives->topLevelItem(1));
    // Comparing the whole list shows that exactly one row is selected, so no highlight is left on
    // the first drive.
    QCOMPARE(form.StartListViewDrives->selectedItems(), QList<QTreeWidgetItem*>{form.StartListViewDrives->topLevelItem(1)});
    QCOMPARE(form.Wizard().DriveLetter, 'E');
    QVERIFY(form.ButtonNext->isEnabled());
    // Two more steps lead to the progress page, whose label proves that the drive used for the run
    // is still E and not just the row shown on the start page.
    form.ButtonNext->click();
    form.ButtonNext->click();
    QCOMPARE(form.ProgressLabelDestinationFolder->text(), QStringLiteral("E:\\ (Ready)"));
  }

  void EachDrivesRowTellsWhereItLives() {
    TFixture f;
    // Two locations for three drives: they are matched by position, so the third row has none and
    // must show an empty tool tip. Each column is checked because a tree item keeps a tool tip per
    // column.
    f.services.Locations = {"/dev/sda1", "/home/me/card.img"};
    TMainForm& form = f.Open();
    for (int column = 0; column < form.StartListViewDrives->columnCount(); ++column) {
      QCOMPARE(form.StartListViewDrives->topLevelItem(0)->toolTip(column), QStringLiteral("/dev/sda1"));
      QCOMPARE(form.StartListViewDrives->topLevelItem(1)->toolTip(column), QStringLiteral("/home/me/card.img"));
      QCOMPARE(form.StartListViewDrives->topLevelItem(2)->toolTip(column), QString());
    }
  }

  void DriveOfNoSectorsSaysNoMediaAndStartStaysDisabled() {
    TFixture f;
    // The drive opens but has zero sectors, so there is nothing to read. Start stays disabled,
    // Back still leads to another choice, and merely opening the page writes no line into the log.
    f.services.Media[5] = std::make_unique<test::TEmptyImageSource>();
    TMainForm& form = f.Open();
    f.ToProgress(1);
    QCOMPARE(form.ProgressLabelDestinationFolder->text(), QStringLiteral("E:\\ (No media)"));
    QVERIFY(!form.ProgressButtonStart->isEnabled());
    QVERIFY(form.ButtonBack->isEnabled());
    QVERIFY(form.ProgressMemoLog->toPlainText().isEmpty());
  }

  void RescanKeepsTheChoice() {
    TFixture f;
    TMainForm& form = f.Open();
    f.ClickRow(1);
    // The new list no longer holds the chosen drive E. The choice is kept in the wizard and not in
    // the list's selection, so no row is selected while the letter stays E and Next stays enabled.
    f.services.Captions = {"D"};
    form.StartButtonRescan->click();
    QCOMPARE(form.StartListViewDrives->topLevelItemCount(), 1);
    QVERIFY(form.StartListViewDrives->selectedItems().isEmpty());
    QCOMPARE(form.Wizard().DriveLetter, 'E');
    QVERIFY(form.ButtonNext->isEnabled());
  }

  void DriveNotReadyDisablesStart() {
    TFixture f;
    TMainForm& form = f.Open();
    f.ToProgress(2);
    QCOMPARE(form.ProgressLabelDestinationFolder->text(), QStringLiteral("F:\\ (Not ready)"));
    QVERIFY(!form.ProgressButtonStart->isEnabled());
    QVERIFY(form.ButtonBack->isEnabled());
    // Next on the progress page is opened by a finished or stopped run. A drive that cannot start
    // one leaves only Back.
    QVERIFY(!form.ButtonNext->isEnabled());
  }

  void WholeRunThroughTheWindow() {
    TFixture f;
    f.services.Media[5]->PutBytes(0, kJpeg);
    f.services.Media[5]->PutBytes(30, kJpeg);
    TMainForm& form = f.Open();
    f.ToProgress(1);
    QCOMPARE(form.ProgressLabelDestinationFolder->text(), QStringLiteral("E:\\ (Ready)"));
    QVERIFY(form.ProgressButtonStart->isEnabled());
    QVERIFY(!form.ProgressButtonStop->isEnabled());
    QVERIFY(!form.ButtonNext->isEnabled());
    bool sawBusy = false;
    QTimer during;
    // An interval of 0 makes the timer fire whenever events are handled, so it gets its turn
    // inside the run, while the click on Start below has not yet returned.
    during.setInterval(0);
    QObject::connect(&during, &QTimer::timeout, [&] {
      if (!form.Wizard().Recovering()) return;
      // The conditions must hold together in one tick, and once seen the flag stays true.
      // Collecting them separately could mix states from before, during and after the run.
      sawBusy = sawBusy || (form.LabelStatus->text() == "Busy" && form.ProgressAnimate->isVisible() &&
                            form.ProgressButtonStop->isEnabled() && !form.ButtonBack->isEnabled() &&
                            !form.ButtonClose->isEnabled());
    });
    during.start();
    form.ProgressButtonStart->click();
    during.stop();
    QVERIFY(sawBusy);
    // File names are made of the format's prefix, a number from 1 and the extension, so the
    // fixture's general prefix "file" does not appear. The drive shown is the one chosen by the
    // click on row 1.
    QCOMPARE(form.ProgressMemoLog->toPlainText(),
             QStringLiteral("Recovery started. Current disk E:\\\nRecovering file: img1.jpg...\n"
                            "Recovering file: img2.jpg...\nRecovery finished."));
    QCOMPARE(form.LabelStatus->text(), QStringLiteral("Idle"));
    QVERIFY(!form.ProgressAnimate->isVisible());
    // The end of the run puts the bar and the current sector back to 0, whereas the total, the
    // files found and the read errors stay as the run's result.
    QCOMPARE(form.ProgressBar->value(), 0);
    QCOMPARE(form.ProgressLabelCurSector->text(), QStringLiteral("0"));
    QCOMPARE(form.ProgressLabelTotalSectors->text(), QStringLiteral("64"));
    QCOMPARE(form.ProgressLabelFilesFound->text(), QStringLiteral("2"));
    QCOMPARE(form.ProgressLabelReadErrors->text(), QStringLiteral("0"));
    QVERIFY(form.ButtonNext->isEnabled());
    QVERIFY(form.ProgressButtonStart->isEnabled());
    QCOMPARE(f.temp.Names(), (std::vector<std::string>{"img1.jpg", "img2.jpg"}));
    form.ButtonNext->click();
    QCOMPARE(form.PageControlMain->currentIndex(), 3);
    QCOMPARE(form.FinishLabel2->text(), QStringLiteral("2"));
    // A second run keeps the lines of the first.
    form.ButtonBack->click();
    form.ProgressButtonStart->click();
    // A run here writes four lines: started, two files, finished. Two runs make 4 + 4 = 8 blocks,
    // so a log cleared at the second start would show 4.
    QCOMPARE(form.ProgressMemoLog->blockCount(), 8);
  }

  void StopEndsTheRunAfterItsChunk() {
    TFixture f;
    // Long enough for pumps after the first read whatever a pump costs here
    // (a slow pump puts the next one off by up to a tenth of a second).
    f.services.Media[5] = std::make_unique<test::TFakeSectorSource>(2000000, 512);
    f.services.Media[5]->PutBytes(0, kJpeg);
    // 2,000,000 sectors in chunks of 100 are 20,000 reads, which leaves plenty of run for Stop to
    // interrupt.
    f.settings.RecoverySectorsToRead = 100;
    TMainForm& form = f.Open();
    f.ToProgress(1);
    QTimer stopper;
    stopper.setInterval(0);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
      // Pressing Stop before the first read would leave zero sectors walked and fail the check for
      // `walked > 0` below.
      if (form.ProgressLabelCurSector->text().toInt() == 0) return;  // the run has not read yet
      stopper.stop();
      form.ProgressButtonStop->click();
    });
    stopper.start();
    form.ProgressButtonStart->click();
    QVERIFY(form.ProgressMemoLog->toPlainText().endsWith("Recovery cancelled."));
    const std::uint64_t walked = form.Wizard().LastRun()->SectorsWalked();
    // Stop is obeyed between chunks, so the count is a multiple of 100. The upper limit proves
    // that the run was cut short and did not simply reach the end of the drive.
    QVERIFY(walked > 0 && walked < 2000000 && walked % 100 == 0);
    QVERIFY(form.ButtonNext->isEnabled());
  }

  void LogLinesAreShownWhileTheRunGoesOn() {
    TFixture f;
    // Long enough for pumps after the first read whatever a pump costs here
    // (a slow pump puts the next one off by up to a tenth of a second).
    f.services.Media[5] = std::make_unique<test::TFakeSectorSource>(2000000, 512);
    f.services.Media[5]->PutBytes(0, kJpeg);
    f.settings.RecoverySectorsToRead = 100;
    TMainForm& form = f.Open();
    f.ToProgress(1);
    bool shownDuring = false;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (!form.Wizard().Recovering()) return;
      // Waits for the moment when the file's line is the last one in the log. If lines were shown
      // only after the run, this would not come true while Recovering holds, and `shownDuring`
      // would stay false.
      if (!form.ProgressMemoLog->toPlainText().endsWith("Recovering file: img1.jpg...")) return;
      // The counter is read in the same tick as the line, so the two must be updated together, not
      // one of them at a later refresh.
      shownDuring = form.ProgressLabelFilesFound->text() == "1";
      watcher.stop();
      form.ProgressButtonStop->click();
    });
    watcher.start();
    form.ProgressButtonStart->click();
    QVERIFY2(shownDuring, "the line of the first file, with its count, before the run ended");
    QVERIFY(form.ProgressMemoLog->toPlainText().endsWith("Recovering file: img1.jpg...\nRecovery cancelled."));
  }

  void TimeLeftIsShownBesideTheBarOnceTheRunHasSettled() {
    TFixture f;
    // 400,000,000 sectors of 512 bytes are 204.8 GB, or 4,000,000 reads of 100 sectors. The run
    // has to last beyond the first seconds, since no estimate is shown before that.
    f.services.Media[5] = std::make_unique<test::TFakeSectorSource>(400000000, 512);
    f.settings.RecoverySectorsToRead = 100;
    TMainForm& form = f.Open();
    f.ToProgress(1);
    QVERIFY(form.ProgressLabelTimeLeft->text().isEmpty());
    // On the bar's caption line, at the bar's right end.
    const QRect bar = form.ProgressBar->geometry();
    const QRect label = form.ProgressLabelTimeLeft->geometry();
    const QRect caption = form.findChild<QLabel*>("ProgressLabel2")->geometry();
    QVERIFY(label.bottom() < bar.top() && label.top() >= caption.top());
    QCOMPARE(label.right(), bar.right());
    QElapsedTimer clock;
    // A start value that is not empty makes the later check fail if the watcher got no tick at all
    // in the first second.
    QString early = QStringLiteral("unset");
    QString shown;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (!form.Wizard().Recovering()) return;
      // The clock starts at the first tick inside the run and so lags a little behind it. The time
      // limits in this test are measured from here.
      if (!clock.isValid()) clock.start();
      const QString text = form.ProgressLabelTimeLeft->text();
      if (clock.elapsed() < 1000) early = text;
      // An empty label means "keep waiting", but only for 20 seconds. After that the empty text is
      // accepted, the run is stopped and the pattern below fails, so a missing estimate ends the
      // test and does not hold it up.
      if (text.isEmpty() && clock.elapsed() < 20000) return;
      shown = text;
      watcher.stop();
      form.ProgressButtonStop->click();
    });
    watcher.start();
    form.ProgressButtonStart->click();
    QCOMPARE(early, QString());  // nothing in the first second
    // Accepts minutes and seconds, with hours in front when needed, and a speed with one decimal:
    // "9:41 left (350.2 MB/s)" or "1:09:41 left (48.0 MB/s)".
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+:\\d\\d(:\\d\\d)? left \\(\\d+\\.\\d MB/s\\)$")).match(shown).hasMatch(),
             qPrintable(shown));
    QVERIFY(clock.elapsed() >= 2500);  // the watch began a little after the run
    QVERIFY(form.ProgressLabelTimeLeft->text().isEmpty());  // the run is over
  }

  void TheWindowAnswersDuringAHungListingAndStopEndsIt() {
    TFixture f;
    THungListing listing;
    f.services.ReadsFileSystems = true;
    // The services get a plain pointer, so the test keeps ownership. `listing` is destroyed before
    // the fixture, which is fine because the click on Start has returned by then and no run is
    // using it.
    f.services.Reader = &listing;
    // The listing is run only if the host can read file systems and the user has asked for it; the
    // line above and this one set both.
    f.settings.RecoveryUseFileSystem = true;
    TMainForm& form = f.Open();
    f.ToProgress(1);
    int ticks = 0;
    QString counted;
    QTimer watcher;
    // Ten ticks of 50 ms give the listing about half a second. At 10 ms a file, that is some fifty
    // files at the most when the label is read.
    watcher.setInterval(50);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (!form.Wizard().Recovering()) return;
      // Events keep coming while the listing works; after a while, Stop.
      if (++ticks < 10) return;
      // During the listing the label for the time left shows the number of files instead, for
      // example "42 files listed". It has to be read before Stop, since the end of the run changes
      // it.
      counted = form.ProgressLabelTimeLeft->text();
      watcher.stop();
      form.ProgressButtonStop->click();
    });
    watcher.start();
    form.ProgressButtonStart->click();
    // The watcher stops itself at the tenth tick. A smaller number would mean that the window
    // handled too few events or that the run ended before Stop.
    QCOMPARE(ticks, 10);
    QVERIFY2(QRegularExpression(QStringLiteral("^[\\d,]+ files? listed$")).match(counted).hasMatch(),
             qPrintable(counted));
    QCOMPARE(form.LabelStatus->text(), QStringLiteral("Idle"));
    QVERIFY(form.ProgressMemoLog->toPlainText().contains("Reading the file systems of the disk..."));
    QVERIFY(form.ProgressMemoLog->toPlainText().endsWith("Recovery cancelled."));
    QCOMPARE(form.Wizard().LastRun()->SectorsWalked(), std::uint64_t{0});  // nothing carved after Stop
  }

  void CloseDuringARunWaitsForItsEnd() {
    TFixture f;
    f.services.Media[5] = std::make_unique<test::TFakeSectorSource>(50000, 512);
    TMainForm& form = f.Open();
    f.ToProgress(1);
    bool closedDuring = false;
    // The call waits in the event queue until the run handles events, so the window is asked to
    // close in the middle of it. 50,000 sectors in chunks of 8 are 6,250 reads, enough for that to
    // happen.
    QTimer::singleShot(0, [&] {
      form.close();
      closedDuring = !form.isVisible();
    });
    QVERIFY(form.isVisible());
    form.ProgressButtonStart->click();
    QVERIFY(!closedDuring);
    // "Finished" and not "cancelled": the request to close is remembered and does not stop the
    // run. The window goes only after the last chunk.
    QVERIFY(form.ProgressMemoLog->toPlainText().endsWith("Recovery finished."));
    QVERIFY2(!form.isVisible(), "closed once the run was over");
  }

  void EscPressesCloseWhileItIsEnabled() {
    TFixture f;
    TMainForm& form = f.Open();
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
  }

  void OverwriteQuestionIsAskedInABox() {
    TFixture f;
    f.sink.AllExist = true;  // every name is taken
    f.services.Media[5]->PutBytes(0, kJpeg);
    TMainForm& form = f.Open();
    f.ToProgress(1);
    QString question;
    // The answer has to be arranged before the click, because the click does not return until the
    // box has been closed.
    AnswerNextBox(QMessageBox::Yes, &question);
    form.ProgressButtonStart->click();
    // The question names number 100001 and not 1, as the sink reports each name as taken. The
    // expected text puts the file name straight behind the folder setting, with no separator in
    // between.
    QCOMPARE(question, QString::fromStdString("File " + f.settings.RecoveryTargetFolder + "img100001.jpg already "
                                              "exists. Are you shure you want to overwrite it?"));
    // The names were only said to be taken and the folder was in fact empty, so after Yes it holds
    // just this one file.
    QCOMPARE(f.temp.Names(), (std::vector<std::string>{"img100001.jpg"}));
  }

  void RefusedDestinationIsAWarningBox() {
    TFixture f;
    // Makes the source claim that the target folder lies on it. The run is refused with a warning,
    // and unlike the refusal of an unwritable folder this one leaves a "cancelled" line in the
    // log.
    f.services.Media[5]->HoldsFolderAnswer = true;
    TMainForm& form = f.Open();
    f.ToProgress(1);
    QString warning;
    AnswerNextBox(QMessageBox::Ok, &warning);
    form.ProgressButtonStart->click();
    QVERIFY(warning.startsWith("Destination folder is on the same drive as source."));
    QVERIFY(form.ProgressMemoLog->toPlainText().endsWith("Recovery cancelled."));
  }

  // A folder no file can be created in (here one under a regular file): a
  // warning box with the system's reason, and no run at all.
  void UnwritableDestinationIsRefusedBeforeTheRun() {
    TFixture f;
    f.services.Media[5]->PutBytes(0, kJpeg);
    // The temporary stream is closed at the end of the statement, so a regular file exists by the
    // time a folder below it is asked for.
    std::ofstream(f.temp.File("card.img")) << "x";
    f.settings.RecoveryTargetFolder = f.temp.File("card.img") + "/rescue";
    TMainForm& form = f.Open();
    f.ToProgress(1);
    QString warning;
    AnswerNextBox(QMessageBox::Ok, &warning);
    form.ProgressButtonStart->click();
    QVERIFY2(warning.startsWith(QString::fromStdString("The recovered files cannot be saved in the folder " +
                                                       f.settings.RecoveryTargetFolder + ":\n\n")),
             qPrintable(warning));
    // The expected reason is taken from the system's own message for "not a directory", so the
    // test does not depend on the wording or language of the platform.
    QVERIFY2(warning.contains(QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message())),
             qPrintable(warning));
    QCOMPARE(form.ProgressMemoLog->toPlainText(), QString());
    // Not one read reached the drive, which shows that the folder is tried before any work is
    // done. Start stays enabled so that the user can try again after changing the folder.
    QVERIFY(f.services.Media[5]->Requests.empty());
    QVERIFY(!form.ButtonNext->isEnabled());
    QVERIFY(form.ProgressButtonStart->isEnabled());
    QCOMPARE(f.temp.Names(), (std::vector<std::string>{"card.img"}));
  }

  // The counters count the files written; a fatal end is told in a box.
  void FatalEndIsToldAndOnlyWrittenFilesCount() {
    TFixture f;
    // Creating the first file is refused while the second one goes through. The refused file has
    // used up number 1, so the one written is img2.jpg, and the counter shows 1 although two files
    // were found.
    f.sink.FailCreateOf = {"img1.jpg"};
    f.services.Media[5]->PutBytes(0, kJpeg);
    f.services.Media[5]->PutBytes(4, kJpeg);
    TMainForm& form = f.Open();
    f.ToProgress(1);
    QString warning;
    AnswerNextBox(QMessageBox::Ok, &warning);
    form.ProgressButtonStart->click();
    // The box names the full path and the system's reason for the refusal. It is the failed
    // creation that is told, even though a later file was written.
    QCOMPARE(warning, QString::fromStdString("The recovery ended on an error: cannot create " +
                                             f.settings.RecoveryTargetFolder + "img1.jpg: " +
                                             std::make_error_code(std::errc::permission_denied).message() + "."));
    QVERIFY(form.ProgressMemoLog->toPlainText().endsWith("Recovery encountered an fatal error."));
    QCOMPARE(form.ProgressLabelFilesFound->text(), QStringLiteral("1"));
    QCOMPARE(f.temp.Names(), (std::vector<std::string>{"img2.jpg"}));
    form.ButtonNext->click();
    QCOMPARE(form.FinishLabel2->text(), QStringLiteral("1"));
  }

  // The animation's place is kept while it is hidden: nothing on the page
  // moves when a run shows it, so Stop is where the user aimed.
  void ProgressPageStaysPutWhenARunStarts() {
    TFixture f;
    f.services.Media[5]->PutBytes(0, kJpeg);
    TMainForm& form = f.Open();
    f.ToProgress(1);
    // Lets the layout of the newly shown page finish, so that the positions noted as `before` are
    // the final ones.
    QCoreApplication::processEvents();
    const QList<QWidget*> watched{form.ProgressButtonStop, form.ProgressButtonStart, form.ProgressBar,
                                  form.ProgressMemoLog, form.ProgressLabelDestinationFolder};
    const auto places = [&] {
      QList<QRect> rects;
      // The positions are converted to window coordinates. A widget that keeps its place inside a
      // container would otherwise seem unmoved even if the container itself had shifted.
      for (QWidget* widget : watched) rects.append(QRect(widget->mapTo(&form, QPoint(0, 0)), widget->size()));
      return rects;
    };
    const QList<QRect> before = places();
    QList<QRect> during;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      // One sample is taken, at the first tick at which the run is on and the animation can be
      // seen. Later ticks leave it alone.
      if (!form.Wizard().Recovering() || !form.ProgressAnimate->isVisible() || !during.isEmpty()) return;
      // Showing a widget only posts a request for a new layout. Delivering it now makes a shift
      // visible in the sample; without this the old positions might be measured and the test would
      // pass wrongly.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      during = places();
    });
    watcher.start();
    form.ProgressButtonStart->click();
    watcher.stop();
    QVERIFY2(!during.isEmpty(), "seen while the animation played");
    QCOMPARE(during, before);
    QCOMPARE(places(), before);
  }

  void AdvancedParametersOpenWithTheSettings() {
    TFixture f;
    // Set before the dialog is built, because its fields are filled from the settings in the
    // constructor. The dialog is not shown here, and the checks need no event loop.
    f.settings.RecoveryTargetFolder = "/home/me/Documents/Recovered Multimedia Files";
    qt::TAdvancedParamsForm dialog(f.settings, f.services);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Advanced Parameters"));
    QCOMPARE(dialog.PageControl->currentIndex(), 0);
    QCOMPARE(dialog.PageControl->tabText(0), QStringLiteral("Folders and Naming"));
    QCOMPARE(dialog.PageControl->tabText(1), QStringLiteral("Drive Access"));
    QCOMPARE(dialog.EditDestinationFolder->text(), QStringLiteral("/home/me/Documents/Recovered Multimedia Files"));
    QCOMPARE(dialog.EditFilenamePrefix->text(), QStringLiteral("file"));
    QCOMPARE(dialog.EditRetryCount->Text(), QStringLiteral("1"));
    QCOMPARE(dialog.EditSectorsToRead->Text(), QStringLiteral("8"));
    QVERIFY(!dialog.CheckBoxAdvancedMode->isChecked());
    QCOMPARE(dialog.CheckBoxTrimFiles->text(), QStringLiteral("Cut recovered files where their format ends"));
    QVERIFY(!dialog.CheckBoxTrimFiles->isChecked());
    QCOMPARE(dialog.CheckBoxUseFileSystem->text(),
             QStringLiteral("Recover file names and folders from the file system"));
    QCOMPARE(dialog.CheckBoxUseFileSystem->objectName(), QStringLiteral("CheckBoxUseFileSystem"));
    QVERIFY(!dialog.CheckBoxUseFileSystem->isChecked());
    QVERIFY(dialog.CheckBoxUseFileSystem->toolTip().contains(QStringLiteral("names and folders")));
  }

  // The file-system box sits right under the trim box, above the bevel, on
  // the Drive Access page.
  void FileSystemBoxLiesUnderTheTrimBox() {
    TFixture f;
    qt::TAdvancedParamsForm dialog(f.settings, f.services);
    dialog.show();
    dialog.PageControl->setCurrentIndex(1);
    // Positions and visibility are reliable only once the window is on screen and the right page
    // is in front, as a widget on a hidden page counts as not visible.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QCheckBox* trim = dialog.CheckBoxTrimFiles;
    const QCheckBox* box = dialog.CheckBoxUseFileSystem;
    QVERIFY(box->isVisible());
    // x and y are relative to the parent widget, so the comparisons that follow mean something
    // only if both boxes have the same parent.
    QCOMPARE(box->parentWidget(), trim->parentWidget());
    QCOMPARE(box->x(), trim->x());
    QVERIFY2(box->y() > trim->geometry().bottom(), "below the trim box");
    const auto* bevel = dialog.findChild<QWidget*>("Bevel1");
    QVERIFY(bevel != nullptr);
    QVERIFY2(bevel->y() > box->geometry().bottom(), "above the bevel");
    QVERIFY2(box->geometry().right() <= box->parentWidget()->width(), "its whole text shown");
    // A width of at least the size hint means that the caption is not cut off, whatever font the
    // platform uses.
    QVERIFY(box->width() >= box->sizeHint().width());
  }

  // A host that cannot read file systems shows no box and keeps the stored choice.
  void FileSystemBoxIsHiddenWithoutThePass_data() {
    // Qt Test runs the slot of the same name once for each row added here. The column name and
    // type must match the QFETCH in that slot.
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored off") << false;
    QTest::newRow("stored on") << true;
  }
  void FileSystemBoxIsHiddenWithoutThePass() {
    QFETCH(bool, stored);
    TFixture f;
    f.services.ReadsFileSystems = false;
    f.settings.RecoveryUseFileSystem = stored;
    qt::TAdvancedParamsForm dialog(f.settings, f.services);
    dialog.show();
    dialog.PageControl->setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.CheckBoxUseFileSystem->isVisible());
    QVERIFY(dialog.CheckBoxTrimFiles->isVisible());
    // The hidden box is set to the opposite of the stored choice, so a dialog that copied it on OK
    // would change the setting in either row of data.
    dialog.CheckBoxUseFileSystem->setChecked(!stored);
    dialog.ButtonOk->click();
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    QCOMPARE(f.settings.RecoveryUseFileSystem, stored);
  }

  void AdvancedParametersOkAndEnter_data() {
    QTest::addColumn<QString>("retry");
    QTest::addColumn<QString>("sectors");
    QTest::addColumn<int>("retryStored");
    QTest::addColumn<int>("sectorsStored");
    // OK brings the number of sectors into the range 1 to 10000: 20000 is stored as 10000 and 0 as
    // 1. The retry count may be negative, and a cleared field is stored as 0.
    QTest::newRow("too many sectors") << "1" << "20000" << 1 << 10000;
    QTest::newRow("no sectors") << "1" << "0" << 1 << 1;
    QTest::newRow("negative retries") << "-3" << "5000" << -3 << 5000;
    QTest::newRow("cleared retries") << "" << "5000" << 0 << 5000;
  }
  void AdvancedParametersOkAndEnter() {
    QFETCH(QString, retry);
    QFETCH(QString, sectors);
    QFETCH(int, retryStored);
    QFETCH(int, sectorsStored);
    TFixture f;
    qt::TAdvancedParamsForm dialog(f.settings, f.services);
    dialog.show();
    dialog.PageControl->setCurrentIndex(1);
    for (auto [box, text] : {std::pair{dialog.EditRetryCount, retry}, std::pair{dialog.EditSectorsToRead, sectors}}) {
      // The text is typed key by key so that it passes the same filter as a user's input. The
      // field is emptied first, since the keys would otherwise add to the number already there.
      box->setFocus();
      box->SetText("");
      QTest::keyClicks(box, text);
    }
    QTest::keyClick(dialog.EditSectorsToRead, Qt::Key_Return);  // Enter presses OK
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    QCOMPARE(f.settings.RecoveryRetryCount, retryStored);
    QCOMPARE(f.settings.RecoverySectorsToRead, sectorsStored);
  }

  void SpinEditStepsAndRefusesLetters() {
    TFixture f;
    qt::TAdvancedParamsForm dialog(f.settings, f.services);
    dialog.show();
    dialog.activateWindow();
    // Without an active window the fields get no real focus, and the correction on leaving a
    // field, checked at the end, would not be triggered.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.PageControl->setCurrentIndex(1);
    dialog.EditSectorsToRead->setFocus();
    dialog.EditSectorsToRead->SetText("10000");
    QTest::keyClick(dialog.EditSectorsToRead, Qt::Key_Up);
    // 10000 is the upper limit, so Up changes nothing, while Down gives 9999.
    QCOMPARE(dialog.EditSectorsToRead->Text(), QStringLiteral("10000"));
    QTest::keyClick(dialog.EditSectorsToRead, Qt::Key_Down);
    QCOMPARE(dialog.EditSectorsToRead->Text(), QStringLiteral("9999"));
    dialog.EditSectorsToRead->SetText("");
    QTest::keyClicks(dialog.EditSectorsToRead, "1a2");
    QCOMPARE(dialog.EditSectorsToRead->Text(), QStringLiteral("12"));
    // A text set from code is not limited at once: 50000 stays in the field until the focus moves
    // on and is then cut to 10000.
    dialog.EditSectorsToRead->SetText("50000");
    dialog.EditRetryCount->setFocus();  // leaving brings the number into range
    QCOMPARE(dialog.EditSectorsToRead->Text(), QStringLiteral("10000"));
  }

  void CancelChangesNoSettingButTheWizardRefreshes() {
    TFixture f;
    TMainForm& form = f.Open();
    const TSettings before = f.settings;
    // The wizard opens its dialogs through replaceable functions. The test puts its own in place
    // to get at the dialog object, while the wizard's steps after the dialog still run as usual.
    form.OpenAdvancedParams = [&] {
      qt::TAdvancedParamsForm dialog(f.settings, f.services, &form);
      dialog.EditDestinationFolder->setText("/elsewhere");
      dialog.EditRetryCount->SetText("9");
      dialog.CheckBoxAdvancedMode->setChecked(true);
      dialog.CheckBoxUseFileSystem->click();
      QVERIFY(dialog.CheckBoxUseFileSystem->isChecked());
      // exec blocks until the dialog is closed, so the Esc key is queued beforehand. With the
      // dialog as context the call is dropped if the dialog no longer exists.
      QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
      dialog.exec();
    };
    form.StartButtonAdvParams->click();
    QVERIFY(f.settings == before);
    // isHidden tells whether the box itself was hidden. isVisible would be false here in either
    // case, because the types page is not in front.
    QVERIFY(form.TypesCheckBoxShowAdvanced->isHidden());
  }

  void AdvancedModeShowsTheCheckBoxAtOnce() {
    TFixture f;
    TMainForm& form = f.Open();
    QVERIFY(form.TypesCheckBoxShowAdvanced->isHidden());
    form.OpenAdvancedParams = [&] {
      qt::TAdvancedParamsForm dialog(f.settings, f.services, &form);
      // Stands in for the folder chooser: it gets the current folder and returns the chosen one.
      // An empty string means that the user cancelled, and the field then keeps its text.
      dialog.BrowseForFolder = [](const std::string&) { return std::string("/"); };
      dialog.ButtonBrowse->click();
      dialog.CheckBoxAdvancedMode->setChecked(true);
      dialog.CheckBoxTrimFiles->setChecked(true);
      dialog.CheckBoxUseFileSystem->click();
      // OK stores the settings straight from the click, so the dialog need not be shown or
      // executed. The wizard refreshes its own page after the function returns.
      dialog.ButtonOk->click();
    };
    form.StartButtonAdvParams->click();
    QVERIFY(!form.TypesCheckBoxShowAdvanced->isHidden());
    QCOMPARE(f.settings.RecoveryTargetFolder, std::string("/"));
    QVERIFY(f.settings.RecoveryTrimFiles);
    QVERIFY(f.settings.RecoveryUseFileSystem);
    QCOMPARE(form.StartEditDestinationFolderView->text(), QStringLiteral("/"));
  }

  // A bare folder name is made absolute under the home folder, and shown so.
  void TypedRelativeFolderIsTakenUnderTheHomeFolder() {
    TFixture f;
    f.services.Home = "/home/me";
    TMainForm& form = f.Open();
    form.OpenAdvancedParams = [&] {
      qt::TAdvancedParamsForm dialog(f.settings, f.services, &form);
      // With "/home/me" as home, "holiday" becomes "/home/me/holiday". The stored setting is
      // already the full path, so the start page shows it without working it out again.
      dialog.EditDestinationFolder->setText("holiday");
      dialog.ButtonOk->click();
    };
    form.StartButtonAdvParams->click();
    QCOMPARE(f.settings.RecoveryTargetFolder, std::string("/home/me/holiday"));
    QCOMPARE(form.StartEditDestinationFolderView->text(), QStringLiteral("/home/me/holiday"));
  }

  void BrowsingCancelledKeepsTheFolder() {
    TFixture f;
    qt::TAdvancedParamsForm dialog(f.settings, f.services);
    // Shows that the chooser was really called and was given the present folder to start from; the
    // value "unset" would survive if it had not been.
    std::string asked = "unset";
    dialog.BrowseForFolder = [&](const std::string& initial) {
      asked = initial;
      return std::string();
    };
    dialog.ButtonBrowse->click();
    QCOMPARE(asked, f.settings.RecoveryTargetFolder);
    QCOMPARE(dialog.EditDestinationFolder->text(), QString::fromStdString(f.settings.RecoveryTargetFolder));
  }

  // The file types page: the tree of the fixture's one format, plus two.
  void FileTypesTreeListsCategoriesDescending() {
    TFixture f;
    TFormat png;
    png.Category = "Images";
    png.Title = "PNG";
    png.TypeDescription = "PNG image";
    f.catalogue.Formats.Add(std::move(png));
    TFormat mp3;
    mp3.Category = "Audio";
    mp3.Title = "MP3";
    mp3.Search = true;
    f.catalogue.Formats.Add(std::move(mp3));
    // The fixture's JPEG joins PNG under Images. This has to be done before Open, as the tree is
    // built from the catalogue when the window comes up.
    f.catalogue.Formats[0].Category = "Images";
    TMainForm& form = f.Open();
    QTreeWidget* tree = form.TypesTreeView;
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Images"));
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Audio"));
    // A row's caption is the title followed by the type description in brackets. The brackets stay
    // even when the description is empty, as it is for JPEG.
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("JPEG ()"));
    QCOMPARE(tree->topLevelItem(0)->child(1)->text(0), QStringLiteral("PNG (PNG image)"));
    // The box of a category sums up its formats: JPEG is searched and PNG is not, so Images is
    // grey, while Audio holds just the searched MP3 and is ticked.
    QCOMPARE(tree->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    QCOMPARE(tree->topLevelItem(1)->checkState(0), Qt::Checked);
    QVERIFY(tree->topLevelItem(0)->isExpanded());
    QVERIFY(!tree->topLevelItem(0)->child(0)->icon(0).isNull());
    QVERIFY(!tree->topLevelItem(0)->icon(0).isNull());
    // Unticked advanced box: the wide tree over disabled buttons.
    QCOMPARE(tree->width(), 425);
    QVERIFY(!form.TypesAdvButtonAdd->isEnabled());
  }

  void PressOnABoxSelectsAndStepsItKeysDoNot() {
    TFixture f;
    TFormat png;
    png.Category = "Images";
    png.Title = "PNG";
    f.catalogue.Formats.Add(std::move(png));
    f.catalogue.Formats[0].Category = "Images";
    TMainForm& form = f.Open();
    form.ButtonNext->click();
    QTreeWidget* tree = form.TypesTreeView;
    QTreeWidgetItem* category = tree->topLevelItem(0);
    QCOMPARE(category->checkState(0), Qt::PartiallyChecked);
    const QRect box = form.TypesTreeView->BoxRect(category);
    // An empty rectangle would mean that the box is not on screen, and the click would then land
    // somewhere else without any error.
    QVERIFY(!box.isEmpty());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
    QCOMPARE(tree->currentItem(), category);
    QCOMPARE(category->checkState(0), Qt::Unchecked);  // the grey tick unticks the category
    QCOMPARE(category->child(0)->checkState(0), Qt::Unchecked);
    // The click writes the boxes back into the catalogue at once, and not first when the page is
    // left. Formats[0] loses its Search flag together with its row's tick.
    QVERIFY(!f.catalogue.Formats[0].Search);
    QVERIFY2(f.catalogue.Modified, "the click copied the boxes");
    // Ticks PNG alone. One of two formats is now searched, so the category turns grey again
    // without having been clicked.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, form.TypesTreeView->BoxRect(category->child(1)).center());
    QCOMPARE(category->child(1)->checkState(0), Qt::Checked);
    QCOMPARE(category->checkState(0), Qt::PartiallyChecked);
    QVERIFY(f.catalogue.Formats[1].Search);
    // The keyboard changes no box.
    tree->setFocus();
    // The last click left PNG current, so Space is tried on PNG and, after Up, on JPEG. Both rows
    // must keep the state the mouse gave them.
    QTest::keyClick(tree, Qt::Key_Space);
    QTest::keyClick(tree, Qt::Key_Up);
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(category->child(0)->checkState(0), Qt::Unchecked);
    QCOMPARE(category->child(1)->checkState(0), Qt::Checked);
    // A click on a caption steps nothing; Modify stays disabled without the advanced controls.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(category->child(0)).center());
    QCOMPARE(category->child(0)->checkState(0), Qt::Unchecked);
    QVERIFY(!form.TypesAdvButtonModify->isEnabled());
  }

  void AdvancedControlsNarrowTheTree() {
    TFixture f;
    f.settings.RecoveryAdvancedMode = true;
    TMainForm& form = f.Open();
    QVERIFY(!form.TypesCheckBoxShowAdvanced->isHidden());
    // The setting only makes this check box available; it still starts unticked. Ticking it
    // narrows the tree from 425 to 337 pixels beside the buttons, and unticking it brings the full
    // width back.
    form.TypesCheckBoxShowAdvanced->click();
    QCOMPARE(form.TypesTreeView->width(), 337);
    QVERIFY(form.TypesAdvButtonAdd->isEnabled());
    QVERIFY2(!form.TypesAdvButtonModify->isEnabled() && !form.TypesAdvButtonDelete->isEnabled(),
             "no format is selected");
    form.TypesCheckBoxShowAdvanced->click();
    QCOMPARE(form.TypesTreeView->width(), 425);
    QVERIFY(!form.TypesAdvButtonAdd->isEnabled());
  }

  void ModifyAndDeleteOnlyOnAFormatRow() {
    TFixture f;
    f.settings.RecoveryAdvancedMode = true;
    TMainForm& form = f.Open();
    form.ButtonNext->click();
    form.TypesCheckBoxShowAdvanced->click();
    QTreeWidget* tree = form.TypesTreeView;
    // Modify and Delete are expected to change together. If just one of them is enabled the result
    // is "mixed", which no check here accepts.
    const auto enabled = [&form] {
      const bool modify = form.TypesAdvButtonModify->isEnabled();
      return modify == form.TypesAdvButtonDelete->isEnabled() ? QString(modify ? "on" : "off") : QString("mixed");
    };
    QCOMPARE(enabled(), QStringLiteral("off"));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(0)).center());
    QCOMPARE(enabled(), QStringLiteral("off"));  // a category row
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Down);  // the keyboard selects the format
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0)->child(0));
    QCOMPARE(enabled(), QStringLiteral("on"));
    QTest::keyClick(tree, Qt::Key_Up);
    QCOMPARE(enabled(), QStringLiteral("off"));
    // Modify and Delete on the category do nothing, and stay off.
    form.TypesAdvButtonModify->click();
    // QAbstractButton::click does nothing on a disabled button, so the step above opens no dialog
    // and leaves the selection alone.
    QCOMPARE(enabled(), QStringLiteral("off"));
    // Add: the rebuilt tree has no format selected.
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    QCOMPARE(enabled(), QStringLiteral("on"));
    // Replaces the dialog: it edits the format it is given and returns true for OK. The category
    // is left at its default, so the new format joins the same branch as JPEG.
    form.OpenFormatProperties = [](TFormat& format) {
      format.Title = "GIF";
      return true;
    };
    form.TypesAdvButtonAdd->click();
    QCOMPARE(f.catalogue.Formats.Count(), 2);
    QVERIFY(tree->selectedItems().isEmpty());
    QCOMPARE(enabled(), QStringLiteral("off"));
    // Modify in the same category keeps its row selected; into another one rebuilds.
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    form.TypesAdvButtonModify->click();
    QCOMPARE(enabled(), QStringLiteral("on"));
    form.OpenFormatProperties = [](TFormat& format) {
      format.Category = "Images";
      return true;
    };
    form.TypesAdvButtonModify->click();
    // The changed category gives the tree a second branch. The tree is built anew, nothing in it
    // is selected, and so Modify and Delete go off.
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(enabled(), QStringLiteral("off"));
  }

  void DeleteAsksInABoxWithoutAnIcon() {
    TFixture f;
    f.settings.RecoveryAdvancedMode = true;
    TMainForm& form = f.Open();
    form.TypesCheckBoxShowAdvanced->click();
    form.TypesTreeView->setCurrentItem(form.TypesTreeView->topLevelItem(0)->child(0));
    QString question;
    // Starts with an icon the question must not have, so the check for NoIcon passes only if the
    // box was really read.
    QMessageBox::Icon icon = QMessageBox::Critical;
    QString caption;
    // Goes its own way instead of through AnswerNextBox because the icon and the caption are
    // needed as well as the text.
    QTimer::singleShot(0, [&] {
      auto* poll = new QTimer;
      poll->setInterval(5);
      QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        poll->stop();
        poll->deleteLater();
        question = box->text();
        icon = box->icon();
        caption = box->windowTitle();
        box->button(QMessageBox::Yes)->click();
      });
      poll->start();
    });
    form.TypesAdvButtonDelete->click();
    QCOMPARE(question, QStringLiteral("Do you really want to remove \"JPEG\" file format?"));
    QCOMPARE(caption, QStringLiteral("Confirmation"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(f.catalogue.Formats.Count(), 0);
    // The deleted format was the last of its category, so the category's row disappears with it.
    QCOMPARE(form.TypesTreeView->topLevelItemCount(), 0);
    QVERIFY(f.catalogue.Modified);
  }

  void AddThroughTheFormatDialog() {
    TFixture f;
    f.settings.RecoveryAdvancedMode = true;
    TMainForm& form = f.Open();
    form.OpenFormatProperties = [&](TFormat& format) {
      // The function passed last gets the dialog before it is executed. Fields can be set in it
      // directly, but what closes the dialog has to be queued for its event loop.
      return qt::EditFormatProperties(format, f.services, &form, [](qt::TFormatPropForm& dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("File Format Properties"));
        QCOMPARE(dialog.Values(),
                 (TFormatPropsValues{"Miscelaneous", "Untitled", "0", "UNKNOWN", "", "file", false, ""}));
        dialog.EditCategory->setText("Images");
        dialog.EditFileFormat->setText("GIF");
        dialog.CheckBoxSearch->setChecked(true);
        dialog.MemoRecoverySequence->setFocus();
        QTest::keyClicks(dialog.MemoRecoverySequence, "0=#71");
        QTest::keyClick(dialog.MemoRecoverySequence, Qt::Key_Return);  // a new line, not OK
        QTest::keyClicks(dialog.MemoRecoverySequence, "1=#73");
        // Return in a single-line field presses OK, unlike in the script field, where it starts a
        // new line.
        QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(dialog.EditPrefix, Qt::Key_Return); });
      });
    };
    form.TypesCheckBoxShowAdvanced->click();
    form.TypesAdvButtonAdd->click();
    QCOMPARE(f.catalogue.Formats.Count(), 2);
    const TFormat& gif = f.catalogue.Formats[1];
    QCOMPARE(gif.Title, std::string("GIF"));
    // The lines of the script are joined with CR and LF in the stored text, whatever the
    // platform's own line ending is.
    QCOMPARE(gif.ScanBytes, std::string("0=#71\r\n1=#73"));
    QVERIFY(gif.Search);
    QCOMPARE(form.TypesTreeView->topLevelItem(1)->text(0), QStringLiteral("Images"));  // below Miscelaneous
    QCOMPARE(form.TypesTreeView->topLevelItem(1)->child(0)->checkState(0), Qt::Checked);
    // The focus should be back on the tree after the dialog. If the platform has no active window
    // there is no focus widget at all, and that is accepted too.
    QVERIFY(form.TypesTreeView->hasFocus() || QApplication::focusWidget() == nullptr);
  }

  void FormatDialogCancelEscAndCloseKeepTheValues_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel") << 0;
    QTest::newRow("Esc") << 1;
    QTest::newRow("close box") << 2;
  }
  void FormatDialogCancelEscAndCloseKeepTheValues() {
    QFETCH(int, how);
    TFixture f;
    // Works on a copy, so the catalogue's entry is not involved. A dialog that wrote its fields
    // into the format before OK would show up in the comparison at the end.
    TFormat format = f.catalogue.Formats[0];
    const TFormat before = format;
    const bool confirmed = qt::EditFormatProperties(format, f.services, nullptr, [how](qt::TFormatPropForm& dialog) {
      dialog.EditFileFormat->setText("changed");
      dialog.SpinEditOrder->SetText("-5");
      QTimer::singleShot(0, &dialog, [&dialog, how] {
        if (how == 0) dialog.CancelButton->click();
        if (how == 1) QTest::keyClick(&dialog, Qt::Key_Escape);
        if (how == 2) dialog.close();
      });
    });
    QVERIFY(!confirmed);
    QCOMPARE(format.Title, before.Title);
    QCOMPARE(format.Order, before.Order);
  }

  void FormatDialogRefusesAnEmptyOrRepeatedTitleAndStaysOpen() {
    TFixture f;
    TFormat format;  // a new format, as Add hands it over
    QStringList refusals;
    QStringList captions;
    bool stayedOpen = true;
    // Answers the warning box OK shows, and notes what it said.
    const auto answerNextBox = [&] {
      auto* poll = new QTimer;
      poll->setInterval(5);
      QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        poll->stop();
        poll->deleteLater();
        refusals << box->text();
        captions << box->windowTitle();
        QCOMPARE(box->icon(), QMessageBox::Warning);
        box->button(QMessageBox::Ok)->click();
      });
      poll->start();
    };
    const bool confirmed = qt::EditFormatProperties(
        format, f.services, nullptr,
        [&](qt::TFormatPropForm& dialog) {
          QTimer::singleShot(0, &dialog, [&] {
            // The first title is empty. The second has spaces around it and another case, yet
            // counts as a repeat of JPEG, so titles are compared trimmed and without regard to
            // case.
            for (const QString& title : {QString(""), QString(" jpeg ")}) {
              dialog.EditFileFormat->setText(title);
              // A new timer is needed for each title, since it deletes itself after one box, and
              // it has to be running before OK opens that box.
              answerNextBox();
              dialog.OkButton->click();
              // A result of 0 is also what a rejected dialog has, so it proves nothing alone.
              // Together with being visible it shows that OK was refused and the dialog is still
              // in use.
              stayedOpen = stayedOpen && dialog.isVisible() && dialog.result() == 0;
              stayedOpen = stayedOpen && dialog.EditFileFormat->selectedText() == title;
            }
            dialog.MemoRecoverySequence->setPlainText("not a script");  // taken as typed
            dialog.EditFileFormat->setText("GIF");
            dialog.OkButton->click();
          });
        },
        &f.catalogue.Formats);
    QVERIFY(confirmed);
    QVERIFY2(stayedOpen, "a refused title keeps the dialog open with the title selected");
    // The message for the typed " jpeg " is the one for "JPEG".
    QCOMPARE(refusals, (QStringList{QString::fromStdString(TitleRefusal("", f.catalogue.Formats, &format)),
                                    QString::fromStdString(TitleRefusal("JPEG", f.catalogue.Formats, &format))}));
    QVERIFY(refusals[1].contains("\"JPEG\""));
    QCOMPARE(captions, (QStringList{"Warning", "Warning"}));
    QCOMPARE(format.Title, std::string("GIF"));
    QCOMPARE(format.ScanBytes, std::string("not a script"));
    // Modify keeps the format's own title, whatever its case.
    TFormat& jpeg = f.catalogue.Formats[0];
    // Here the format is the catalogue's own entry, taken by reference. It does not count as a
    // repeat of itself, so a mere change of case from "JPEG" to "Jpeg" is accepted.
    QVERIFY(qt::EditFormatProperties(
        jpeg, f.services, nullptr,
        [](qt::TFormatPropForm& dialog) {
          dialog.EditFileFormat->setText("Jpeg");
          QTimer::singleShot(0, &dialog, [&dialog] { dialog.OkButton->click(); });
        },
        &f.catalogue.Formats));
    QCOMPARE(jpeg.Title, std::string("Jpeg"));
  }

  void WizardsFormatDialogChecksTitlesAgainstTheCatalogue() {
    TFixture f;
    f.settings.RecoveryAdvancedMode = true;
    TMainForm& form = f.Open();
    form.ButtonNext->click();
    form.TypesCheckBoxShowAdvanced->click();
    QString refusal;
    // Each modal window is answered by a timer of its own: a timer does not fire
    // again inside the event loop of a box its own slot opened.
    const auto answer = [](const std::function<bool(QWidget*)>& act) {
      auto* poll = new QTimer;
      poll->setInterval(5);
      QObject::connect(poll, &QTimer::timeout, [act, poll] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !act(modal)) return;
        poll->stop();
        poll->deleteLater();
      });
      poll->start();
    };
    answer([&](QWidget* modal) {
      auto* dialog = qobject_cast<qt::TFormatPropForm*>(modal);
      if (dialog == nullptr) return false;
      // The work is queued and `act` returns at once, so this timer can be removed before OK opens
      // the warning. OpenFormatProperties is not replaced here: it is the wizard's own link to the
      // catalogue that is tested.
      QTimer::singleShot(0, dialog, [&, dialog] {
        dialog->EditFileFormat->setText("JPEG");
        answer([&](QWidget* box) {
          auto* warning = qobject_cast<QMessageBox*>(box);
          if (warning == nullptr) return false;
          refusal = warning->text();
          warning->button(QMessageBox::Ok)->click();
          return true;
        });
        // This click comes back only after the warning has been answered by the inner timer.
        // Cancel then closes the dialog, which lets the click on Add return with nothing added.
        dialog->OkButton->click();
        dialog->CancelButton->click();
      });
      return true;
    });
    form.TypesAdvButtonAdd->click();
    QVERIFY(refusal.contains("\"JPEG\""));
    QCOMPARE(f.catalogue.Formats.Count(), 1);
  }

  void FormatDialogTitleTakesFiftyTypedCharacters() {
    TFixture f;
    qt::TFormatPropForm dialog(f.services);
    const QString longTitle(60, QChar('t'));
    dialog.EditFileFormat->setText(longTitle);
    // The limit applies to typing alone. QLineEdit's own maximum length would also cut a text set
    // from code, and a longer title already in the catalogue would be shortened just by opening
    // it.
    QCOMPARE(dialog.EditFileFormat->text(), longTitle);  // a longer title handed in is kept whole
    dialog.EditFileFormat->clear();
    QTest::keyClicks(dialog.EditFileFormat, QString(55, QChar('x')));
    QCOMPARE(dialog.EditFileFormat->text().size(), 50);
    dialog.SpinEditOrder->SetText("");
    QTest::keyClicks(dialog.SpinEditOrder, "-5a");
    // The letter is dropped and the minus sign kept. The order is handed on as text, not as a
    // number.
    QCOMPARE(dialog.Values().Order, std::string("-5"));
  }

  void FormatDialogChecksTheScriptAsTypedAndOkTakesAnyScript() {
    TFixture f;
    TFormat format = f.catalogue.Formats[0];
    const bool confirmed = qt::EditFormatProperties(format, f.services, nullptr, [](qt::TFormatPropForm& dialog) {
      QLabel* check = dialog.LabelScriptCheck;
      QCOMPARE(check->text(), QStringLiteral("1 line, no malformed entry"));
      // Under the script, above the buttons, one line high.
      QVERIFY(check->geometry().top() > dialog.MemoRecoverySequence->geometry().bottom());
      QVERIFY(check->geometry().bottom() < dialog.OkButton->mapTo(&dialog, QPoint(0, 0)).y());
      QVERIFY(check->height() >= check->fontMetrics().height());
      // Typing goes in at the cursor, so it is moved behind the existing line first; otherwise the
      // new entry would end up inside or before it.
      dialog.MemoRecoverySequence->moveCursor(QTextCursor::End);
      QTest::keyClick(dialog.MemoRecoverySequence, Qt::Key_Return);
      QTest::keyClicks(dialog.MemoRecoverySequence, "0=#1,x");
      QCOMPARE(check->text(), QStringLiteral("2 lines, no malformed entry"));  // an entry without "=" is skipped
      QTest::keyClicks(dialog.MemoRecoverySequence, "=#2");
      QCOMPARE(check->text(), QStringLiteral("2 lines; line 2, entry 2: offset is not a number"));
      QTimer::singleShot(0, &dialog, [&dialog] { dialog.OkButton->click(); });
    });
    QVERIFY(confirmed);
    QCOMPARE(format.ScanBytes, std::string("0=#255,1=#216,2=#255\r\n0=#1,x=#2"));
  }

  void AboutBoxShowsVersionAndLinks() {
    TFixture f;
    SetVersionGlobals(TVersionStrings{"Professional multimedia data recovery tool", "1.1.0.55", "Salvora", "1.1"});
    qt::TAboutForm about(f.services, TMakerLinks{"https://w.example/", "https://w.example/f", "m@w.example"});
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(about.LabelProgramName->text(), QStringLiteral("Salvora"));
    QCOMPARE(about.LabelProgramVersion->text(), QStringLiteral("1.1 (Build: 55)"));
    QCOMPARE(about.LabelProgramDescription->text(), QStringLiteral("Professional multimedia data recovery tool"));
    QVERIFY(about.ButtonOK->isDefault());
    QTest::mouseClick(about.LabelUrl, Qt::LeftButton);
    QTest::mouseClick(about.LabelEmail, Qt::LeftButton);
    // The links are handed to the services and recorded there, so no browser or mail program is
    // started. The mail address gets its "mailto:" prefix on the way.
    QCOMPARE(f.services.Executed, (std::vector<std::string>{"https://w.example/|", "mailto:m@w.example|"}));
    about.show();
    QTest::keyClick(&about, Qt::Key_Escape);
    QCOMPARE(about.result(), static_cast<int>(QDialog::Rejected));
  }
};

// Creates the QApplication that widgets need and runs the private slots as tests. The class is
// declared in a source file, so the moc output for its Q_OBJECT has to be included below it.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
