// What the runs and the constant writes tell the journal: the as-found read from the
// instrument just before each write, the value left, and each run with its readings,
// averages, results and how it ended. Without a recorder nothing more goes on the line.

#include <optional>

#include "RunFixture.h"
#include "channel/CalibrationConstants.h"
#include "support/BenchTruth.h"

namespace adccal {
namespace {

using test::CalibrationBench;

using test::RecordingRecorder;

// KU of channel 8 (module 1, local index 2): its working address and first stored copy.
constexpr std::uint32_t KuWorking = 0x1B6 + 8, KuStored = 0x38 + 8;

// Fixture for the journal tests. It re-exports console, instrument and session as public so that
// the free arrange functions in Endings can reach them through a RunJournal&.
class RunJournal : public CalibrationBench {
public:
  using CalibrationBench::console;
  using CalibrationBench::instrument;
  using CalibrationBench::session;

protected:
  // Runs before every test. It hooks the recorder into the session, puts 100 mV with the hidden
  // constants on the channel, and gives KU's working and stored copies two different values (94.5
  // and 94.25). Each as-found field can then be traced to the copy it was read from.
  RunJournal() {
    // The session keeps a pointer into this fixture, so it is valid only while the fixture lives.
    session.recorder = &recorder;
    sim::ChannelBench bench;
    bench.wiring = sim::Wiring::Voltage;
    bench.value = 100.0;
    bench.truth = test::HiddenConstants();
    instrument.SetBench(static_cast<int>(Channel), bench);
    // 94.5 and 94.25 are exact in float, so the later EXPECT_EQ against doubles can demand exact
    // equality.
    instrument.SetFloat(3, Module, KuWorking, 94.5f);
    instrument.SetFloat(4, Module, KuStored, 94.25f);
  }
  RecordingRecorder recorder;
};

// Default answers let the run accept and write, so exactly one start, one write and one end must
// be journaled.
TEST_F(RunJournal, AnAcceptedRunRecordsItselfAndItsWriteWithTheInstrumentsOldValue) {
  EXPECT_EQ(CalibrateKu(session, Channel), 0);

  ASSERT_EQ(recorder.started.size(), 1u);
  EXPECT_EQ(recorder.started[0].run, "KU");
  // The journal numbers channels from one, the code from zero.
  EXPECT_EQ(recorder.started[0].channel, static_cast<int>(Channel) + 1);
  EXPECT_EQ(recorder.started[0].address, 1);
  // The one reference is the bench's 100, in the unit the prompt uses.
  EXPECT_EQ(recorder.started[0].references, std::vector<double>{100.0});
  EXPECT_EQ(recorder.started[0].referenceUnit, "mV");
  // The session's default counts: 2 settle readings and 3 measurements.
  EXPECT_EQ(recorder.started[0].settleCount, 2);
  EXPECT_EQ(recorder.started[0].measurementCount, 3);

  ASSERT_EQ(recorder.writes.size(), 1u);
  const ConstantWrite& w = recorder.writes[0];
  EXPECT_EQ(w.constant, "KU");
  EXPECT_EQ(w.channel, static_cast<int>(Channel) + 1);
  // asFound is optional. Comparing it with 94.5 checks both that it is present and its value.
  EXPECT_EQ(w.asFound, 94.5) << "the instrument's working value, not the record's 94.44";
  EXPECT_EQ(w.asFoundStored, 94.25);
  EXPECT_EQ(w.asFoundCode, 0);
  // asLeft is the hidden KU of 98.7 and bit-equal to what the record now holds.
  EXPECT_NEAR(w.asLeft, 98.7, 0.001);
  EXPECT_EQ(w.asLeft, Record().ku);
  EXPECT_EQ(w.code, 0);
  // The same stored and working bases that KuStored and KuWorking offset by 8.
  ExpectInInstrument(0x38, 0x1B6, Record().ku);

  ASSERT_EQ(recorder.ended.size(), 1u);
  const RunRecord& run = recorder.ended[0];
  EXPECT_EQ(run.outcome, run_outcome::Written);
  // Every reading the run took, settle and measurement alike, is in the run record.
  EXPECT_EQ(run.readings.size(), static_cast<std::size_t>(ReadingsTaken()));
  ASSERT_EQ(run.averages.size(), 1u);
  EXPECT_EQ(run.averages[0].count, 3);
  // KU = U / average of U1, so the U1 average is 100 / 98.7, about 1.01317.
  EXPECT_NEAR(run.averages[0].averages[0], 100.0 / 98.7, 1e-5);
  ASSERT_EQ(run.results.size(), 1u);
  EXPECT_EQ(run.results[0].constant, "KU");
  EXPECT_TRUE(run.results[0].within);
  EXPECT_EQ(run.results[0].min, 75.0);
}

// One way a KU run can end without writing: a setup step applied to the fixture, the outcome tag
// expected, and the code expected (-1 accepts any nonzero code).
struct Ending {
  const char* name;
  void (*arrange)(RunJournal&);
  const char* outcome;
  int code;   // -1: any link error
};

// In order, the endings are: ku_max of 90 lies below the true 98.7, so the run refuses; Yes at the
// prompt and No at the write question keep the value in the record only; ESC at the first poll
// stops the run; and a NoReply from request 3 breaks it while measuring.
const Ending Endings[] = {
    {"OutsideTheLimits", [](RunJournal& t) { t.session.grad.ku_max = 90; }, run_outcome::Refused, 0},
    {"KeptInTheRecordOnly", [](RunJournal& t) { t.console.answers = {Answer::Yes, Answer::No}; },
     run_outcome::Stored, 0},
    {"StoppedByEsc", [](RunJournal& t) { t.console.escapeAtPoll = {1}; }, run_outcome::Stopped,
     StoppedByOperator},
    {"NoReplyWhileMeasuring",
     [](RunJournal& t) { t.instrument.AddFault({.kind = sim::FaultKind::NoReply, .fromRequest = 3}); },
     run_outcome::Stopped, -1},
};

// Gives each Ending its own test on a fresh RunJournal fixture.
class RunEnding : public RunJournal, public testing::WithParamInterface<Ending> {};

TEST_P(RunEnding, IsRecordedWithNothingWritten) {
  GetParam().arrange(*this);
  // The return value differs between endings and is not checked here; the journal is.
  CalibrateKu(session, Channel);
  ASSERT_EQ(recorder.ended.size(), 1u);
  EXPECT_EQ(recorder.ended[0].outcome, GetParam().outcome);
  // A negative code in the table means only a nonzero code is demanded.
  if (GetParam().code >= 0)
    EXPECT_EQ(recorder.ended[0].code, GetParam().code);
  else
    EXPECT_NE(recorder.ended[0].code, 0);
  EXPECT_TRUE(recorder.writes.empty());
  // Removes whatever fault the arrange step added.
  instrument.ClearFaults();
}

// Each case is named after its Ending.
INSTANTIATE_TEST_SUITE_P(Runs, RunEnding, testing::ValuesIn(Endings),
                         [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST_F(RunJournal, AFailedAsFoundReadLeavesItUnknownAndTheWriteGoesOn) {
  // The read of the working value just before the write gets an error reply.
  console.onEvent = [this](const std::string& e) {
    // The write question comes after the value is computed and before anything is sent. Aiming the
    // fault at the next request (commands so far + 1), for one request only, makes just the
    // as-found read fail.
    if (e.find("Записать в прибор сразу?") != std::string::npos)
      instrument.AddFault({.kind = sim::FaultKind::ErrorReply,
                           .fromRequest = static_cast<int>(instrument.Commands().size()) + 1,
                           .count = 1,
                           .errorCode = 4});
  };
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  ASSERT_EQ(recorder.writes.size(), 1u);
  // Neither copy's as-found is known; asFoundCode carries the error instead.
  EXPECT_FALSE(recorder.writes[0].asFound);
  EXPECT_FALSE(recorder.writes[0].asFoundStored);
  EXPECT_NE(recorder.writes[0].asFoundCode, 0);
  EXPECT_EQ(recorder.writes[0].code, 0);
  // The write itself still reached both copies.
  ExpectInInstrument(0x38, 0x1B6, Record().ku);
  EXPECT_EQ(recorder.ended[0].outcome, run_outcome::Written);
}

// Counts the commands of a page write without recording, then with it. The difference is the
// recording's own reads.
TEST_F(RunJournal, ThePagesWriteRecordsEveryConstantAndWithoutARecorderTheLineCarriesNoMore) {
  session.recorder = nullptr;
  EXPECT_EQ(WriteCalibration(session, Channel), 0);
  // Commands are not cleared between the two writes, so the total after the second is plain +
  // (plain + 12). For example, with 30 plain commands the count becomes 72.
  const std::size_t plain = instrument.Commands().size();
  // The first write replaced KU's working copy with the record's value; restoring 94.5 makes the
  // second write's as-found for KU checkable.
  instrument.SetFloat(3, Module, KuWorking, 94.5f);

  session.recorder = &recorder;
  EXPECT_EQ(WriteCalibration(session, Channel), 0);
  std::vector<std::string> names;
  for (const ConstantWrite& w : recorder.writes) names.push_back(w.constant);
  // KU is fifth in this order, hence writes[4] below.
  EXPECT_EQ(names, (std::vector<std::string>{"UREF", "RREF", "KI05", "KI020", "KU", "RL"}));
  EXPECT_EQ(recorder.writes[4].asFound, 94.5);
  // A page write journals constants but starts no run.
  EXPECT_TRUE(recorder.started.empty()) << "no run";
  // Two reads before each of the six constants are all that recording adds.
  EXPECT_EQ(instrument.Commands().size() - plain, plain + 12);
}

}  // namespace
}  // namespace adccal
