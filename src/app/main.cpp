// adccal: the bench tool's program. It works in the current directory, where it keeps
// dev.dat and recent.prf.

#include <QApplication>

#include <exception>

#include "app/AppResources.h"
#include "app/Form1.h"
#include "app/QtConsole.h"
#include "link/SystemSerialLine.h"

int main(int argc, char** argv) {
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
