// The laboratory's shared facts against a real server: certificate numbers that two benches
// never share, and the register of standards and instruments edited on the server with each
// bench's copy following it, refused (not queued) while the server is away.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PgServer.h"
#include "app/CertificateIssue.h"
#include "app/LabFacts.h"
#include "app/StandardsWindow.h"
#include "journal/Journal.h"
#include "journal/RegisterCopy.h"
#include "LabFixture.h"
#include "lab/LabSchema.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

using test::Server;

std::string FreshLab() { return Server().ConnInfo(test::FreshLabDatabase()); }

// A server that is not there: nothing listens in this folder.
const std::string Away = "host=/nonexistent-adccal-lab port=5432 dbname=adccal connect_timeout=2";

// One bench: its journal and its own settings.
struct Bench {
  explicit Bench(const std::string& name, const std::string& conninfo)
      : settings(QString::fromStdString((folder.Path() / (name + ".ini")).string()), QSettings::IniFormat),
        journal(std::move(Journal::Open((folder.Path() / (name + ".sqlite")).string()).journal)),
        lab(conninfo, settings) {}
  test::TempFolder folder;
  QSettings settings;
  std::unique_ptr<Journal> journal;
  LabFacts lab;

  // An instrument with a constant a run wrote, ready to certify.
  CertificateCoverage Calibrated(const std::string& serial) {
    ConstantWrite w;
    w.address = 3;
    w.channel = 1;
    w.constant = "KU";
    w.asFound = 94.0;
    w.asLeft = 94.3;
    const std::int64_t entry = journal->AddWrite(w, write_source::Run, std::nullopt);
    std::optional<Instrument> instrument = journal->InstrumentById(*journal->Entry(entry)->instrument);
    instrument->serial = serial;
    journal->UpdateInstrument(*instrument);
    return {.instrument = instrument->id, .entries = {*journal->Entry(entry)}};
  }
  IssuedCertificate Issue(const CertificateCoverage& c, const Journal::CertificateSequence& sequence, int year = 2026) {
    return journal->IssueCertificate(
        c.instrument, {c.entries[0].id}, "ЛК", year,
        [](const std::string& number, const std::string&) { return number; }, sequence);
  }
};

TEST(LabFacts, TwoBenchesIssuingAtOnceGetDifferentNumbersAllOfThem) {
  const std::string lab = FreshLab();
  Bench a("a", lab), b("b", lab);
  const CertificateCoverage ca = a.Calibrated("7Ф1-0001"), cb = b.Calibrated("7Ф1-0002");
  constexpr int Each = 25;
  std::vector<IssuedCertificate> issuedA, issuedB;
  std::string failureA, failureB;
  const auto issue = [&](Bench& bench, const CertificateCoverage& c, std::vector<IssuedCertificate>& issued,
                         std::string& failure) {
    try {
      for (int i = 0; i < Each; ++i) issued.push_back(bench.Issue(c, bench.lab.CertificateSequence()));
    } catch (const std::exception& e) {
      failure = e.what();
    }
  };
  std::thread ta(issue, std::ref(a), std::cref(ca), std::ref(issuedA), std::ref(failureA));
  std::thread tb(issue, std::ref(b), std::cref(cb), std::ref(issuedB), std::ref(failureB));
  ta.join();
  tb.join();
  ASSERT_EQ(failureA + failureB, "");
  ASSERT_EQ(issuedA.size() + issuedB.size(), 2u * Each);
  std::set<std::string> numbers;
  for (const auto* issued : {&issuedA, &issuedB})
    for (const IssuedCertificate& c : *issued) {
      numbers.insert(c.number);
      EXPECT_EQ(c.content, c.number) << "composed with the number it got";
    }
  // Every number once, none skipped: ЛК-2026-0001 … ЛК-2026-0050.
  std::set<std::string> expected;
  for (int n = 1; n <= 2 * Each; ++n) {
    char text[32];
    std::snprintf(text, sizeof text, "ЛК-2026-%04d", n);
    expected.insert(text);
  }
  EXPECT_EQ(numbers, expected);
  // Each bench's journal keeps its own, as issued.
  EXPECT_EQ(a.journal->Certificates().size(), issuedA.size());
  EXPECT_EQ(b.journal->Certificates().size(), issuedB.size());
}

