#pragma once
// The laboratory's settings (name, address, certificate prefix, default interval, tolerances,
// decision rule, who performs and approves, the bench's conditions), kept in the program's
// own settings: they are the laboratory's, not the journal's nor the instrument's.

#include <QSettings>

#include "report/CalibrationCertificate.h"

namespace adccal {

LaboratorySettings LoadLaboratorySettings(QSettings& settings);
void SaveLaboratorySettings(QSettings& settings, const LaboratorySettings& lab);

}  // namespace adccal
