#pragma once
// "Настройки лаборатории": the laboratory's name and address, the certificate number's prefix,
// the laboratory database this bench sends its journal to and its name there,
// the default calibration interval, the as-found tolerance per constant kind, the decision
// rule, who performs and who approves, and the bench's conditions.

#include <QDialog>

#include <map>
#include <string>

#include "report/CalibrationCertificate.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace adccal {

class LaboratoryDialog : public QDialog {
  Q_OBJECT
public:
  LaboratoryDialog(QWidget* parent, const LaboratorySettings& lab);
  // The settings as entered; only after Accepted.
  const LaboratorySettings& Settings() const { return lab_; }

  QLineEdit *LabName, *LabAddress, *LabPrefix, *LabPerformer, *LabApprover, *LabTemperature, *LabHumidity;
  QSpinBox* LabInterval;
  QComboBox* LabRule;
  std::map<std::string, QLineEdit*> Tolerances;   // by constant kind; objectName "Tolerance_KU", …
  // The laboratory database: the libpq connection string (no password) and the bench's name.
  QLineEdit *LabConnectionEdit, *LabBenchEdit;

  void accept() override;

private:
  LaboratorySettings lab_;
};

}  // namespace adccal