// A bench that numbered its own before it joined, and numbers other benches sent the server,
// are never given again.
TEST(LabFacts, TheLaboratorysNumberRunsOnFromTheBenchsAndTheServersOwn) {
  const std::string db = test::FreshLabDatabase(), lab = Server().ConnInfo(db);
  Bench bench("own", lab);
  const CertificateCoverage c = bench.Calibrated("7Ф1-0003");
  for (int i = 0; i < 3; ++i) bench.Issue(c, {});   // ЛК-2026-0001..0003, numbered by the bench
  Server().Sql(db,
               "INSERT INTO adccal.certificates (uuid, bench, id, number, year, sequence, instrument_id, issued, "
               "content) VALUES (gen_random_uuid(), 'other', 1, 'ЛК-2027-0009', 2027, 9, 1, 't', 'c')");
  const Journal::CertificateSequence fromLab = bench.lab.CertificateSequence();
  EXPECT_EQ(bench.Issue(c, fromLab).number, "ЛК-2026-0004");
  EXPECT_EQ(bench.Issue(c, fromLab, 2027).number, "ЛК-2027-0010");
  EXPECT_EQ(bench.Issue(c, fromLab).number, "ЛК-2026-0005");
}

// A bench configured with a laboratory issues nothing while it is away, and says why.
TEST(LabFacts, WithTheServerAwayNoCertificateIsIssuedAndTheReasonIsGiven) {
  Bench bench("away", Away);
  const CertificateCoverage c = bench.Calibrated("7Ф1-0004");
  const CertificateIssue issue =
      IssueCertificate(*bench.journal, c, LaboratorySettings{}, bench.lab.CertificateSequence());
  EXPECT_FALSE(issue.issued);
  EXPECT_NE(issue.error.find("сертификат не выпущен: его номер даёт лабораторная база, а она недоступна (нет связи"),
            std::string::npos)
      << issue.error;
  EXPECT_TRUE(bench.journal->Certificates().empty());
}

// A connection string with a password in it is not the program's to use (the status line
// says so): the register is not read with it either, though the server would let it in.
TEST(LabFacts, AConnectionStringWithAPasswordIsNeverConnectedWith) {
  const std::string lab = FreshLab();
  test::TempFolder folder;
  QSettings settings(QString::fromStdString((folder.Path() / "bench.ini").string()), QSettings::IniFormat);
  std::unique_ptr<Journal> journal = Journal::Open((folder.Path() / "bench.sqlite").string()).journal;
  qputenv("ADCCAL_LAB", QByteArray::fromStdString(lab + " password=Секрет-42"));
  const std::unique_ptr<LabFacts> facts = LabFacts::Configured(settings);
  qunsetenv("ADCCAL_LAB");
  ASSERT_TRUE(facts);
  EXPECT_FALSE(facts->Refresh(*journal));
  EXPECT_NE(facts->Problem().find("в строке подключения пароль"), std::string::npos) << facts->Problem();
  EXPECT_EQ(facts->Problem().find("Секрет-42"), std::string::npos);
  EXPECT_TRUE(facts->Refreshed().empty());
}

ReferenceStandard Resistor(double nominal, const std::string& serial, const std::string& validUntil = "2027-06-30") {
  return {.kind = standard_kind::Resistor,
          .nominal = nominal,
          .unit = "Ом",
          .certified = nominal * (1 + 1.7e-6) + 0.1,   // a value that only an exact copy keeps to the last bit
          .expanded = 0.0012,
          .k = 2,
          .serial = serial,
          .certificate = "С-" + serial,
          .calibratedBy = "ЦСМ",
          .validUntil = validUntil};
}

std::vector<std::string> InForce(Journal& journal) {
  std::vector<std::string> serials;
  for (const ReferenceStandard& s : journal.Standards(false)) serials.push_back(s.serial + " " + s.validUntil);
  return serials;
}

