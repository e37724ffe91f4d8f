// The window's operator console: message boxes, progress panels, and the window while a
// device operation blocks the event thread.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include "gui/GuiBench.h"
#include "link/LinkResult.h"

using namespace adccal;
using namespace adccal::test;

namespace {
// Builds the expected QString from UTF-8 text. It is used for the Cyrillic captions, texts and
// button labels.
QString Expected(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

class QtConsoleTest : public QObject {
  Q_OBJECT

private slots:
  // Keeps the application from quitting when a test's window closes, so later tests still run.
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void boxShowsCaptionTextIconAndButtons_data();
  void boxShowsCaptionTextIconAndButtons();
  void reportLinkResultShowsTheCodesMessage_data();
  void reportLinkResultShowsTheCodesMessage();
  void escapeDuringAnOperationIsReportedOnce();
  void pressesBeforeAReportAreForgotten();
  void windowTakesNoOtherInputDuringAnOperation();
  void sleepKeepsTheLatchesFed();
  void messageBoxOfAnOperationTakesInput();
  void escapeInAQuestionIsLatchedAndTheQuestionStays_data();
  void escapeInAQuestionIsLatchedAndTheQuestionStays();
  void titleBarCloseDoesNotAnswerAQuestion();
  void enterOnAQuestionWhoseDefaultIsNetDoesNotGoOn();
  void closingDuringAnOperationWaitsForItsEnd();
  void progressPanelsCoverTheNotebook();
  void readButtonReportsASilentInstrument();
  void anErrorEscapingAHandlerIsShown();
};

// Enum values travel through the data table as int, and each test casts them back. An empty press
// queues no answer for the fake operator, and the box's only button, OK, is expected.
void QtConsoleTest::boxShowsCaptionTextIconAndButtons_data() {
  QTest::addColumn<int>("buttons");
  QTest::addColumn<int>("icon");
  QTest::addColumn<QString>("press");
  QTest::addColumn<int>("answer");
  QTest::addColumn<int>("qtIcon");
  QTest::addColumn<QStringList>("shown");
  QTest::newRow("ok error") << int(Buttons::Ok) << int(Icon::Error) << "" << int(Answer::Ok)
                            << int(QMessageBox::Critical) << QStringList{"OK"};
  QTest::newRow("ok information") << int(Buttons::Ok) << int(Icon::Information) << ""
                                  << int(Answer::Ok) << int(QMessageBox::Information)
                                  << QStringList{"OK"};
  // For Yes/No boxes the press is a button text that the fake operator clicks. The button texts
  // must be the Russian Да and Нет, in that order.
  QTest::newRow("yes") << int(Buttons::YesNo) << int(Icon::Warning) << Expected("Да")
                       << int(Answer::Yes) << int(QMessageBox::Warning)
                       << QStringList{Expected("Да"), Expected("Нет")};
  QTest::newRow("no") << int(Buttons::YesNo) << int(Icon::Warning) << Expected("Нет")
                      << int(Answer::No) << int(QMessageBox::Warning)
                      << QStringList{Expected("Да"), Expected("Нет")};
}

void QtConsoleTest::boxShowsCaptionTextIconAndButtons() {
  QFETCH(int, buttons);
  QFETCH(int, icon);
  QFETCH(QString, press);
  QFETCH(int, answer);
  QFETCH(int, qtIcon);
  QFETCH(QStringList, shown);
  WindowBench bench;
  bench.Start();
  if (!press.isEmpty()) bench.operatorAtBench.buttonAnswers.push_back(press);
  // Ask takes caption, text, buttons and icon, and returns the answer. Exactly one box must have
  // been shown.
  Answer got = bench.console.Ask({"Заголовок", "Текст вопроса", static_cast<Buttons>(buttons),
                                  static_cast<Icon>(icon)});
  QCOMPARE(int(got), answer);
  QCOMPARE(bench.operatorAtBench.boxes.size(), std::size_t{1});
  const ShownBox& box = bench.operatorAtBench.boxes[0];
  QCOMPARE(box.caption, Expected("Заголовок"));
  QCOMPARE(box.text, Expected("Текст вопроса"));
  // The console's icon must map to Qt's icon, for example Icon::Error to QMessageBox::Critical.
  QCOMPARE(box.icon, qtIcon);
  QCOMPARE(box.buttons, shown);
}

void QtConsoleTest::reportLinkResultShowsTheCodesMessage_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<int>("icon");
  // Each link result code maps to a text with the code in "(ERR n)", plus a caption and an icon.
  QTest::newRow("2") << 2 << Expected("Прибор не ответил (ERR 2)") << Expected("Ошибка")
                     << int(QMessageBox::Critical);
  QTest::newRow("16") << 16 << Expected("Прекратили запись для уточнения настроек (ERR 16)")
                      << Expected("Замечание по настройкам") << int(QMessageBox::Warning);
  // Code 20 gets an informational caption but still the Critical icon.
  QTest::newRow("20") << 20 << Expected("Ход процесса остановлен пользователем (ERR 20)")
                      << Expected("Информация пользователю") << int(QMessageBox::Critical);
  // Code 0, and a code with no message such as 21, show no box.
  QTest::newRow("0") << 0 << QString() << QString() << 0;
  QTest::newRow("21") << 21 << QString() << QString() << 0;
}

void QtConsoleTest::reportLinkResultShowsTheCodesMessage() {
  QFETCH(int, code);
  QFETCH(QString, text);
  QFETCH(QString, caption);
  QFETCH(int, icon);
  WindowBench bench;
  bench.Start();
  // ReportLinkResult returns 0 for every row in the table.
  QCOMPARE(ReportLinkResult(bench.console, code), 0);
  if (text.isEmpty()) {
    QVERIFY(bench.operatorAtBench.boxes.empty());
    return;
  }
  QCOMPARE(bench.operatorAtBench.boxes.size(), std::size_t{1});
  const ShownBox& box = bench.operatorAtBench.boxes[0];
  QCOMPARE(box.text, text);
  QCOMPARE(box.caption, caption);
  QCOMPARE(box.icon, icon);
  QCOMPARE(box.buttons, QStringList{"OK"});
}

// While an OperationScope exists, Escape and Enter pressed in the window are latched. Each getter
// returns true once and then reads false until the next press.
void QtConsoleTest::escapeDuringAnOperationIsReportedOnce() {
  WindowBench bench;
  bench.Start();
  QtOperatorConsole::OperationScope operation(bench.console);
  QVERIFY(!bench.console.EscapePressed());
  QTest::keyClick(bench.form->Edit1, Qt::Key_Escape);
  QVERIFY(bench.console.EscapePressed());
  QVERIFY(!bench.console.EscapePressed());
  QTest::keyClick(bench.form->Edit1, Qt::Key_Return);
  // Return sets only the Enter latch. The Escape latch stays clear, as the last check shows.
  QVERIFY(bench.console.EnterPressed());
  QVERIFY(!bench.console.EnterPressed());
  QVERIFY(!bench.console.EscapePressed());
}

// Presses latched before ReportLinkResult are cleared by it, even for code 0, which shows nothing.
void QtConsoleTest::pressesBeforeAReportAreForgotten() {
  WindowBench bench;
  bench.Start();
  QtOperatorConsole::OperationScope operation(bench.console);
  QTest::keyClick(bench.form->Edit1, Qt::Key_Escape);
  // Key_Enter is the keypad key, unlike the Key_Return used elsewhere.
  QTest::keyClick(bench.form->Edit1, Qt::Key_Enter);
  ReportLinkResult(bench.console, 0);
  QVERIFY(!bench.console.EscapePressed());
  QVERIFY(!bench.console.EnterPressed());
}

// During an operation, clicks and typing into the window are swallowed. After the scope ends the
// same click takes effect.
void QtConsoleTest::windowTakesNoOtherInputDuringAnOperation() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  {
    QtOperatorConsole::OperationScope operation(bench.console);
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
    f.Edit1->setFocus();
    QTest::keyClicks(f.Edit1, "77");
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QVERIFY(!f.CheckBox1->isChecked());
    // Edit1 keeps its initial text, so the typed "77" never reached it.
    QCOMPARE(f.Edit1->text(), QString("  0.0000"));
    QVERIFY(!f.Panel7->isVisible());   // Button2 did not start a read
  }
  QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
  QVERIFY(f.CheckBox1->isChecked());
}

