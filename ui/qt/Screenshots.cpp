// SPDX-License-Identifier: GPL-3.0-or-later
// salvora-screenshots: walks the wizard over a drive and saves a picture of
// every page and dialog. Used by tools/screenshots; not installed.
//
//   salvora-screenshots OUTPUT_FOLDER --drive E=card.img [--dest FOLDER]
//
// It reads and writes the settings as the program does: run it with a
// settings folder of its own (XDG_CONFIG_HOME).
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "app/Startup.h"
#include "app/Utils.h"
#include "catalogue/Catalogue.h"
#include "media/IORoutines.h"
#include "settings/Settings.h"
#include "ui/ProgramServices.h"
#include "ui/qt/AboutForm.h"
#include "ui/qt/AdvancedParamsForm.h"
#include "ui/qt/FormatPropForm.h"
#include "ui/qt/MainForm.h"
#include "ui/MakerLinks.h"

namespace {

using namespace salvora;

// Drives the real wizard window through one recovery run and writes a PNG at each stage. main
// turns the --drive options into mappings, starts the program modules on them, then clicks the
// window's own buttons so that the pages change by the wizard's rules. Save renders a widget
// through grab() and reports the outcome, which is gathered in one flag that a failure clears for
// good and that decides the exit code. The window lives in an inner block, so it is gone before
// RunShutdown.
bool Save(QWidget& window, const QString& folder, const QString& name) {
  const QString path = QDir(folder).filePath(name + ".png");
  const bool saved = window.grab().save(path);
  std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "cannot save", qPrintable(path));
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Salvora"));
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption drive(QStringList{"drive"}, "A drive letter for an image.", "LETTER=PATH");
  const QCommandLineOption dest(QStringList{"dest"}, "Where the run puts its files.", "FOLDER");
  parser.addOption(drive);
  parser.addOption(dest);
  parser.addPositionalArgument("OUTPUT_FOLDER", "Where the pictures go.");
  parser.process(application);
  // showHelp ends the process with code 2, so front() below is reached with exactly one argument.
  if (parser.positionalArguments().size() != 1) parser.showHelp(2);
  const QString output = parser.positionalArguments().front();
  QDir().mkpath(output);

  std::vector<std::string> texts;
  for (const QString& text : parser.values(drive)) texts.push_back(text.toStdString());
  const TWizardArguments arguments = DrivesFromOptions(texts);
  if (!arguments.Error.empty()) {
    std::fprintf(stderr, "salvora-screenshots: %s\n", arguments.Error.c_str());
    return 2;
  }
  const std::vector<TDriveMapping>& mappings = arguments.Drives;
  TProgramModules::TEnvironment environment;
  environment.CataloguePath = GetExeDir() + "Salvora.ini";
  std::string error;
  environment.DriveAccess = NewPlatformDriveAccess(mappings, error);
  if (environment.DriveAccess == nullptr) {
    std::fprintf(stderr, "salvora-screenshots: %s\n", error.c_str());
    return 2;
  }
  TProgramModules modules(std::move(environment));
  static_cast<void>(RunStartup(modules));
  // Set after RunStartup and before the window is built, so --dest wins over the folder startup
  // left in Settings.
  if (parser.isSet(dest)) Settings.RecoveryTargetFolder = parser.value(dest).toStdString();
  Settings.RecoveryAdvancedMode = true;  // the file types page with its advanced controls

  bool saved = true;
  {
    TProgramServices services;
    const TMakerLinks links = MakerLinks();
    qt::TMainForm form(*DataStorage, Settings, services, links);
    form.show();
    QApplication::processEvents();
    // The first drive named with --drive.
    if (!mappings.empty()) {
      // Selecting from code sends no mouseClicked, so the wizard's click handler is called by
      // hand. The loop goes on after a match: of several rows that begin with the letter, the last
      // stays selected.
      for (int row = 0; row < form.StartListViewDrives->topLevelItemCount(); ++row) {
        if (form.StartListViewDrives->topLevelItem(row)->text(0).startsWith(QChar(mappings.front().Letter))) {
          form.StartListViewDrives->setCurrentItem(form.StartListViewDrives->topLevelItem(row));
          form.Wizard().StartListViewDrivesClick();
        }
      }
    }
    QApplication::processEvents();
    // Save stands left of && so that the picture is taken even after an earlier one failed.
    saved = Save(form, output, "1-start") && saved;
    form.ButtonNext->click();
    saved = Save(form, output, "2-file-types") && saved;
    form.TypesCheckBoxShowAdvanced->click();
    // Needs a first group with a child in the tree, and that child must be a format: the dialog
    // below dereferences its Format().
    form.TypesTreeView->setCurrentItem(form.TypesTreeView->topLevelItem(0)->child(0));
    form.FileTypes().TypesTreeViewClick();
    saved = Save(form, output, "2b-file-types-advanced") && saved;
    {
      qt::TFormatPropForm properties(services, &form);
      properties.SetValues(FormatPropsFromFormat(*form.FileTypes().Tree().Format(form.SelectedNode())));
      properties.show();
      saved = Save(properties, output, "10-format-properties") && saved;
      // OK on the title of a format the catalogue has: the warning box.
      properties.RefuseTitle = [](const std::string& title) {
        return TitleRefusal(title, DataStorage->Formats, nullptr);
      };
      // Queued before the click on OK, because the warning box runs its own event loop inside that
      // click. The timer fires in that loop and accepts the box, which lets click() return.
      QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          saved = Save(*box, output, "10b-format-title-refused") && saved;
          box->accept();
        }
      });
      properties.OkButton->click();
    }
    form.TypesCheckBoxShowAdvanced->click();
    form.ButtonNext->click();
    saved = Save(form, output, "3-progress") && saved;
    // A picture while the run goes on, once a few files were found.
    bool runningSaved = false;
    // The memo changes many times in a run; runningSaved lets through the first change that finds
    // ten or more blocks and stops the later ones.
    QObject::connect(form.ProgressMemoLog, &QPlainTextEdit::textChanged, [&] {
      if (runningSaved || form.ProgressMemoLog->blockCount() < 10) return;
      runningSaved = true;
      // Taken at the run's next pump, once the memo has scrolled to its new lines.
      QTimer::singleShot(0, [&] { saved = Save(form, output, "4-progress-running") && saved; });
    });
    // exec() can't return while the click's handler is on the stack, even if a pump inside the run
    // already handles the quit.
    QTimer::singleShot(0, [&] { form.ProgressButtonStart->click(); });
    QTimer::singleShot(0, &application, &QApplication::quit);
    QApplication::exec();
    QApplication::processEvents();
    saved = Save(form, output, "5-progress-done") && saved;
    // Only a notice: a run too short for this picture leaves the exit code as it was.
    if (!runningSaved) std::fprintf(stderr, "salvora-screenshots: the run found too few files for a picture\n");
    form.ButtonNext->click();
    saved = Save(form, output, "6-finish") && saved;

    // On the stack although the form is its parent: it is destroyed first and leaves the form's
    // children, so it is not deleted twice.
    qt::TAboutForm about(services, links, &form);
    about.show();
    saved = Save(about, output, "7-about") && saved;
    about.close();
    qt::TAdvancedParamsForm advanced(Settings, services, &form);
    advanced.show();
    saved = Save(advanced, output, "8-advanced-folders") && saved;
    advanced.PageControl->setCurrentIndex(1);
    saved = Save(advanced, output, "9-advanced-drive-access") && saved;
    advanced.close();
  }
  static_cast<void>(RunShutdown(modules));
  return saved ? 0 : 1;
}
