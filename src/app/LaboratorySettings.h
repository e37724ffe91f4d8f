#pragma once
// The laboratory's settings (name, address, certificate prefix, default interval, tolerances,
// decision rule, who performs and approves, the bench's conditions), kept in the program's
// own settings: they are the laboratory's, not the journal's nor the instrument's.

#include <QSettings>

#include <optional>
#include <string>

#include "report/CalibrationCertificate.h"

namespace adccal {

LaboratorySettings LoadLaboratorySettings(QSettings& settings);
void SaveLaboratorySettings(QSettings& settings, const LaboratorySettings& lab);

// The program's own settings that name the laboratory database and this bench on it.
inline constexpr const char* LabConnectionKey = "lab/connection";
inline constexpr const char* LabBenchKey = "lab/bench";

// Why this connection string is not taken for the laboratory ("" : it is): one that holds a
// password (it would sit in the clear in the settings or the environment; libpq's password
// file is for that), or one that cannot be read.
std::string LabConnectionRefusal(const std::string& conninfo);

// The laboratory database this bench keeps its journal on as well: the environment's
// ADCCAL_LAB when set (deployment, tests), else the settings' lab/connection. A libpq
// connection string; its password, if any, is never shown.
struct ConfiguredLab {
  std::string conninfo;
  std::string refused;   // LabConnectionRefusal: where not empty, nothing connects with it
};
// None where neither names one.
std::optional<ConfiguredLab> LabConnection(QSettings& settings);
// The name this bench's rows carry on the laboratory's server: lab/bench, else the host's name.
std::string BenchName(QSettings& settings);

}  // namespace adccal
