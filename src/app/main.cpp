// adccal: the bench tool's program. It works in its working folder (the current one, on
// Windows Documents\adccal, or the one given with --workdir), where it keeps dev.dat and recent.prf.

#include <QApplication>

#include <exception>

#include "app/AppResources.h"
#include "app/CertificateIssue.h"
#include "app/CommandLine.h"
#include "app/Form1.h"
#include "app/LaboratorySettings.h"
#include "app/ProgramOutput.h"
#include "app/QtConsole.h"
#include "app/VerifyJournalCommand.h"
#include "journal/Journal.h"
#ifdef ADCCAL_WITH_LAB
#include "lab/LabSchema.h"
#endif
#include "link/SystemSerialLine.h"

int main(int argc, char** argv) {
  // Before the application object: --help and --version need no display, and a wrong
  // option ends the program before anything is written.
  const adccal::CommandLineOutcome command = adccal::ApplyCommandLine(adccal::ProgramArguments(argc, argv));
  adccal::WriteOut(command.out);
  adccal::WriteErr(command.err);
  if (command.exitStatus) return *command.exitStatus;
  if (command.initLab) {
#ifdef ADCCAL_WITH_LAB
    const adccal::InitLabOutcome lab = adccal::InitLab(*command.initLab);
    adccal::WriteOut(lab.out);
    adccal::WriteErr(lab.err);
    return lab.exitStatus;
#else
    adccal::WriteErr("adccal: эта сборка программы без общей базы лаборатории (libpq).\n");
    return 1;
#endif
  }
  if (command.verifyJournal) {
    const std::optional<adccal::ConfiguredLab> lab = adccal::LabConnection(adccal::ProgramSettings());
    const adccal::VerifyJournalOutcome verified = adccal::VerifyJournal(
        adccal::JournalFileName, command.verifyLab, lab ? std::optional(lab->conninfo) : std::nullopt,
        adccal::BenchName(adccal::ProgramSettings()), lab ? lab->refused : std::string());
    adccal::WriteOut(verified.out);
    adccal::WriteErr(verified.err);
    return verified.exitStatus;
  }
  if (command.certificate) {
    // Made without a window: no display is needed, the fonts are what the PDF embeds.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    adccal::PrepareApplication(app);
    return adccal::RunCertificateCommand(*command.certificate, command.serial, command.reprint);
  }

  QApplication app(argc, argv);
  adccal::PrepareApplication(app);

  adccal::QtOperatorConsole console;
  adccal::SystemSerialLine line;
  adccal::Session session(console);
  session.line = &line;
  try {
    adccal::TForm1 form(session, console);
    form.show();
    return app.exec();
  } catch (const std::exception& e) {
    // Errors of the handlers are shown where they arise; this is one the window never saw.
    console.Ask({"Ошибка", e.what(), adccal::Buttons::Ok, adccal::Icon::Error});
    return 1;
  }
}
