// What an operator meets with the keyboard and the mouse: the profile dialogs from one use
// to the next, the height of a long list, Enter on a button, number columns, menu hints.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "gui/GuiBench.h"

using namespace adccal;
using namespace adccal::test;

namespace {

// Visible windows that are popups (completer lists, dropped lists).
QStringList VisiblePopups() {
  QStringList shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowType() == Qt::Popup) shown << w->metaObject()->className();
  return shown;
}

// The profile dialog on screen and its name box, once both are there.
QLineEdit* NameBoxOfOpenDialog() {
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  return dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
}

}  // namespace

class WindowUseTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void profileDialogStartsCleanEachTime();
  void addressListDropsDownWithSixteenRows();
  void enterOnAFocusedButtonPressesIt();
  void numberEditsAreRightAligned();
  void menuHintStandsBesideTheMenu();
};

void WindowUseTest::profileDialogStartsCleanEachTime() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  bench.folder.Write("fast.prf", "[Grad]\r\nusr_ku=4\r\n");
  bench.folder.Write("fast2.prf", "[Grad]\r\nusr_ku=5\r\n");
  bench.operatorAtBench.answering = false;

  // First use: the name typed as the operator types it, with the completer's list coming
  // up for the two names that begin alike, then Enter until the dialog takes it.
  bool typed = false;
  QTimer::singleShot(100, &f, [&] {
    QLineEdit* name = NameBoxOfOpenDialog();
    if (!name) return;
    // The dialog gives the focus to a control of its own once it is shown; a slow build
    // does that after this timer, so wait for the window and take the focus back.
    if (!QTest::qWaitForWindowExposed(name->window())) return;
    QElapsedTimer waited;
    waited.start();
    while (QApplication::focusWidget() != name && waited.elapsed() < 10000) {
      name->activateWindow();
      name->setFocus();
      QTest::qWait(50);
    }
    QTest::keyClicks(name, "fast");
    QTest::qWait(300);   // the folder is listed in the background; the completer follows
    QTest::keyClicks(name, ".prf");
    typed = true;
    // Enter, as the operator presses it, until the dialog takes the name: the first may only
    // close the completer's list, and a slow build lists the folder late.
    waited.restart();
    while (NameBoxOfOpenDialog() && waited.elapsed() < 15000) {
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClick(focus && focus->window() == name->window() ? focus : name, Qt::Key_Return);
      QTest::qWait(200);
    }
  });
  QTimer::singleShot(20000, &f, [] {
    if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) d->reject();
  });
  f.N1->trigger();
  QVERIFY(typed);
  QVERIFY2(f.windowTitle().endsWith("fast.prf"), qPrintable(f.windowTitle()));
  QCoreApplication::processEvents();
  QCOMPARE(VisiblePopups(), QStringList{});

  // Second use: whatever was typed before is gone, so the new name is the name.
  QString before;
  QString after;
  QTimer::singleShot(100, &f, [&] {
    QLineEdit* name = NameBoxOfOpenDialog();
    if (!name) return;
    before = name->selectedText() == name->text() ? QString() : name->text();
    name->setFocus();
    QTest::keyClicks(name, "bench2.prf");
    after = name->text();
    qobject_cast<QFileDialog*>(QApplication::activeModalWidget())->reject();
  });
  f.N1->trigger();
  QCOMPARE(before, QString());
  QCOMPARE(after, QString("bench2.prf"));
  QVERIFY(!std::filesystem::exists(bench.folder.File("fast.prfbench2.prf")));
  QCOMPARE(VisiblePopups(), QStringList{});
}

void WindowUseTest::addressListDropsDownWithSixteenRows() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  QComboBox* list = bench.form->ComboBox4;
  QCOMPARE(list->count(), 256);
  list->showPopup();
  QAbstractItemView* view = list->view();
  QTRY_VERIFY(view->isVisible());
  const int row = view->sizeHintForRow(0);
  const int shownRows = view->viewport()->height() / row;
  list->hidePopup();
  QVERIFY2(shownRows >= 12 && shownRows <= 17, qPrintable(QString::number(shownRows)));
}

void WindowUseTest::enterOnAFocusedButtonPressesIt() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  // Read on page 0 against a line that never answers: one box says so.
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    bench.operatorAtBench.boxes.clear();
    f.Button2->setFocus();
    QTest::keyClick(f.Button2, static_cast<Qt::Key>(key));
    QTRY_COMPARE(bench.operatorAtBench.boxes.size(), std::size_t{1});
    QCOMPARE(bench.operatorAtBench.boxes[0].text, QString("Прибор не ответил (ERR 2)"));
  }
}

void WindowUseTest::numberEditsAreRightAligned() {
  WindowBench bench;
  bench.Start();
  for (int i = 1; i <= 15; ++i) {
    const QString name = QString("Edit%1").arg(i);
    auto* edit = bench.form->findChild<QLineEdit*>(name);
    QVERIFY2(edit, qPrintable(name));
    QVERIFY2(edit->alignment() & Qt::AlignRight, qPrintable(name));
  }
}

void WindowUseTest::menuHintStandsBesideTheMenu() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  f.N3->popup(f.mapToGlobal(QPoint(10, 10)));
  QTRY_VERIFY(f.N3->isVisible());
  const QRect menu(f.N3->mapToGlobal(QPoint(0, 0)), f.N3->size());
  for (QAction* item : {f.N1, f.N2}) {
    f.N3->setActiveAction(item);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), item->toolTip());
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->inherits("QTipLabel")) tip = w;
    QVERIFY(tip);
    QVERIFY2(!tip->geometry().intersects(menu), qPrintable(item->text()));
  }
  f.N3->hide();
}

QTEST_MAIN(WindowUseTest)
#include "WindowUse_test.moc"
