#pragma once
// What the journal window exports: the filtered entries as CSV, and a calibration
// certificate of one instrument as PDF. Both go to their file whole or not at all; their
// texts are built in report/JournalReport.h.

#include <QByteArray>
#include <QString>

#include <vector>

#include "journal/Journal.h"
#include "report/JournalReport.h"

namespace adccal {

// The entries as CSV (the form of report/Csv.h), their times in local time.
QByteArray JournalCsv(const std::vector<JournalEntry>& entries);

// The certificate laid out on A4 pages.
QByteArray CertificatePdf(const Certificate& certificate);

// Puts `bytes` at `path` through a temporary file that then takes its place; an old file
// there is kept when it fails. Empty when written, else why not, for the operator.
QString SaveExport(const QString& path, const QByteArray& bytes);

}  // namespace adccal