void QtConsoleTest::sleepKeepsTheLatchesFed() {
  WindowBench bench;
  bench.Start();
  TForm1& f = *bench.form;
  QtOperatorConsole::OperationScope operation(bench.console);
  // postEvent only queues the keys. They are delivered when Sleep runs the event loop, which is
  // what this test checks.
  QCoreApplication::postEvent(f.Edit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  QCoreApplication::postEvent(f.Edit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5"));
  bench.console.Sleep(30);
  QVERIFY(bench.console.EscapePressed());
  // The Escape is latched, but the digit is not typed into Edit1.
  QCOMPARE(f.Edit1->text(), QString("  0.0000"));
}

void QtConsoleTest::messageBoxOfAnOperationTakesInput() {
  WindowBench bench;
  bench.Start();
  // With the fake operator off, Ask shows a real modal QMessageBox, and the timer callbacks act on
  // it.
  bench.operatorAtBench.answering = false;
  QtOperatorConsole::OperationScope operation(bench.console);
  // Fires while Ask's box is modal and clicks Нет. The click must reach the box even though an
  // operation is running.
  QTimer::singleShot(50, bench.form.get(), [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    for (QAbstractButton* button : box->buttons())
      if (button->text() == Expected("Нет")) QTest::mouseClick(button, Qt::LeftButton);
  });
  QTimer::singleShot(3000, bench.form.get(), [] {   // a swallowed click would leave the box open
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  Answer answer = bench.console.Ask({"Вопрос", "Записать?", Buttons::YesNo, Icon::Warning});
  QCOMPARE(int(answer), int(Answer::No));
}

void QtConsoleTest::escapeInAQuestionIsLatchedAndTheQuestionStays_data() {
  QTest::addColumn<QString>("answer");
  QTest::addColumn<int>("expected");
  QTest::newRow("then Да") << Expected("Да") << int(Answer::Yes);
  QTest::newRow("then Нет") << Expected("Нет") << int(Answer::No);
}

// Escape in a question is latched for the operation's next poll but does not close the box. The
// click that follows decides the answer.
void QtConsoleTest::escapeInAQuestionIsLatchedAndTheQuestionStays() {
  QFETCH(QString, answer);
  QFETCH(int, expected);
  WindowBench bench;
  bench.Start();
  bench.operatorAtBench.answering = false;
  QtOperatorConsole::OperationScope operation(bench.console);
  bool pressed = false;
  bool stillOpen = false;
  QTimer::singleShot(50, bench.form.get(), [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // The key goes to the box's focused widget, falling back to the box itself.
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
    pressed = true;
    stillOpen = box->isVisible();
    for (QAbstractButton* button : box->buttons())
      if (button->text() == answer) QTest::mouseClick(button, Qt::LeftButton);
  });
  QTimer::singleShot(3000, bench.form.get(), [] {   // a box that takes no answer would hang the test
    // done(0) closes the box with result 0 if nothing else has.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
  });
  const Answer got =
      bench.console.Ask({"Градуировка параметра Ki 0-5 мА", "Подключите ко входу ток   5.0000  mA",
                         Buttons::YesNo, Icon::Information});
  QVERIFY(pressed);
  QVERIFY2(stillOpen, "ESC closed the question");
  QCOMPARE(int(got), expected);
  QVERIFY2(bench.console.EscapePressed(), "ESC was not latched for the next poll");
  // The latch is read once and then clears.
  QVERIFY(!bench.console.EscapePressed());
}

// The plausibility question: Enter, as an operator presses it out of habit, must not carry a
// run wired to the wrong reference on.
void QtConsoleTest::enterOnAQuestionWhoseDefaultIsNetDoesNotGoOn() {
  WindowBench bench;
  bench.Start();
  bench.operatorAtBench.answering = false;
  QtOperatorConsole::OperationScope operation(bench.console);
  bool pressed = false;
  bool answered = false;
  QTimer::singleShot(50, bench.form.get(), [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
    pressed = true;
    answered = !box->isVisible();
  });
  QTimer::singleShot(3000, bench.form.get(), [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
  });
  const Answer got = bench.console.Ask({"Градуировка параметра Ku 0-100 mV",
                                        "Показания не соответствуют подключенному эталону. Продолжить градуировку?",
                                        Buttons::YesNo, Icon::Warning, Answer::No});
  QVERIFY(pressed);
  QVERIFY2(answered, "Enter answered nothing");
  QCOMPARE(int(got), int(Answer::No));
}

// A close request from the window manager must not answer the question. The box stays open until a
// button is clicked.
void QtConsoleTest::titleBarCloseDoesNotAnswerAQuestion() {
  WindowBench bench;
  bench.Start();
  bench.operatorAtBench.answering = false;
  bool closed = false;
  bool stillOpen = false;
  QTimer::singleShot(50, bench.form.get(), [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    QCloseEvent fromWindowManager;
    // The event is marked spontaneous so that it looks like it came from the window system.
    QSpontaneKeyEvent::setSpontaneous(&fromWindowManager);
    qApp->notify(box, &fromWindowManager);   // sendEvent would clear the spontaneous mark
    closed = true;
    stillOpen = box->isVisible();
    for (QAbstractButton* button : box->buttons())
      if (button->text() == Expected("Да")) QTest::mouseClick(button, Qt::LeftButton);
  });
  QTimer::singleShot(3000, bench.form.get(), [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
  });
  const Answer got = bench.console.Ask({"Вопрос", "Записать?", Buttons::YesNo, Icon::Warning});
  QVERIFY(closed);
  QVERIFY2(stillOpen, "the title bar's close answered the question");
  QCOMPARE(int(got), int(Answer::Yes));
}

// Closing during an operation is refused and the save is put off: close() returns false and
// recent.prf is not written.
void QtConsoleTest::closingDuringAnOperationWaitsForItsEnd() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  {
    QtOperatorConsole::OperationScope operation(bench.console);
    // Removes recent.prf first, so that its later existence shows it was written by the delayed
    // close.
    std::filesystem::remove(bench.folder.File("recent.prf"));
    QVERIFY(!f.close());
    QVERIFY(f.isVisible());
    QVERIFY(!std::filesystem::exists(bench.folder.File("recent.prf")));
  }
  // Once the scope ends the window closes by itself. QTRY_VERIFY keeps polling because this
  // happens later in the event loop.
  QTRY_VERIFY(!f.isVisible());
  QVERIFY(std::filesystem::exists(bench.folder.File("recent.prf")));
}

void QtConsoleTest::progressPanelsCoverTheNotebook() {
  WindowBench bench;
  bench.Start();
  TForm1& f = *bench.form;
  bench.console.SetOperationPanelVisible(true);
  bench.console.ShowOperationProgress("Чтение настроек канала 7", "Чтение типа датчика");
  QVERIFY(f.Panel7->isVisible());
  // The progress panel is laid exactly over the notebook, with the same geometry.
  QCOMPARE(f.Panel7->geometry(), f.TabbedNotebook1->geometry());
  QCOMPARE(f.Label34->text(), Expected("Ход процесса"));
  QCOMPARE(f.Label35->text(), Expected("Чтение настроек канала 7"));
  QCOMPARE(f.Label36->text(), Expected("Чтение типа датчика"));
  // Label37 always tells the operator to press ESC to stop the exchange.
  QCOMPARE(f.Label37->text(), Expected("Для остановки обмена нажмите ESC"));
  bench.console.SetOperationPanelVisible(false);
  QVERIFY(!f.Panel7->isVisible());

  bench.console.SetCalibrationPanelVisible(true);
  // Six calibration lines fill Label38 through Label43: "1" lands in the first and "Шесть" in the
  // last.
  bench.console.ShowCalibrationProgress({"1", "2", "3", "4", "5", "Шесть"});
  QVERIFY(f.Panel8->isVisible());
  QCOMPARE(f.Panel8->geometry(), f.TabbedNotebook1->geometry());
  QCOMPARE(f.Label38->text(), QString("1"));
  QCOMPARE(f.Label43->text(), Expected("Шесть"));
  bench.console.SetCalibrationPanelVisible(false);
  QVERIFY(!f.Panel8->isVisible());
}

void QtConsoleTest::readButtonReportsASilentInstrument() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  // Button2 starts a read, and the bench line never answers, so the read ends with ERR 2 shown in
  // a box.
  QTest::mouseClick(f.Button2, Qt::LeftButton);   // the line never answers
  QCOMPARE(bench.operatorAtBench.boxes.size(), std::size_t{1});
  QCOMPARE(bench.operatorAtBench.boxes[0].text, Expected("Прибор не ответил (ERR 2)"));
  // Label35 still shows the last progress text after the panel is hidden.
  QCOMPARE(f.Label35->text(), Expected("Чтение настроек канала 1"));
  QVERIFY(!f.Panel7->isVisible());
  // The operation is over when the click returns, so the window takes input again.
  QVERIFY(!bench.console.OperationRunning());
}

void QtConsoleTest::anErrorEscapingAHandlerIsShown() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  // The folder refuses new files, and the fake operator answers the action's file question with a
  // path inside it.
  RefuseNewFiles(bench.folder.File("locked"));
  bench.operatorAtBench.fileAnswers.push_back(
      QString::fromStdString(bench.folder.File("locked/x.prf").string()));
  bench.form->N2->trigger();
  QCOMPARE(bench.operatorAtBench.boxes.size(), std::size_t{1});
  const ShownBox& box = bench.operatorAtBench.boxes[0];
  QCOMPARE(box.caption, Expected("Ошибка"));
  QCOMPARE(box.icon, int(QMessageBox::Critical));
  // The error box names the file. QVERIFY2 prints the text if the check fails.
  QVERIFY2(box.text.contains("x.prf"), qPrintable(box.text));
  // After the error the window still works: choosing entry 5 in ComboBox4 sets the link's NetAdrr
  // to 5.
  bench.form->ComboBox4->setCurrentIndex(5);
  QCOMPARE(bench.session.link.NetAdrr, 5);
}

QTEST_MAIN(QtConsoleTest)
#include "QtConsole_test.moc"
