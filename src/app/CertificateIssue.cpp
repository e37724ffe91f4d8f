/*
 * Issues a calibration certificate from the journal, or prints a kept one again.
 * RunCertificateCommand opens the journal file and takes the latest calibration's coverage. It
 * checks the instrument's serial number against the one given, stores a newly given one, and calls
 * IssueCertificate. That function asks the journal to number and keep the certificate, composing
 * its text through a callback, and paints the PDF from the kept text through ReprintCertificate,
 * which the reprint path also uses. Failures come back as Russian messages, which Fail prints with
 * exit status 1.
 */
#include "app/CertificateIssue.h"

#include <QDate>
#include <QDateTime>

#include <filesystem>

#include "app/AppResources.h"
#include "app/CertificatePdf.h"
#include "app/JournalExports.h"
#include "app/LabFacts.h"
#include "app/LaboratorySettings.h"
#include "app/ProgramOutput.h"

namespace adccal {

std::string LocalDateOf(const std::string& utc) {
  const QDateTime time = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODateWithMs);
  // A time that does not parse as ISO gives its first ten characters unconverted, the date part of
  // an ISO text.
  if (!time.isValid()) return utc.substr(0, 10);
  return time.toLocalTime().date().toString(Qt::ISODate).toStdString();
}

Journal::CertificateSequence ConfiguredCertificateSequence() {
  const std::unique_ptr<LabFacts> lab = LabFacts::Configured(ProgramSettings());
  // When no laboratory is configured, this gives an empty sequence, and IssueCertificate then
  // passes no numbering function on.
  return lab ? lab->CertificateSequence() : Journal::CertificateSequence{};
}

CertificateIssue IssueCertificate(Journal& journal, const CertificateCoverage& coverage, const LaboratorySettings& lab,
                                  const Journal::CertificateSequence& sequence) {
  CertificateIssue outcome;
  const std::optional<Instrument> instrument = journal.InstrumentById(coverage.instrument);
  // An unknown instrument, or a coverage with no entries, is refused before anything is written.
  if (!instrument || coverage.entries.empty()) {
    outcome.error = "нечего сертифицировать: за выбранные дни у прибора нет записей";
    return outcome;
  }
  if (instrument->serial.empty()) {
    outcome.error = "заводской номер прибора (адрес " + std::to_string(instrument->address) + ") неизвестен";
    return outcome;
  }
  std::vector<std::int64_t> ids;
  for (const JournalEntry& e : coverage.entries) ids.push_back(e.id);
  // These lambdas hold the journal by reference, so they stay valid only while the journal lives.
  const CertificateSources sources{.run = [&journal](std::int64_t id) { return journal.Run(id); },
                                   .standard = [&journal](std::int64_t id) { return journal.Standard(id); },
                                   .localDate = LocalDateOf};
  // The laboratory's failure is told as its own: the journal is not at fault.
  std::string labProblem;
  Journal::CertificateSequence numbered;
  // The wrapper notes the laboratory's message before rethrowing, so the catch below can tell a
  // numbering failure from the journal's own.
  if (sequence)
    numbered = [&](int year, int next) {
      try {
        return sequence(year, next);
      } catch (const std::exception& e) {
        labProblem = e.what();
        throw;
      }
    };
  try {
    // The journal supplies the number and the issue time. The text is composed inside the
    // journal's call with both, and the issue time is shown as a local date.
    outcome.issued = journal.IssueCertificate(
        coverage.instrument, ids, lab.prefix, QDate::currentDate().year(),
        [&](const std::string& number, const std::string& issued) {
          return CertificateText(ComposeCertificate(*instrument, coverage, lab, sources, number, LocalDateOf(issued)));
        },
        numbered);
  } catch (const std::exception& e) {
    outcome.error = labProblem.empty()
                        ? std::string("сертификат не выпущен: журнал не принял запись (") + e.what() + ")"
                        : "сертификат не выпущен: его номер даёт лабораторная база, а она недоступна (" + labProblem +
                              ")";
    return outcome;
  }
  // Painted from the text as kept, so the first print and every reprint say the same.
  if (std::optional<QByteArray> pdf = ReprintCertificate(*outcome.issued)) outcome.pdf = *pdf;
  return outcome;
}