TEST(LabFacts, TheRegisterIsEditedOnTheServerAndEveryBenchsCopyFollowsItExactly) {
  const std::string lab = FreshLab();
  Bench a("a", lab), b("b", lab);
  // Before it joined, bench b kept a register of its own: not the laboratory's.
  b.journal->AddStandard(Resistor(50, "R-own"));
  ASSERT_EQ(a.lab.AddStandard(*a.journal, Resistor(100, "R-100")), "");
  ASSERT_EQ(a.lab.AddStandard(*a.journal, Resistor(1000, "R-1000")), "");
  ASSERT_TRUE(b.lab.Refresh(*b.journal)) << b.lab.Problem();
  EXPECT_TRUE(b.lab.Online());
  EXPECT_FALSE(b.lab.Refreshed().empty());
  EXPECT_EQ(InForce(*b.journal), (std::vector<std::string>{"R-100 2027-06-30", "R-1000 2027-06-30"}));
  const ReferenceStandard copied = b.journal->Standards(false).at(0);
  EXPECT_TRUE(SameStandard(copied, Resistor(100, "R-100"))) << "every value to the last bit";

  // A revision (a new certificate) and a retirement on bench a reach bench b at its refresh;
  // b's copy revises its own row, so a choice of it follows.
  const ReferenceStandard onA = a.journal->Standards(false).at(0);
  ASSERT_EQ(a.lab.ReviseStandard(*a.journal, onA, Resistor(100, "R-100", "2028-06-30")), "");
  const ReferenceStandard retiring = a.journal->Standards(false).at(1);
  ASSERT_EQ(retiring.serial, "R-1000");
  ASSERT_EQ(a.lab.RetireStandard(*a.journal, retiring), "");
  ASSERT_TRUE(b.lab.Refresh(*b.journal)) << b.lab.Problem();
  EXPECT_EQ(InForce(*b.journal), (std::vector<std::string>{"R-100 2028-06-30"}));
  const std::optional<std::int64_t> revision = b.journal->RevisionOf(copied.id);
  ASSERT_TRUE(revision);
  EXPECT_EQ(b.journal->Standard(*revision)->validUntil, "2028-06-30");
  EXPECT_TRUE(b.journal->Standard(copied.id)->retired) << "kept for the runs that used it";
  // A second refresh changes nothing.
  const std::size_t rows = b.journal->Standards(true).size();
  ASSERT_TRUE(b.lab.Refresh(*b.journal));
  EXPECT_EQ(b.journal->Standards(true).size(), rows);

  // Two benches revising the same standard: the second is refused, not a second branch.
  const ReferenceStandard stale = b.journal->Standards(false).at(0);
  ASSERT_EQ(a.lab.ReviseStandard(*a.journal, a.journal->Standards(false).at(0), Resistor(100, "R-100", "2029-01-31")),
            "");
  EXPECT_NE(b.lab.ReviseStandard(*b.journal, stale, Resistor(100, "R-100", "2030-01-31")), "");
  ASSERT_TRUE(b.lab.Refresh(*b.journal));
  EXPECT_EQ(InForce(*b.journal), (std::vector<std::string>{"R-100 2029-01-31"}));
}

TEST(LabFacts, WithTheServerAwayTheCopyStaysAndEditsAreRefusedWithTheReason) {
  const std::string lab = FreshLab();
  Bench bench("b", lab);
  LabFacts online(lab, bench.settings);
  ASSERT_EQ(online.AddStandard(*bench.journal, Resistor(100, "R-100")), "");
  const std::string refreshed = online.Refreshed();
  const std::vector<std::string> before = InForce(*bench.journal);

  LabFacts away(Away, bench.settings);
  EXPECT_FALSE(away.Refresh(*bench.journal));
  EXPECT_FALSE(away.Online());
  EXPECT_NE(away.Problem().find("нет связи с лабораторной базой"), std::string::npos) << away.Problem();
  EXPECT_EQ(away.Refreshed(), refreshed) << "the copy is as old as it was";
  const ReferenceStandard kept = bench.journal->Standards(false).at(0);
  EXPECT_NE(away.AddStandard(*bench.journal, Resistor(10, "R-10")), "");
  EXPECT_NE(away.ReviseStandard(*bench.journal, kept, Resistor(100, "R-100", "2030-01-01")), "");
  EXPECT_NE(away.RetireStandard(*bench.journal, kept), "");
  Instrument instrument = *bench.journal->InstrumentById(bench.journal->InstrumentAt(4));
  instrument.serial = "7Ф1-0777";
  instrument.owner = "ООО «Заказчик»";
  EXPECT_NE(away.SaveInstrument(*bench.journal, instrument), "");
  EXPECT_EQ(bench.journal->InstrumentById(instrument.id)->owner, "") << "not kept to be sent later";
  EXPECT_EQ(InForce(*bench.journal), before);
  ASSERT_TRUE(online.Refresh(*bench.journal));
  EXPECT_EQ(InForce(*bench.journal), before) << "nothing was queued";
}

