/*
 * Checks a journal without a window and returns what it found as text for standard output and
 * standard error, together with an exit status. A missing journal file stops the check at once.
 * Otherwise the journal's own chain is verified, and when withLab is set the laboratory's rows for
 * the bench are compared as well, each result appended so both are reported. The status is set to
 * 0 only at the end, when every check that ran agreed; each early return keeps the default status
 * of 1.
 */
#include "app/VerifyJournalCommand.h"

#include <filesystem>
#include <system_error>

#include "journal/Journal.h"
#ifdef ADCCAL_WITH_LAB
#include "lab/LabVerify.h"
#include "lab/PgConnection.h"
#endif

namespace adccal {

VerifyJournalOutcome VerifyJournal(const std::string& journalPath, bool withLab,
                                   const std::optional<std::string>& lab, [[maybe_unused]] const std::string& bench,
                                   const std::string& refused) {
  VerifyJournalOutcome outcome;
  std::error_code error;
  // The error_code overload does not throw. An error reading the path counts as "no journal".
  if (!std::filesystem::is_regular_file(journalPath, error)) {
    outcome.err = "adccal: журнала " + journalPath + " нет: проверять нечего.\n";
    return outcome;
  }
  bool agree = true;
  const JournalVerification own = VerifyJournalFile(journalPath);
  if (own.problem.empty()) {
    outcome.out = "adccal: журнал " + journalPath + " цел: звеньев цепочки " + std::to_string(own.links) +
                  ", градуировок " + std::to_string(own.runs) + ", записей " + std::to_string(own.entries) +
                  ", сертификатов " + std::to_string(own.certificates) + ".\n";
  } else {
    agree = false;
    outcome.err = "adccal: журнал " + journalPath + " не выдержал проверки: " + own.problem + ".\n";
  }
  if (withLab) {
    // Asking for the laboratory without a connection string, or with a refused one, ends with
    // status 1 even when the journal is whole, since nothing was compared.
    if (!lab) {
      outcome.err += "adccal: лабораторная база не задана (ADCCAL_LAB или lab/connection в настройках программы): "
                     "сверять не с чем.\n";
      return outcome;
    }
    if (!refused.empty()) {
      outcome.err += "adccal: лабораторная база не подключена (" + refused + "): сверять не с чем.\n";
      return outcome;
    }
#ifdef ADCCAL_WITH_LAB
    // LabError and JournalError become messages and a status of 1; any other exception propagates
    // to the caller.
    try {
      const LabComparison compared = CompareWithLab(journalPath, *lab, bench);
      const std::string waiting = ", ждут отправки " + std::to_string(compared.waiting);
      if (compared.difference.empty()) {
        outcome.out += "adccal: записи стенда «" + bench + "» в лабораторной базе совпадают с журналом: сверено " +
                       std::to_string(compared.compared) + waiting + ".\n";
      } else {
        agree = false;
        outcome.err += "adccal: записи стенда «" + bench + "» в лабораторной базе расходятся с журналом: " +
                       compared.difference + " (до него сверено " + std::to_string(compared.compared) + waiting +
                       ").\n";
      }
    } catch (const LabError& e) {
      agree = false;
      outcome.err += std::string("adccal: ") + e.what() + ".\n";
    } catch (const JournalError& e) {
      agree = false;
      outcome.err += std::string("adccal: ") + e.what() + ".\n";
    }
#else
    // In a build without the laboratory, --lab always ends with status 1.
    outcome.err += "adccal: эта сборка программы без общей базы лаборатории (libpq).\n";
    return outcome;
#endif
  }
  outcome.exitStatus = agree ? 0 : 1;
  return outcome;
}

}  // namespace adccal