// Refuses an empty given number, a given number other than the known one, and the case where no
// number is known or given. A known number with none given passes, and so does a given number
// where none is known.
std::string SerialProblem(const Instrument& instrument, const std::optional<std::string>& given) {
  if (given && given->empty()) return "заводской номер не может быть пустым";
  if (!instrument.serial.empty() && given && *given != instrument.serial)
    return "заводской номер " + *given + " не совпадает с известным журналу номером " + instrument.serial +
           " прибора с адресом " + std::to_string(instrument.address);
  if (instrument.serial.empty() && !given)
    return "заводской номер прибора с адресом " + std::to_string(instrument.address) +
           " неизвестен: укажите его параметром --serial";
  return {};
}

// Gives nothing when the kept text no longer parses as certificate content.
std::optional<QByteArray> ReprintCertificate(const IssuedCertificate& certificate) {
  const std::optional<CertificateContent> content = CertificateFromText(certificate.content);
  if (!content) return std::nullopt;
  return CalibrationCertificatePdf(*content);
}

namespace {

// Writes "adccal: ", the reason and a full stop to the error output; 1 is the exit status.
int Fail(const std::string& reason) {
  WriteErr("adccal: " + reason + ".\n");
  return 1;
}

int Write(const std::string& file, const QByteArray& pdf, const std::string& number) {
  const QString problem = SaveExport(QString::fromStdString(file), pdf);
  // The certificate is already in the journal at this point, so the message points to --reprint
  // rather than to issuing it again.
  if (!problem.isEmpty())
    return Fail("сертификат № " + number + " выпущен и сохранён в журнале, но файл " + file +
                " не записан: " + problem.toStdString() + "; его можно напечатать снова (--reprint " + number + ")");
  // On success, only the certificate number goes to standard output.
  WriteOut(number + "\n");
  return 0;
}

}  // namespace

int RunCertificateCommand(const std::string& file, const std::optional<std::string>& serial,
                          const std::optional<std::string>& reprint) {
  // A folder without a journal has nothing to certify, and gets no empty journal either.
  std::error_code error;
  // The error_code form reports a failed check as false instead of throwing.
  if (!std::filesystem::exists(JournalFileName, error)) return Fail("нечего сертифицировать: в папке нет журнала");
  Journal::Opening opening = Journal::Open(JournalFileName);
  if (!opening.journal) return Fail("журнал не открывается: " + opening.error);
  Journal& journal = *opening.journal;
  try {
    // A reprint reads only the kept certificate and never looks at --serial.
    if (reprint) {
      const std::optional<IssuedCertificate> issued = journal.CertificateByNumber(*reprint);
      if (!issued) return Fail("сертификата № " + *reprint + " в журнале нет");
      const std::optional<QByteArray> pdf = ReprintCertificate(*issued);
      if (!pdf) return Fail("сертификат № " + *reprint + " хранится в журнале в непонятном виде");
      return Write(file, *pdf, issued->number);
    }
    const std::optional<CertificateCoverage> latest = LatestCalibration(journal.Entries({}), LocalDateOf);
    if (!latest) return Fail("нечего сертифицировать: в журнале нет констант, записанных градуировкой");
    std::optional<Instrument> instrument = journal.InstrumentById(latest->instrument);
    if (!instrument) return Fail("нечего сертифицировать: прибор записей не найден");
    if (const std::string problem = SerialProblem(*instrument, serial); !problem.empty()) return Fail(problem);
    // SerialProblem has already refused an unknown number with none given, so serial holds a value
    // here; the journal keeps it for later runs.
    if (instrument->serial.empty()) {
      instrument->serial = *serial;
      journal.UpdateInstrument(*instrument);
    }
    const CertificateIssue issue =
        IssueCertificate(journal, *latest, LoadLaboratorySettings(ProgramSettings()), ConfiguredCertificateSequence());
    if (!issue.issued) return Fail(issue.error);
    return Write(file, issue.pdf, issue.issued->number);
  } catch (const std::exception& e) {
    return Fail(std::string("журнал не прочитан: ") + e.what());
  }
}

}  // namespace adccal