TEST(LabFacts, AnInstrumentsOwnerAndIntervalAreTheLaboratorysOnEveryBench) {
  const std::string lab = FreshLab();
  Bench a("a", lab), b("b", lab);
  const auto put = [](Bench& bench, int address, const std::string& serial) {
    Instrument i = *bench.journal->InstrumentById(bench.journal->InstrumentAt(address));
    i.serial = serial;
    bench.journal->UpdateInstrument(i);
    return i;
  };
  Instrument onA = put(a, 2, "7Ф1-0042");
  const Instrument onB = put(b, 7, "7Ф1-0042");   // the same instrument, at another address on bench b
  const Instrument otherOnB = put(b, 8, "7Ф1-0043");
  onA.owner = "АО «Заказчик»";
  onA.intervalMonths = 6;
  ASSERT_EQ(a.lab.SaveInstrument(*a.journal, onA), "");
  ASSERT_TRUE(b.lab.Refresh(*b.journal)) << b.lab.Problem();
  EXPECT_EQ(b.journal->InstrumentById(onB.id)->owner, "АО «Заказчик»");
  EXPECT_EQ(b.journal->InstrumentById(onB.id)->intervalMonths, 6);
  EXPECT_EQ(b.journal->InstrumentById(onB.id)->address, 7) << "where it stands is the bench's own";
  EXPECT_EQ(b.journal->InstrumentById(otherOnB.id)->owner, "");
}

// The window says whose register it shows and from when, and refuses an edit while the
// server is away with the reason in its own words.
void NeedApplication() {
  static int argc = 1;
  static char name[] = "lab_LabFacts_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
}

TEST(LabFacts, TheStandardsWindowShowsTheLaboratorysRegisterOrItsCopyAndRefusesEditsOffline) {
  NeedApplication();
  const std::string lab = FreshLab();
  Bench bench("w", lab);
  LabFacts keeper(lab, bench.settings);
  ASSERT_EQ(keeper.AddStandard(*bench.journal, Resistor(100, "R-100")), "");
  ASSERT_EQ(keeper.AddStandard(*bench.journal, Resistor(1000, "R-1000")), "");
  std::array<ChannelRecord, ChannelCount> channels{};
  StandardsWindow window(nullptr, bench.journal.get(), channels);
  window.SetLab(std::make_unique<LabFacts>(lab, bench.settings));
  EXPECT_FALSE(window.LabNote->isHidden());
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.LabNote->text().startsWith("Реестр эталонов лаборатории, обновлено "); }))
      << window.LabNote->text().toStdString();
  EXPECT_EQ(window.StandardsTable->rowCount(), 2);

  // Retired on the server: after the window's refresh it is offered for no reference.
  ASSERT_EQ(keeper.RetireStandard(*bench.journal, bench.journal->Standards(false).at(1)), "");
  window.Reload();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.LabNote->text().contains("чтение с сервера"); }));
  int offered100 = 0;
  for (const auto& [reference, box] : window.BenchChoice)
    for (int i = 0; i < box->count(); ++i) {
      EXPECT_FALSE(box->itemText(i).contains("R-1000")) << reference;
      offered100 += box->itemText(i).contains("R-100");
    }
  EXPECT_GT(offered100, 0) << "the one in force is offered";

  window.SetLab(std::make_unique<LabFacts>(Away, bench.settings));
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return window.LabNote->text().startsWith("Нет связи с лабораторной базой. Показана копия на этом стенде от ");
  })) << window.LabNote->text().toStdString();
  EXPECT_TRUE(window.LabNote->toolTip().contains("/nonexistent-adccal-lab")) << "libpq's reason at hand";
  const std::size_t rows = bench.journal->Standards(true).size();
  window.NominalEdit->setText("10");
  window.ExpandedEdit->setText("0,001");
  window.SerialEdit->setText("R-10");
  window.CertificateEdit->setText("С-10");
  window.CalibratedByEdit->setText("ЦСМ");
  window.AddButton->click();
  EXPECT_TRUE(window.FormProblems->text().startsWith("Эталон не сохранён: реестр эталонов ведёт лабораторная база (нет связи"))
      << window.FormProblems->text().toStdString();
  EXPECT_EQ(bench.journal->Standards(true).size(), rows);
}

