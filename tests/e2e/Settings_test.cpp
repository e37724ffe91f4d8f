// Channel settings and live values through the window, over the real serial backend.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "base/NumberText.h"
#include "e2e/PtyWindowBench.h"

using namespace adccal;
using namespace adccal::test;

namespace {

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// What the window shows for a float: "%8.4f" of the single-precision value.
QString Shown(double value) { return Text(FloatToText(static_cast<float>(value))); }

// K and Module mirror the bench's channel 8, so every address below is that channel's slot: floats
// step by 4 per local index and ints by 1, so K = 1 gives 414 + 4 * K = 418 and 366 + K = 367.
constexpr std::uint32_t K = PtyWindowBench::K;
constexpr int Module = PtyWindowBench::Module;

// The channel's settings in the instrument's working memory, none of them the profile's.
void PutSettingsInInstrument(sim::Instrument& in) {
  // Each value differs from what the profile would give, so the read has to fetch it over the line
  // for the window to show it.
  in.SetInt(3, Module, 366 + K, 19);            // current 4-20 mA: the range is its own
  in.SetFloat(3, Module, 414 + 4 * K, 250.5f);
  in.SetFloat(3, Module, 390 + 4 * K, -12.25f);
  in.SetInt(3, Module, 606 + K, 2);
  in.SetInt(3, Module, 612 + K, 1);
  in.SetFloat(3, Module, 558 + 4 * K, 1.75f);
  in.SetFloat(3, Module, 1012 + 4 * K, 0.5f);
  in.SetFloat(3, Module, 510 + 4 * K, 25.5f);
  in.SetFloat(3, Module, 534 + 4 * K, 7650.0f);
  in.SetFloat(3, Module, 462 + 4 * K, 17.5f);
  in.SetFloat(3, Module, 486 + 4 * K, 19.25f);
  in.SetFloat(3, Module, 438 + 4 * K, 96.5f);
}

// The four stored copies (0x200 apart) and the working address.
void ExpectStoredFloat(const sim::Instrument& in, std::uint32_t stored, std::uint32_t working,
                       float value) {
  // Copy 0 to 3 of a stored float lies in bank 4 at stored, stored + 0x200 and so on, so stored 36
  // checks 36, 548, 1060 and 1572; the working copy is then checked in bank 3.
  for (std::uint32_t copy = 0; copy < 4; ++copy)
    QCOMPARE(in.Float(4, Module, stored + copy * 0x200), value);
  QCOMPARE(in.Float(3, Module, working), value);
}

void ExpectStoredInt(const sim::Instrument& in, std::uint32_t stored, std::uint32_t working,
                     std::int32_t value) {
  for (std::uint32_t copy = 0; copy < 4; ++copy)
    QCOMPARE(in.Int(4, Module, stored + copy * 0x200), value);
  QCOMPARE(in.Int(3, Module, working), value);
}

}  // namespace

class SettingsTest : public QObject {
  Q_OBJECT

private slots:
  // Without this, closing a bench's window would quit the application, and the later test
  // functions would not run.
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void readShowsTheInstrumentsSettingsAndWriteStoresTheChanges();
  void liveValuesShowTheAveragedReadings();
  void liveValuesShowTheErrText_data();
  void liveValuesShowTheErrText();
};

// Button2 must show every setting as the instrument holds it, and Button1 must write the edited
// and the unedited settings back.
void SettingsTest::readShowsTheInstrumentsSettingsAndWriteStoresTheChanges() {
  PtyWindowBench bench;
  PutSettingsInInstrument(bench.instrument);
  const std::string problem = bench.ServeAndStart();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;

  bench.ShowPage(0);
  bench.Press(f.Button2);

  // The read shows no message box.
  QCOMPARE(bench.TakeBoxTexts(), QStringList{});
  QCOMPARE(f.ComboBox5->currentIndex(), 19);
  QCOMPARE(f.Edit2->text(), Shown(250.5));
  QCOMPARE(f.Edit1->text(), Shown(-12.25));
  QCOMPARE(f.ComboBox6->currentText(), QString("2"));
  QVERIFY(f.CheckBox1->isChecked());
  QCOMPARE(f.Edit4->text(), Shown(1.75));
  QCOMPARE(f.Edit3->text(), Shown(0.5));
  QCOMPARE(f.Edit10->text(), Shown(25.5));
  QCOMPARE(f.Edit11->text(), Shown(7650.0));
  QCOMPARE(f.Edit12->text(), Shown(17.5));
  QCOMPARE(f.Edit13->text(), Shown(19.25));
  QCOMPARE(f.Edit14->text(), Shown(96.5));
  QVERIFY(!f.Panel7->isVisible());

  bench.Type(f.Edit1, "-20");
  bench.Type(f.Edit2, "400.125");
  f.ComboBox6->setCurrentIndex(1);   // 3 wires
  // Clearing the log leaves only the commands of the write in the count below.
  bench.instrument.ClearCommands();
  bench.Press(f.Button1);

  // Only the confirmation is asked, and the simulated operator answers it.
  QCOMPARE(bench.operatorAtBench.boxes.size(), std::size_t{1});
  QCOMPARE(bench.operatorAtBench.boxes[0].caption, QString("Подтвердите операцию"));
  QCOMPARE(bench.operatorAtBench.boxes[0].text, QString("Вы хотите записать настройки канала"));
  // Each stored address pairs with its working one, for example 32 + 4 * K = 36 with 414 + 4 * K =
  // 418.
  ExpectStoredFloat(bench.instrument, 32 + 4 * K, 414 + 4 * K, 400.125f);
  ExpectStoredFloat(bench.instrument, 8 + 4 * K, 390 + 4 * K, -20.0f);
  ExpectStoredInt(bench.instrument, 224 + K, 606 + K, 3);
  // The settings left as read go back as they were.
  ExpectStoredInt(bench.instrument, K, 366 + K, 19);
  ExpectStoredInt(bench.instrument, 230 + K, 612 + K, 1);
  ExpectStoredFloat(bench.instrument, 176 + 4 * K, 558 + 4 * K, 1.75f);
  ExpectStoredFloat(bench.instrument, 236 + 4 * K, 1012 + 4 * K, 0.5f);
  // 35 is five writes (four stored copies and the working value) for each of the seven settings
  // checked above.
  QCOMPARE(bench.WritesSent(), 35);
  QVERIFY(!f.Panel7->isVisible());
}

