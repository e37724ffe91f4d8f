// Window to model and model to window.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTabWidget>

#include "app/Form1.h"
#include "base/NumberText.h"
#include "link/LineSpeeds.h"
#include "profile/SensorCatalogue.h"
#include "session/CatalogueRange.h"

namespace adccal {

namespace {
float EditValue(const QLineEdit* edit) { return TextToFloat(edit->text().toStdString()); }

void ShowValue(QLineEdit* edit, float value) {
  edit->setText(QString::fromStdString(FloatToText(value)));
}

void ShowValue(QLabel* panel, float value) {
  panel->setText(QString::fromStdString(FloatToText(value)));
}

// An index the list has no entry for leaves it with no selection and no text.
void Select(QComboBox* list, std::int64_t index) {
  list->setCurrentIndex(index >= 0 && index < list->count() ? static_cast<int>(index) : -1);
}

// A speed the list does not offer shows as its last entry.
int SpeedEntry(std::int32_t baud) {
  const int entry = LineSpeedIndex(baud);
  return entry >= 0 ? entry : static_cast<int>(LineSpeeds.size()) - 1;
}

const char* ErrText(std::uint8_t err) {
  switch (err) {
    case 0: return "";
    case 7: return "Ошибка в обмене с АЦП";
    case 8: return "Выход за диапазон";
    case 9: return "Обрыв";
    default: return "Ошибка в вычислениях";
  }
}
}  // namespace

void TForm1::CollectWindowInputs() { CollectWindowInputs(shownPage_); }

void TForm1::CollectWindowInputs(int shownPage) {
  session_.state.CurrentChannel = ComboBox3->currentIndex();
  LinkSettings& link = session_.link;
  link.PortNumber = ComboBox1->currentIndex() + 1;
  link.BaudRate = static_cast<std::int32_t>(TextToUnsigned(ComboBox2->currentText().toStdString()));
  link.NetAdrr = ComboBox4->currentIndex();
  session_.CurrentLive().read_u_ns = ComboBox7->currentIndex() + 1;

  ChannelRecord& r = session_.CurrentRecord();
  r.dat = ComboBox5->currentIndex();
  r.wire = ComboBox6->currentIndex() == 0 ? 2 : 3;
  r.flag = CheckBox1->isChecked() ? 1 : 0;
  r.diap_max = EditValue(Edit2);
  r.diap_min = EditValue(Edit1);
  r.shift = EditValue(Edit3);
  // Edit4 and Edit15 show the same field; the one on the page in front counts.
  r.lin = EditValue(shownPage == 0 ? Edit4 : Edit15);
  r.set_ra = EditValue(Edit5);
  r.set_rb = EditValue(Edit6);
  r.set_ki05 = EditValue(Edit7);
  r.set_ki020 = EditValue(Edit8);
  r.set_ku = EditValue(Edit9);
  r.uref = EditValue(Edit10);
  r.rref = EditValue(Edit11);
  r.ki05 = EditValue(Edit12);
  r.ki020 = EditValue(Edit13);
  r.ku = EditValue(Edit14);
  // A type or range the operator chose is held to the catalogue as any other.
  HoldCurrentToCatalogue(session_);
}

void TForm1::RefreshWindow() {
  // Showing the model is no operator choice: the lists' change handlers must not run.
  const QSignalBlocker blocks[] = {QSignalBlocker(ComboBox1), QSignalBlocker(ComboBox2),
                                   QSignalBlocker(ComboBox3), QSignalBlocker(ComboBox4),
                                   QSignalBlocker(ComboBox5), QSignalBlocker(ComboBox6),
                                   QSignalBlocker(ComboBox7)};
  const LinkSettings& link = session_.link;
  Select(ComboBox3, session_.state.CurrentChannel);
  Select(ComboBox1, std::int64_t{link.PortNumber} - 1);
  Select(ComboBox2, SpeedEntry(link.BaudRate));
  Select(ComboBox4, link.NetAdrr);
  const LiveValues& live = session_.CurrentLive();
  Select(ComboBox7, std::int64_t{live.read_u_ns} - 1);

  const ChannelRecord& r = session_.CurrentRecord();
  ShowValue(Edit2, r.diap_max);
  ShowValue(Edit1, r.diap_min);
  ShowValue(Edit3, r.shift);
  ShowValue(Edit4, r.lin);
  Select(ComboBox5, r.dat);
  ComboBox6->setCurrentIndex(r.wire == 2 ? 0 : 1);
  CheckBox1->setChecked(r.flag != 0);

  ShowValue(Panel1, live.U1);
  ShowValue(Panel2, live.U2);
  ShowValue(Panel3, live.U3);
  Panel4->setText(QString::number(live.ERR & 0xFFu));
  ShowValue(Panel5, live.measured);
  Panel6->clear();
  Panel6->setText(ErrText(live.ERR));

  ShowValue(Edit5, r.set_ra);
  ShowValue(Edit6, r.set_rb);
  ShowValue(Edit7, r.set_ki05);
  ShowValue(Edit8, r.set_ki020);
  ShowValue(Edit9, r.set_ku);
  ShowValue(Edit10, r.uref);
  ShowValue(Edit11, r.rref);
  ShowValue(Edit12, r.ki05);
  ShowValue(Edit13, r.ki020);
  ShowValue(Edit14, r.ku);
  ShowValue(Edit15, r.lin);
}

}  // namespace adccal
