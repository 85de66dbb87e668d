// SPDX-License-Identifier: GPL-3.0-or-later
// Salvora: the wizard program. Start-up, the wizard window, shut-down.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Utils.h"
#include "catalogue/Catalogue.h"
#include "media/IORoutines.h"
#include "settings/Settings.h"
#include "ui/ProgramServices.h"
#include "ui/qt/AboutForm.h"
#include "ui/qt/AdvancedParamsForm.h"
#include "ui/qt/MainForm.h"
#include "ui/MakerLinks.h"

namespace {

using namespace salvora;

// Starts the Qt program: it turns the command line into a drive list and hands RunWizardProgram a
// lambda that opens the main window. The lambda builds the window from the services and links it
// is given, sets two hooks that open the About and Advanced Parameters dialogs modally, and runs
// the event loop. Wrong drive options end the program before any window is made.
void ShowBox(const TMessageBox& message) {
  const QMessageBox::Icon icon = message.Icon == TMessageIcon::Error     ? QMessageBox::Critical
                                 : message.Icon == TMessageIcon::Warning ? QMessageBox::Warning
                                                                          : QMessageBox::Information;
  QMessageBox box(icon, QString::fromStdString(message.Caption), QString::fromStdString(message.Text),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // No display name: the platform would append it to every window's title.
  QApplication::setApplicationName(QStringLiteral("Salvora"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Salvora: recovers photos, videos, music and documents from damaged, deleted or formatted media."));
  parser.addHelpOption();
  const QCommandLineOption drive(QStringList{"drive"},
                                 QStringLiteral("Give drive letter LETTER to the disk image file or block device PATH "
                                                "(repeatable)."),
                                 QStringLiteral("LETTER=PATH"));
  parser.addOption(drive);
  // Prints the help or reports an unknown option and then exits by itself, so the code below runs
  // only when the options were understood.
  parser.process(application);

  std::vector<std::string> texts;
  for (const QString& text : parser.values(drive)) texts.push_back(text.toStdString());
  const TWizardArguments arguments = DrivesFromOptions(texts);
  // The reason goes to stderr and the exit code is 2, as no wizard window exists yet to show it
  // in.
  if (!arguments.Error.empty()) {
    std::fprintf(stderr, "Salvora: %s\n", arguments.Error.c_str());
    return 2;
  }

  return RunWizardProgram(arguments.Drives, ShowBox, [](TProgramServices& services, const TMakerLinks& links) {
    qt::TMainForm form(*DataStorage, Settings, services, links);
    // Both hooks capture by reference. That holds because the form, the services and the links
    // live until exec() returns.
    form.OpenAbout = [&] {
      qt::TAboutForm about(services, links, &form);
      about.exec();
    };
    form.OpenAdvancedParams = [&] {
      qt::TAdvancedParamsForm dialog(Settings, services, &form);
      dialog.exec();
    };
    form.show();
    return QApplication::exec();
  });
}
