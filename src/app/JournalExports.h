#pragma once
// What the journal window exports: the filtered entries as CSV, and a calibration
// certificate of one instrument as PDF. Both go to their file whole or not at all.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "journal/Journal.h"

namespace adccal {

// The entries as CSV: semicolon-separated, UTF-8 with a byte-order mark, CRLF. A text field
// that a spreadsheet would take for a formula (=, +, -, @ first) is led by an apostrophe.
QByteArray JournalCsv(const std::vector<JournalEntry>& entries);

// A calibration certificate of the entries (one instrument address); `run` gives each
// entry's run, where it has one.
struct Certificate {
  int address = 0;
  QString period;    // "с 01.12.2026 по 16.12.2026"
  QString profile;
  std::vector<JournalEntry> entries;
  std::function<std::optional<JournalRun>(std::int64_t)> run;
};
QString CertificateHtml(const Certificate& certificate);
QByteArray CertificatePdf(const Certificate& certificate);

// Puts `bytes` at `path` through a temporary file that then takes its place; an old file
// there is kept when it fails. Empty when written, else why not, for the operator.
QString SaveExport(const QString& path, const QByteArray& bytes);

}  // namespace adccal
