#pragma once
// Issuing a calibration certificate from the journal: for the window's action and for
// `adccal --certificate FILE.pdf [--serial N]`, which needs no display.

#include <QByteArray>

#include <optional>
#include <string>

#include "journal/Journal.h"
#include "report/CalibrationCertificate.h"

namespace adccal {

// The local date ("2026-12-16") of a journal time (UTC).
std::string LocalDateOf(const std::string& utc);

struct CertificateIssue {
  std::optional<IssuedCertificate> issued;   // none: nothing issued, `error` says why
  QByteArray pdf;
  std::string error;
};

// Issues the certificate of `coverage` under the laboratory's settings: a new number, the
// content frozen in the journal, the PDF made from what was frozen. With `sequence` (a bench
// with a laboratory database) the number is the laboratory's; without its answer nothing is
// issued.
CertificateIssue IssueCertificate(Journal& journal, const CertificateCoverage& coverage, const LaboratorySettings& lab,
                                  const Journal::CertificateSequence& sequence = {});
// The numbering of the laboratory database this bench is configured with; none without one.
Journal::CertificateSequence ConfiguredCertificateSequence();

// The instrument's serial number as the certificate may state it: `given` is taken where none
// is known and must agree where one is. Empty when it may go on, else why not.
std::string SerialProblem(const Instrument& instrument, const std::optional<std::string>& given);

// The PDF of a certificate issued before, from its frozen content.
std::optional<QByteArray> ReprintCertificate(const IssuedCertificate& certificate);

// The command line's certificate: of the latest calibration of the instrument calibrated last
// in the journal of the current folder (or the reprint of `reprint`), written to `file`. Its
// number goes to standard output; the exit status is 0 when issued, 1 when not.
int RunCertificateCommand(const std::string& file, const std::optional<std::string>& serial,
                          const std::optional<std::string>& reprint);

}  // namespace adccal
