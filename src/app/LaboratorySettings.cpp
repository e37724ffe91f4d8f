/*
 * Reads and writes the laboratory settings in the "laboratory" group of QSettings. It also decides
 * which connection string names the laboratory database and whether that string may be used.
 * Loading falls back to a fresh LaboratorySettings' prefix and interval and keeps only positive
 * tolerances. Saving rewrites the tolerance group whole and syncs. Built without ADCCAL_WITH_LAB,
 * every connection string is refused.
 */
#include "app/LaboratorySettings.h"

#ifdef ADCCAL_WITH_LAB
#include "lab/PgConnection.h"
#endif

#include <QSysInfo>

namespace adccal {

namespace {
// Kept as text so that a number reads back exactly whatever the locale.
QString NumberText(double value) { return QString::number(value, 'g', 17); }
}  // namespace

LaboratorySettings LoadLaboratorySettings(QSettings& s) {
  LaboratorySettings lab;
  s.beginGroup("laboratory");
  lab.name = s.value("name").toString().toStdString();
  lab.address = s.value("address").toString().toStdString();
  // The prefix defaults to that of a fresh LaboratorySettings.
  lab.prefix = s.value("prefix", QString::fromStdString(lab.prefix)).toString().toStdString();
  const int months = s.value("interval_months", lab.defaultIntervalMonths).toInt();
  // A stored interval of zero or less keeps the default, and so does text that toInt cannot read,
  // which gives 0.
  if (months > 0) lab.defaultIntervalMonths = months;
  // Any value other than "guarded", a missing one included, reads as simple.
  lab.rule = s.value("decision_rule").toString() == "guarded" ? DecisionRule::Guarded : DecisionRule::Simple;
  lab.performer = s.value("performer").toString().toStdString();
  lab.approver = s.value("approver").toString().toStdString();
  lab.temperature = s.value("temperature").toString().toStdString();
  lab.humidity = s.value("humidity").toString().toStdString();
  s.beginGroup("tolerance_percent");
  for (const std::string& kind : ToleranceKinds()) {
    bool ok = false;
    // Read as text and parsed, matching NumberText. A missing, unparsable or non-positive entry
    // leaves the kind without a tolerance.
    const double percent = s.value(QString::fromStdString(kind)).toString().toDouble(&ok);
    if (ok && percent > 0) lab.tolerancePercent[kind] = percent;
  }
  s.endGroup();
  s.endGroup();
  return lab;
}

void SaveLaboratorySettings(QSettings& s, const LaboratorySettings& lab) {
  s.beginGroup("laboratory");
  s.setValue("name", QString::fromStdString(lab.name));
  s.setValue("address", QString::fromStdString(lab.address));
  s.setValue("prefix", QString::fromStdString(lab.prefix));
  s.setValue("interval_months", lab.defaultIntervalMonths);
  s.setValue("decision_rule", lab.rule == DecisionRule::Guarded ? "guarded" : "simple");
  s.setValue("performer", QString::fromStdString(lab.performer));
  s.setValue("approver", QString::fromStdString(lab.approver));
  s.setValue("temperature", QString::fromStdString(lab.temperature));
  s.setValue("humidity", QString::fromStdString(lab.humidity));
  // Removed first, so a kind no longer in the map does not survive from an earlier save.
  s.remove("tolerance_percent");
  s.beginGroup("tolerance_percent");
  for (const auto& [kind, percent] : lab.tolerancePercent)
    s.setValue(QString::fromStdString(kind), NumberText(percent));
  s.endGroup();
  s.endGroup();
  s.sync();
}

std::optional<ConfiguredLab> LabConnection(QSettings& settings) {
  const QByteArray fromEnvironment = qgetenv("ADCCAL_LAB");
  // The environment wins when it holds anything but whitespace, and is then taken untrimmed. The
  // settings' value is trimmed.
  std::string conninfo = fromEnvironment.trimmed().isEmpty()
                             ? settings.value(LabConnectionKey).toString().trimmed().toStdString()
                             : fromEnvironment.toStdString();
  if (conninfo.empty()) return std::nullopt;
  std::string refused = LabConnectionRefusal(conninfo);
  // A refused string is still returned with its reason, so a caller can tell "configured but
  // refused" from "none configured".
  return ConfiguredLab{std::move(conninfo), std::move(refused)};
}

std::string LabConnectionRefusal(const std::string& conninfo) {
#ifdef ADCCAL_WITH_LAB
  // Parsed but not connected: only the string's form and whether it carries a password are
  // checked.
  const std::optional<ConnectionInfo> info = ParseConnectionInfo(conninfo);
  if (!info) return "строка подключения не разобрана";
  if (!info->password.empty()) return "в строке подключения пароль — он хранится только в ~/.pgpass";
  return {};
#else
  (void)conninfo;
  return "программа собрана без лабораторной базы";
#endif
}

std::string BenchName(QSettings& settings) {
  const QString stored = settings.value(LabBenchKey).toString().trimmed();
  // An empty or whitespace-only lab/bench falls back to the host's name.
  return (stored.isEmpty() ? QSysInfo::machineHostName() : stored).toStdString();
}

}  // namespace adccal