void SettingsTest::liveValuesShowTheAveragedReadings() {
  PtyWindowBench bench;
  // A voltage on the input and noise on every reading, so that four readings differ and
  // only their average gives the panels' figures.
  bench.instrument.Wire(PtyWindowBench::Channel, sim::Wiring::Voltage, 60.0);
  // Noise is what makes the later check of replies[0] against replies[4] meaningful.
  bench.instrument.SetNoise(0.01);
  const std::string problem = bench.ServeAndStart();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  bench.ShowPage(1);
  f.ComboBox7->setCurrentIndex(3);   // 4 averages
  bench.instrument.ClearCommands();

  bench.Press(f.Button2);

  QCOMPARE(bench.TakeBoxTexts(), QStringList{});
  // A twin of the instrument, answering the same requests from the same start, gives the
  // readings that went over the line.
  sim::Instrument twin{1, 11};
  twin.Wire(PtyWindowBench::Channel, sim::Wiring::Voltage, 60.0);
  twin.SetNoise(0.01);
  std::vector<float> replies;
  for (const std::string& command : bench.instrument.Commands()) {
    std::string reply;
    for (const auto& piece : twin.Answer(command).pieces) reply += piece.bytes;
    // Only replies to commands containing ";26;" carry a reading; the reply's first byte is
    // dropped before the float is parsed.
    if (command.find(";26;") != std::string::npos) replies.push_back(std::stof(reply.substr(1)));
  }
  QCOMPARE(replies.size(), std::size_t{16});   // U1, U2, U3, measured; four times
  float sums[4] = {};
  // Replies come in groups of four, so i % 4 picks the quantity: replies 0, 4, 8 and 12 are U1.
  for (std::size_t i = 0; i < replies.size(); ++i) sums[i % 4] += replies[i];
  QLabel* panels[] = {f.Panel1, f.Panel2, f.Panel3, f.Panel5};
  for (int v = 0; v < 4; ++v)
    QCOMPARE(panels[v]->text(), Shown(static_cast<float>(static_cast<long double>(sums[v]) / 4)));
  // The first two U1 replies differ, so matching panels prove an average and not a single reading.
  QVERIFY(replies[0] != replies[4]);
  QCOMPARE(f.Panel4->text(), QString("0"));
  QCOMPARE(f.Panel6->text(), QString());
}

// Rows give the ERR code, the panel texts expected and how many readings the press should take.
// For 0x107 the panel shows 7, the low byte.
void SettingsTest::liveValuesShowTheErrText_data() {
  QTest::addColumn<int>("err");
  QTest::addColumn<QString>("panel4");
  QTest::addColumn<QString>("panel6");
  QTest::addColumn<int>("readings");
  QTest::newRow("break") << 9 << "9" << "Обрыв" << 1;   // the first reading with ERR ends it
  QTest::newRow("none") << 0 << "0" << "" << 4;
  QTest::newRow("low byte") << 0x107 << "7" << "Ошибка в обмене с АЦП" << 1;
}

void SettingsTest::liveValuesShowTheErrText() {
  QFETCH(int, err);
  QFETCH(QString, panel4);
  QFETCH(QString, panel6);
  QFETCH(int, readings);
  PtyWindowBench bench;
  bench.instrument.Wire(PtyWindowBench::Channel, sim::Wiring::Voltage, 60.0);
  bench.instrument.SetErr(PtyWindowBench::Channel, err);
  const std::string problem = bench.ServeAndStart();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  bench.ShowPage(1);
  f.ComboBox7->setCurrentIndex(3);
  bench.instrument.ClearCommands();

  bench.Press(f.Button2);

  QCOMPARE(bench.TakeBoxTexts(), QStringList{});
  QCOMPARE(f.Panel4->text(), panel4);
  QCOMPARE(f.Panel6->text(), panel6);
  // No noise was set here, so one noiseless reading is what the panels should show, whether one
  // reading was taken or four.
  const auto reading = bench.instrument.NoiselessReadings(PtyWindowBench::Channel);
  QCOMPARE(f.Panel1->text(), Shown(reading.U1));
  QCOMPARE(f.Panel5->text(), Shown(reading.measured));
  // Each reading takes five commands, so an error that ends at the first reading leaves 5, and
  // four clean readings leave 20.
  QCOMPARE(static_cast<int>(bench.instrument.Commands().size()), 5 * readings);
}

QTEST_MAIN(SettingsTest)
#include "Settings_test.moc"
