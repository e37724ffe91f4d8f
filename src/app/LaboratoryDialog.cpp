/*
 * Edits the laboratory settings in a dialog. The constructor fills one field per setting from the
 * given LaboratorySettings. accept checks the fields in a fixed order and stops at the first bad
 * one with a warning and focus on that field. Only when every check passes are the trimmed values
 * copied into lab_, which Settings returns, and the dialog closed. The connection string and bench
 * fields start empty. The connection string is checked, but neither field is stored in lab_, so
 * the caller reads them from the edits.
 */
#include "app/LaboratoryDialog.h"
#include "app/LaboratorySettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

namespace adccal {

namespace {

// The object name lets each field be found by name; parent owns the edit.
QLineEdit* Edit(QWidget* parent, const char* name, const std::string& text) {
  auto* edit = new QLineEdit(QString::fromStdString(text), parent);
  edit->setObjectName(name);
  return edit;
}

QString PercentText(const std::map<std::string, double>& tolerances, const std::string& kind) {
  const auto it = tolerances.find(kind);
  // Empty where the kind has no tolerance, else up to ten significant digits: 0.5 shows as 0.5 and
  // 1/3 as 0.3333333333.
  return it == tolerances.end() ? QString() : QString::number(it->second, 'g', 10);
}

// A number as the operator may type it: decimal point or comma.
std::optional<double> Number(QString text) {
  text = text.trimmed().replace(',', '.');
  bool ok = false;
  const double value = text.toDouble(&ok);
  return ok ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

LaboratoryDialog::LaboratoryDialog(QWidget* parent, const LaboratorySettings& lab) : QDialog(parent), lab_(lab) {
  setObjectName("LaboratoryDialog");
  setWindowTitle("Настройки лаборатории");
  auto* form = new QFormLayout;
  LabName = Edit(this, "LabName", lab.name);
  LabAddress = Edit(this, "LabAddress", lab.address);
  LabPrefix = Edit(this, "LabPrefix", lab.prefix);
  LabInterval = new QSpinBox(this);
  LabInterval->setObjectName("LabInterval");
  // Allows 1 to 120 months; the spin box clamps a stored value outside that range.
  LabInterval->setRange(1, 120);
  LabInterval->setSuffix(" мес.");
  LabInterval->setValue(lab.defaultIntervalMonths);
  LabRule = new QComboBox(this);
  LabRule->setObjectName("LabRule");
  LabRule->addItems({"простое принятие", "с защитной полосой w = U"});
  // Index 1 is the guarded rule and any other rule shows as simple acceptance. accept maps the
  // index back the same way.
  LabRule->setCurrentIndex(lab.rule == DecisionRule::Guarded ? 1 : 0);
  LabPerformer = Edit(this, "LabPerformer", lab.performer);
  LabApprover = Edit(this, "LabApprover", lab.approver);
  LabTemperature = Edit(this, "LabTemperature", lab.temperature);
  LabHumidity = Edit(this, "LabHumidity", lab.humidity);
  for (QLineEdit* wide : {LabName, LabAddress}) wide->setMinimumWidth(420);
  form->addRow("Лаборатория:", LabName);
  form->addRow("Адрес:", LabAddress);
  form->addRow("Префикс номера сертификата:", LabPrefix);
  form->addRow("Интервал калибровки по умолчанию:", LabInterval);
  form->addRow("Правило принятия решения:", LabRule);
  form->addRow("Калибровку выполняет:", LabPerformer);
  form->addRow("Утверждает:", LabApprover);
  form->addRow("Температура воздуха, °C:", LabTemperature);
  form->addRow("Относительная влажность, %:", LabHumidity);

  auto* tolerances = new QGroupBox("Допуск найденного значения, % от оставленного (пусто — не задан)", this);
  auto* tolerancesForm = new QFormLayout(tolerances);
  // One edit per kind from ToleranceKinds, keyed in Tolerances by kind. accept rebuilds
  // tolerancePercent from this map alone.
  for (const std::string& kind : ToleranceKinds()) {
    QLineEdit* edit = Edit(this, ("Tolerance_" + kind).c_str(), PercentText(lab.tolerancePercent, kind).toStdString());
    Tolerances[kind] = edit;
    tolerancesForm->addRow(QString::fromStdString(kind) + ":", edit);
  }

  auto* database = new QGroupBox("Лабораторная база (PostgreSQL; пароль — в ~/.pgpass, не здесь)", this);
  auto* databaseForm = new QFormLayout(database);
  LabConnectionEdit = Edit(this, "LabConnection", "");
  LabConnectionEdit->setPlaceholderText("host=lab.example dbname=adccal user=bench sslmode=verify-full");
  LabConnectionEdit->setMinimumWidth(420);
  LabBenchEdit = Edit(this, "LabBench", "");
  databaseForm->addRow("Строка подключения (пусто — без базы):", LabConnectionEdit);
  databaseForm->addRow("Имя стенда в базе:", LabBenchEdit);
  // Only a note. While ADCCAL_LAB holds anything but whitespace, LabConnection uses it whatever is
  // typed here.
  if (!qgetenv("ADCCAL_LAB").trimmed().isEmpty()) {
    auto* note = new QLabel("Сейчас подключение задаёт переменная окружения ADCCAL_LAB.", this);
    note->setObjectName("LabConnectionFromEnvironment");
    databaseForm->addRow(note);
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("ОК");
  buttons->button(QDialogButtonBox::Cancel)->setText("Отмена");
  connect(buttons, &QDialogButtonBox::accepted, this, &LaboratoryDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &LaboratoryDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(tolerances);
  layout->addWidget(database);
  layout->addWidget(buttons);
}

void LaboratoryDialog::accept() {
  // Works on a copy, so a refused entry leaves lab_ as it was.
  LaboratorySettings lab = lab_;
  // Returning this call ends accept without closing, leaving focus on the field at fault.
  const auto refuse = [this](const QString& text, QWidget* where) {
    QMessageBox::warning(this, windowTitle(), text);
    where->setFocus();
  };
  const QString prefix = LabPrefix->text().trimmed();
  // The prefix is trimmed first, then refused if empty or if any whitespace is left inside: " AB 1
  // " becomes "AB 1" and is refused.
  if (prefix.isEmpty() || prefix.contains(QRegularExpression("\\s")))
    return refuse("Префикс номера сертификата должен быть непустым и без пробелов.", LabPrefix);
  // Cleared, so a field the operator emptied removes that kind's tolerance instead of keeping the
  // old one.
  lab.tolerancePercent.clear();
  for (const auto& [kind, edit] : Tolerances) {
    if (edit->text().trimmed().isEmpty()) continue;
    const std::optional<double> percent = Number(edit->text());
    // Written as !(x > 0) so that a NaN is refused too. The accepted range is above 0 up to 100
    // inclusive: 0 and 150 are refused, 100 is taken.
    if (!percent || !(*percent > 0) || *percent > 100)
      return refuse("Допуск " + QString::fromStdString(kind) + " должен быть числом больше 0 и не больше 100.", edit);
    lab.tolerancePercent[kind] = *percent;
  }
  // Temperature and humidity may stay empty. Otherwise they must parse as a number, and they are
  // stored as text with the comma turned into a point.
  for (QLineEdit* edit : {LabTemperature, LabHumidity})
    if (!edit->text().trimmed().isEmpty() && !Number(edit->text()))
      return refuse("Условия калибровки указываются числом.", edit);
  const std::string connection = LabConnectionEdit->text().trimmed().toStdString();
  // An empty string means no laboratory database and is not checked.
  if (!connection.empty())
    if (const std::string refused = LabConnectionRefusal(connection); !refused.empty())
      return refuse("Лабораторная база: " + QString::fromStdString(refused) + ".", LabConnectionEdit);
  lab.name = LabName->text().trimmed().toStdString();
  lab.address = LabAddress->text().trimmed().toStdString();
  lab.prefix = prefix.toStdString();
  lab.defaultIntervalMonths = LabInterval->value();
  lab.rule = LabRule->currentIndex() == 1 ? DecisionRule::Guarded : DecisionRule::Simple;
  lab.performer = LabPerformer->text().trimmed().toStdString();
  lab.approver = LabApprover->text().trimmed().toStdString();
  lab.temperature = LabTemperature->text().trimmed().replace(',', '.').toStdString();
  lab.humidity = LabHumidity->text().trimmed().replace(',', '.').toStdString();
  // lab_ changes only here, after every check has passed.
  lab_ = lab;
  QDialog::accept();
}

}  // namespace adccal