// A server that takes the connection and then says nothing (hung, or a firewall that lets the
// handshake through): the window opens at once on the bench's copy, and says what it waits for
// and then why nothing came. A refresh asked for again while one waits replaces it.
TEST(LabFacts, AServerThatDoesNotAnswerHoldsNoWindow) {
  NeedApplication();
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string silent =
      "host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) + " dbname=adccal user=bench connect_timeout=2";

  Bench bench("silent", silent);
  bench.journal->AddStandard(Resistor(100, "R-100"));
  std::array<ChannelRecord, ChannelCount> channels{};
  StandardsWindow window(nullptr, bench.journal.get(), channels);
  QElapsedTimer timer;
  timer.start();
  window.SetLab(std::make_unique<LabFacts>(silent, bench.settings));
  window.SetLab(std::make_unique<LabFacts>(silent, bench.settings));
  window.Reload();
  EXPECT_LT(timer.elapsed(), 500);
  EXPECT_EQ(window.StandardsTable->rowCount(), 1) << "the bench's copy at once";
  EXPECT_EQ(window.LabNote->text().toStdString(), "Реестр эталонов лаборатории: чтение с сервера…");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.LabNote->text().contains("чтение"); }, 15000));
  EXPECT_TRUE(window.LabNote->text().startsWith("Нет связи с лабораторной базой.")) << window.LabNote->text().toStdString();
  EXPECT_EQ(window.StandardsTable->rowCount(), 1);
  ::close(listener);
}

// Who may edit: a bench's own login (the bench group) reads the register and numbers
// certificates but is refused an edit with the server's reason; the admin group edits.
TEST(LabFacts, OnlyTheAdminGroupEditsTheRegisterAndEveryBenchReadsItAndNumbers) {
  const std::string db = test::FreshLabDatabase();
  Server().CreateRole("bench_f", "Bench-Pass-F");
  Server().CreateRole("admin_f", "Admin-Pass-F");
  Server().Sql("postgres", "GRANT adccal_bench TO bench_f; GRANT adccal_admin TO admin_f");
  const auto login = [&](const std::string& user, const std::string& password) {
    return "host=" + Server().Host() + " port=" + std::to_string(test::PgServer::Port) + " dbname=" + db +
           " user=" + user + " password=" + password;
  };
  Bench bench("bench", login("bench_f", "Bench-Pass-F")), admin("admin", login("admin_f", "Admin-Pass-F"));
  const std::string refused = bench.lab.AddStandard(*bench.journal, Resistor(100, "R-100"));
  EXPECT_NE(refused.find("permission denied"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("Bench-Pass-F"), std::string::npos) << refused;
  EXPECT_TRUE(bench.journal->Standards(true).empty());
  ASSERT_EQ(admin.lab.AddStandard(*admin.journal, Resistor(100, "R-100")), "");
  ASSERT_TRUE(bench.lab.Refresh(*bench.journal)) << bench.lab.Problem();
  EXPECT_EQ(InForce(*bench.journal), std::vector<std::string>{"R-100 2027-06-30"});
  EXPECT_NE(bench.lab.RetireStandard(*bench.journal, bench.journal->Standards(false).at(0)), "");
  ASSERT_TRUE(bench.lab.Refresh(*bench.journal));
  EXPECT_EQ(InForce(*bench.journal), std::vector<std::string>{"R-100 2027-06-30"});
  const CertificateCoverage c = bench.Calibrated("7Ф1-0009");
  EXPECT_EQ(bench.Issue(c, bench.lab.CertificateSequence()).number, "ЛК-2026-0001");
}

}  // namespace
}  // namespace adccal
