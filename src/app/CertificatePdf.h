#pragma once
// The calibration certificate laid out on A4 pages: its number and "стр. X из Y" on every page,
// its end marked; fonts embedded by the PDF writer.

#include <QByteArray>

#include "report/CalibrationCertificate.h"

namespace adccal {

QByteArray CalibrationCertificatePdf(const CertificateContent& content);

}  // namespace adccal
