// The simulated instrument: its replies, memory, bench relations and faults, seen through
// the program's own transaction where that is what matters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/NumberText.h"
#include "link/ParamAccess.h"
#include "link/Transaction.h"
#include "sim/Instrument.h"
#include "sim/SimulatedLine.h"
#include "support/ManualClock.h"
#include "support/ProtocolCheck.h"
#include "support/ScriptedConsole.h"

namespace adccal {
namespace {

using sim::FaultKind;
using sim::Instrument;
using sim::Wiring;

// Joins every piece of a reply, ignoring when each piece would have arrived.
std::string Bytes(const sim::Response& r) {
  std::string all;
  for (const auto& piece : r.pieces) all += piece.bytes;
  return all;
}

// Third field: the address for space 1 (13/14), the module for spaces 3 and 4 (17–20, 25–28);
// integers travel in hex, while float requests carry four decimals and replies seven.
TEST(SimInstrument, RepliesToEveryCommandNumber) {
  Instrument in;
  const struct {
    const char* command;
    const char* reply;
  } cases[] = {
      {":1;13;10;ab;", "!ok;\r"},      {":1;14;10;", "!ab;\r"},
      {":1;15;20;1.5000;", "!ok;\r"},  {":1;16;20;", "!1.5000000;\r"},
      {":1;5;10;7;", "!ok;\r"},        {":1;6;10;", "!7;\r"},
      {":1;11;20;-2.5000;", "!ok;\r"}, {":1;12;20;", "!-2.5000000;\r"},
      {":1;17;1;30;2;", "!ok;\r"},     {":1;18;1;30;", "!2;\r"},
      {":1;25;1;40;3.2500;", "!ok;\r"}, {":1;26;1;40;", "!3.2500000;\r"},
      {":1;19;0;0;12;", "!ok;\r"},     {":1;20;0;0;", "!12;\r"},
      {":1;27;0;24;7.0000;", "!ok;\r"}, {":1;28;0;24;", "!7.0000000;\r"},
      {":1;20;1;0;", "!11;\r"},        // factory sensor type 17 in the other module
      {":1;99;0;0;", "$ERR3;\r"},      {":1;18;0;zz;", "$ERR3;\r"},
      {":1;18;0;0", "$ERR3;\r"},       {":1;18;2;0;", "$ERR11;\r"},
      {":1;18;0;800;", "$ERR1;\r"},    {":1;19;0;0;100;", "$ERR2;\r"},
      {":1;27;0;0;abc;", "$ERR3;\r"},
      {":2;18;0;0;", ""},              {"1;18;0;0;", ""},   // not for us: silence
  };
  // Answer takes the frame text; the violation texts below show that it adds the four-byte
  // preamble itself.
  for (const auto& c : cases) EXPECT_EQ(Bytes(in.Answer(c.command)), c.reply) << c.command;
  // Every frame is recorded, including refused ones and the ones addressed elsewhere.
  EXPECT_EQ(in.Commands().size(), std::size(cases));
  EXPECT_EQ(in.Commands().front(), ":1;13;10;ab;");
  // Refusals of well-formed requests are the instrument's business; malformed ones are the
  // program's fault and are kept as such.
  const std::vector<std::string> violations = {
      "an unknown command: \\xff\\xff\\xff\\xff:1;99;0;0;",
      "an address not in \"%x\": \\xff\\xff\\xff\\xff:1;18;0;zz;",
      "no ';' at the end: \\xff\\xff\\xff\\xff:1;18;0;0",
      "a value not in \"%4.4f\": \\xff\\xff\\xff\\xff:1;27;0;0;abc;",
      "no ':' at the start: \\xff\\xff\\xff\\xff1;18;0;0;",
  };
  // Module 2, address 0x800 and the value 0x100 were refused with ERR11, ERR1 and ERR2 but are not
  // here: they were well formed. ":2;…" is simply for another device, but a frame without ':' is a
  // violation.
  EXPECT_EQ(in.Violations(), violations);
}

// The strict instrument hears only the bytes the program prints: four 0xFF bytes, "%u",
// lower-case "%x" without leading zeros, "%4.4f". Anything else is refused and kept; the
// lenient one reads it as far as it goes.
TEST(SimInstrument, StrictInstrumentRefusesFramesTheProgramNeverSends) {
  // Each frame holds the preamble length and the text; the instrument refuses a preamble of 3, 5
  // or 0 bytes, upper-case or zero-padded hex, and any float not in exactly "%4.4f".
  const struct {
    sim::RequestFrame frame;
    const char* lenientReply;
  } malformed[] = {
      {{3, ":1;18;0;16e;"}, "!11;\r"},          {{5, ":1;18;0;16e;"}, "!11;\r"},
      {{0, ":1;18;0;16e;"}, "!11;\r"},          {{4, ":1;18;0;16E;"}, "!11;\r"},
      {{4, ":1;18;0;016e;"}, "!11;\r"},         {{4, ":01;18;0;16e;"}, "!11;\r"},
      {{4, ":1;18;00;16e;"}, "!11;\r"},         {{4, ":1;19;0;0;0c;"}, "!ok;\r"},
      {{4, ":1;19;0;0;C;"}, "!ok;\r"},          {{4, ":1;27;0;24;7.0;"}, "!ok;\r"},
      {{4, ":1;27;0;24;7.00000;"}, "!ok;\r"},   {{4, ":1;27;0;24;7e0;"}, "!ok;\r"},
      {{4, ":1;27;0;24; 7.0000;"}, "$ERR3;\r"}, {{4, ":1;27;0;24;007.0000;"}, "!ok;\r"},
      {{4, ":1;26;0;24;;"}, "$ERR3;\r"},        {{4, ":1;26;0;24"}, "$ERR3;\r"},
  };
  for (const auto& c : malformed) {
    SCOPED_TRACE(c.frame.text);
    Instrument strict;
    // The strict instrument refuses each one with ERR3 and keeps one violation.
    EXPECT_EQ(Bytes(strict.Answer(c.frame)), "$ERR3;\r");
    EXPECT_EQ(strict.Violations().size(), 1u);
    // 17 is the default of space 4, module 0, address 0; frames such as ":1;19;0;0;0c;" would have
    // put 12 there.
    EXPECT_EQ(strict.Int(4, 0, 0), 17) << "a refused write changes nothing";
    Instrument lenient;
    lenient.SetLenient(true);
    // The lenient instrument still refuses a space before the value and an empty or unended field,
    // with ERR3.
    EXPECT_EQ(Bytes(lenient.Answer(c.frame)), c.lenientReply);
    EXPECT_TRUE(lenient.Violations().empty());
  }

  Instrument strict;
  // Frames the program can produce: module 1, negative and wide floats, a hex address in space 1,
  // and a device number other than 1.
  for (const char* text : {":1;18;1;16e;", ":1;19;0;0;ff;", ":1;27;0;24;-0.2500;",
                           ":1;27;0;24;12345.6789;", ":1;15;a;1.5000;", ":12;18;0;0;"})
    strict.Answer(text);
  // front() is evaluated only when the check fails, that is, when the list is not empty.
  EXPECT_TRUE(strict.Violations().empty()) << strict.Violations().front();
}

// A float cell read as an integer: whatever a test stored, the reply is defined.
TEST(SimInstrument, IntegerReadOfAFloatCellIsHeldToTheIntegersRange) {
  const struct {
    float stored;
    const char* reply;
  } cases[] = {{1e30f, "!7fffffff;\r"}, {-1e30f, "!80000000;\r"},
               {std::numeric_limits<float>::quiet_NaN(), "!0;\r"}, {-2.75f, "!fffffffe;\r"},
               {2147483520.0f, "!7fffff80;\r"}};
  for (const auto& c : cases) {
    Instrument in;
    in.SetFloat(3, 0, 0x10, c.stored);
    EXPECT_EQ(Bytes(in.Answer(":1;18;0;10;")), c.reply) << c.stored;
  }
  Instrument in;
  // Command 25 stores a float of 1e20 in space 3; read back as an integer, it saturates at the
  // int32 maximum.
  EXPECT_EQ(Bytes(in.Answer(":1;25;0;10;100000000000000000000.0000;")), "!ok;\r");
  EXPECT_EQ(in.Int(3, 0, 0x10), std::numeric_limits<std::int32_t>::max());
}

TEST(SimInstrument, SpacesAndModulesAreSeparateMemories) {
  Instrument in;
  // Command 19 writes 9 to space 4, module 0, address 5; the same address in module 1 and in space
  // 3 keeps its own value.
  in.Answer(":1;19;0;5;9;");
  EXPECT_EQ(in.Int(4, 0, 5), 9);
  EXPECT_EQ(in.Int(4, 1, 5), 17);   // factory value untouched
  EXPECT_EQ(in.Int(3, 0, 5), 0);
  // Space 1's frame has no module field: 5 is the address and 4 the value.
  in.Answer(":1;13;5;4;");
  EXPECT_EQ(in.Int(1, 0, 5), 4);
  EXPECT_EQ(in.Int(1, 1, 5), 4) << "space 1 has no modules";
  EXPECT_EQ(in.Int(2, 0, 5), 0);
}

TEST(SimInstrument, FrameReaderCountsThePreambleAndDropsEndlessText) {
  using Frames = std::vector<sim::RequestFrame>;
  sim::FrameReader reader;
  // The preamble count is the number of 0xFF bytes before ':'; the unfinished second frame waits
  // for the next Feed.
  EXPECT_EQ(reader.Feed("\xFF\xFF\xFF\xFF:1;18;0;0;\r\xFF\xFF:1;"), (Frames{{4, ":1;18;0;0;"}}));
  // Its two 0xFF bytes were counted in the earlier Feed.
  EXPECT_EQ(reader.Feed("20;0;0;\r"), (Frames{{2, ":1;20;0;0;"}}));
  // A thousand bytes with no ':' give no frame, and their bytes are dropped rather than carried
  // into the next frame.
  EXPECT_TRUE(reader.Feed(std::string(1000, 'x') + "\r").empty());
  EXPECT_EQ(reader.Feed(":1;\r"), (Frames{{0, ":1;"}}));
  // Only the 0xFF bytes before ':' count as preamble; one inside the text stays part of it.
  EXPECT_EQ(reader.Feed("\xFF\xFF\xFF\xFF\xFF:1;\xFF\r"), (Frames{{5, ":1;\xFF"}}));
}

class SimBenchTest : public ::testing::Test {
protected:
  // Six channels per module: channel 7 is module 1, k = 1, so 270 + 4 = 274 = 0x112, read with
  // ":1;26;1;112;".
  float ReadFloat(int channel, std::uint32_t firstAddress) {
    const int k = channel % 6;
    auto reply = Bytes(in.Answer(FormatText(":1;26;%d;%x;", channel / 6, firstAddress + 4 * k)));
    float value = 0;
    EXPECT_EQ(ParseFloatReply(reply, value), 0) << reply;
    return value;
  }
  Instrument in;
};

TEST_F(SimBenchTest, ResistanceFollowsTheReferenceRelation) {
  sim::ChannelBench bench;
  bench.wiring = Wiring::Resistance;
  bench.value = 40;
  bench.truth.uref = 25.0;
  bench.truth.rref = 8000.0;
  bench.lineDropU1 = 0.001;
  in.SetBench(7, bench);
  const float u1 = ReadFloat(7, 270), u2 = ReadFloat(7, 294), u3 = ReadFloat(7, 318);
  // U1 = line drop + R × 0.000025 = 0.001 + 0.001 = 0.002.
  EXPECT_NEAR(u1, 0.001 + 40 * 0.000025, 1e-7);
  // U2 = (40 × 25 + 2 × 8000 × 0.002) / 8040 = 1032 / 8040 ≈ 0.12836.
  EXPECT_NEAR(u2, (40 * 25.0 + 2 * 8000.0 * 0.002) / (8000.0 + 40), 1e-6);
  EXPECT_EQ(u3, 0);
  // Solving the relation with the true constants gives the resistance back.
  EXPECT_NEAR(8000.0 * (u2 - 2 * u1) / (25.0 - u2), 40.0, 0.01);
  // The instrument's own measured value uses its working constants (factory 26.32, 7491).
  EXPECT_NEAR(ReadFloat(7, 239), 7491.0 * (u2 - 2 * u1) / (26.32 - u2), 0.01);
  // Channel 7's working Uref and Rref cells, 510 + 4 and 534 + 4 in module 1; once they hold the
  // true constants, the measured value at 239 comes out as 40.
  in.SetFloat(3, 1, 510 + 4, 25.0f);
  in.SetFloat(3, 1, 534 + 4, 8000.0f);
  EXPECT_NEAR(ReadFloat(7, 239), 40.0, 0.01);

  // U1 grows with the resistance: the reference run's two resistors give two different U1,
  // so a run that mixes up their averages cannot recover the constants.
  in.Wire(7, Wiring::Resistance, 160);
  const float u1b = ReadFloat(7, 270), u2b = ReadFloat(7, 294);
  EXPECT_NEAR(u1b, 0.001 + 160 * 0.000025, 1e-7);
  EXPECT_NEAR(8000.0 * (u2b - 2 * u1b) / (25.0 - u2b), 160.0, 0.02);
}

TEST_F(SimBenchTest, CurrentUsesTheConstantOfTheSensorTypesRange) {
  sim::ChannelBench bench;
  bench.wiring = Wiring::Current;
  bench.value = 5;
  bench.truth.ki05 = 18.0;
  bench.truth.ki020 = 20.0;
  in.SetBench(2, bench);
  // With the default sensor type the current is divided by ki05: 5 / 18.
  EXPECT_NEAR(ReadFloat(2, 318), 5 / 18.0, 1e-6);   // factory type 17: 0-5 mA
  // Channel 2's sensor type cell is 366 + 2 in module 0; type 18 switches the division to ki020.
  in.SetInt(3, 0, 366 + 2, 18);
  EXPECT_NEAR(ReadFloat(2, 318), 5 / 20.0, 1e-6);
  // A fixed range on the bench overrides the type, so ki05 applies again.
  bench.range = sim::CurrentRange::Range5mA;
  in.SetBench(2, bench);
  EXPECT_NEAR(ReadFloat(2, 318), 5 / 18.0, 1e-6);
}

TEST_F(SimBenchTest, VoltageShortedLineAndErr) {
  in.Wire(11, Wiring::Voltage, 100);
  // Channel 11 is module 1, k = 5, address 290; U1 is the value divided by 94.44.
  EXPECT_NEAR(ReadFloat(11, 270), 100 / 94.44, 1e-6);
  in.Wire(0, Wiring::ShortedLine, 2.0);
  const float u1 = ReadFloat(0, 270), u2 = ReadFloat(0, 294);
  EXPECT_NEAR(7491.0 * (u2 - 2 * u1) / (26.32 - u2), 2.0, 0.001);
  // 300 = 0x12c in channel 8's cell, 0x158 in module 1; channel 7's cell, 0x157, stays 0.
  in.SetErr(8, 300);
  EXPECT_EQ(Bytes(in.Answer(":1;18;1;158;")), "!12c;\r");
  EXPECT_EQ(Bytes(in.Answer(":1;18;1;157;")), "!0;\r");
}

TEST_F(SimBenchTest, ANewWiringApproachesItsValueFromTheOldOne) {
  double now = 100;
  in.SetTimeSource([&now] { return now; });
  in.SetSettling({.tauSeconds = 2});
  in.Wire(3, Wiring::Voltage, 50);   // from nothing connected
  // Settled U1 for 50: 50 / 94.44 ≈ 0.5294.
  const double first = 50 / 94.44;
  // The approach starts with the first read after the change, whenever the change was.
  now += 30;
  EXPECT_NEAR(ReadFloat(3, 270), 0.0, 1e-7);
  now += 2;
  // Two seconds is one tau after the first read, so U1 = 0.5294 × (1 − e⁻¹).
  EXPECT_NEAR(ReadFloat(3, 270), first * (1 - std::exp(-1.0)), 1e-6);
  now += 40;
  EXPECT_NEAR(ReadFloat(3, 270), first, 1e-6);

  // From the first voltage to the second; U2 and U3 stay as they were.
  in.Wire(3, Wiring::Voltage, 100);
  EXPECT_NEAR(ReadFloat(3, 270), first, 1e-6);
  now += 4;
  // Four seconds is two taus: the new value plus the old difference times e⁻².
  EXPECT_NEAR(ReadFloat(3, 270), 100 / 94.44 + (first - 100 / 94.44) * std::exp(-2.0), 1e-6);
  EXPECT_EQ(ReadFloat(3, 294), 0.0f);
  // NoiselessReadings gives the target the reading approaches, not the current value.
  EXPECT_NEAR(in.NoiselessReadings(3).U1, 100 / 94.44, 1e-9) << "the truth has no approach";
}

TEST_F(SimBenchTest, DriftOutlierAndReconnectionAreOptions) {
  double now = 0;
  in.SetTimeSource([&now] { return now; });
  const double volts = 100 / 94.44;

  in.SetSettling({.driftPerSecond = 1e-4});
  in.Wire(1, Wiring::Voltage, 100);
  EXPECT_NEAR(ReadFloat(1, 270), volts, 1e-6);
  now += 1000;
  // 1e-4 per second over 1000 s adds 0.1 to U1.
  EXPECT_NEAR(ReadFloat(1, 270), volts + 0.1, 1e-5) << "a drift never settles";

  in.SetSettling({.outlierAtReading = 3, .outlierSize = 0.5});
  in.Wire(1, Wiring::Voltage, 100);
  std::vector<float> readings;
  for (int i = 0; i < 5; ++i) {
    readings.push_back(ReadFloat(1, 270));
    // On the third pass U2 also carries the 0.5, so the whole reading is off, not just one value.
    EXPECT_NEAR(ReadFloat(1, 294), i == 2 ? 0.5 : 0.0, 1e-6) << "the whole reading is off";
    now += 1;
  }
  EXPECT_NEAR(readings[2], volts + 0.5, 1e-6);
  for (int i : {0, 1, 3, 4}) EXPECT_NEAR(readings[i], volts, 1e-6) << i;

  in.SetSettling({.tauSeconds = 1, .reconnectAfterSeconds = 3});
  now += 10;
  // A gap over reconnectAfterSeconds restarts the approach from nothing.
  EXPECT_NEAR(ReadFloat(1, 270), 0.0, 1e-7) << "read after a pause: connected just now";
  now += 1;
  EXPECT_NEAR(ReadFloat(1, 270), volts * (1 - std::exp(-1.0)), 1e-6);
  now += 2;   // no pause of 3 s between these reads
  // Three seconds since the restart: e⁻³, because the 2 s gap did not start it again.
  EXPECT_NEAR(ReadFloat(1, 270), volts * (1 - std::exp(-3.0)), 1e-6);
}

// What real benches add: a dead time before the approach, a slower tail under it, and
// readings in an ADC's steps.
TEST_F(SimBenchTest, DeadTimeSlowTailAndAdcStepAreOptions) {
  double now = 0;
  in.SetTimeSource([&now] { return now; });
  const double volts = 100 / 94.44;
  in.SetSettling({.tauSeconds = 1, .deadSeconds = 7});
  in.Wire(1, Wiring::Voltage, 100);   // from nothing connected
  for (double t : {0.0, 3.0, 6.9}) {
    now = t;
    // For the 7 s dead time after the change, the old value (nothing connected) holds.
    EXPECT_EQ(ReadFloat(1, 270), 0.0f) << "still the old value at " << t << " s";
  }
  now = 8;
  // At 8 s the approach has run 1 s past the dead time, so U1 = volts × (1 − e⁻¹).
  EXPECT_NEAR(ReadFloat(1, 270), volts * (1 - std::exp(-1.0)), 1e-6);

  now = 100;
  EXPECT_NEAR(ReadFloat(1, 270), volts, 1e-6);
  in.SetSettling({.tauSeconds = 1, .slowTauSeconds = 8, .slowShare = 0.01});
  in.Wire(1, Wiring::Voltage, 50);   // from 100 mV to 50
  const double from = volts, to = 50 / 94.44;
  now += 1;
  (void)ReadFloat(1, 270);   // the approach starts with this read
  for (double t : {2.0, 10.0}) {
    now += t;
    // 99 % of the step decays with tau 1 s and 1 % with tau 8 s; the now -= t puts each check t
    // seconds after the same starting read.
    const double left = 0.99 * std::exp(-t) + 0.01 * std::exp(-t / 8);
    EXPECT_NEAR(ReadFloat(1, 270), to + (from - to) * left, 1e-6) << t;
    now -= t;
  }

  in.SetSettling({});
  in.SetReadingStep(1e-4);
  in.SetNoise(1e-6);
  in.Wire(1, Wiring::Voltage, 100);
  for (int i = 0; i < 5; ++i) {
    const double u1 = ReadFloat(1, 270);
    // Noise of 1e-6 is far below half a step of 1e-4, so every reading lands on the code nearest
    // the value.
    EXPECT_NEAR(u1, 1e-4 * std::round(volts / 1e-4), 1e-7) << "the code nearest the value";
    EXPECT_NEAR(u1 / 1e-4, std::round(u1 / 1e-4), 1e-3);
  }
}

TEST_F(SimBenchTest, NoiseIsGaussianAndRepeatsWithTheSeed) {
  auto sample = [](std::uint32_t seed) {
    // Each sample uses its own instrument, so equal seeds must give equal sequences.
    Instrument noisy(1, seed);
    noisy.Wire(0, Wiring::Voltage, 100);
    noisy.SetNoise(0.01);
    std::vector<double> values;
    for (int i = 0; i < 400; ++i) {
      float v = 0;
      ParseFloatReply(Bytes(noisy.Answer(":1;26;0;10e;")), v);
      values.push_back(v);
    }
    return values;
  };
  const auto a = sample(7), b = sample(7), c = sample(8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  double mean = 0, square = 0;
  for (double v : a) mean += v / a.size();
  for (double v : a) square += (v - mean) * (v - mean) / a.size();
  // 400 samples at sigma 0.01 give a standard error of 0.0005, so 0.003 leaves six of them.
  EXPECT_NEAR(mean, 100 / 94.44, 0.003);
  EXPECT_NEAR(std::sqrt(square), 0.01, 0.002);
}

// Faults as the program's transaction sees them.
class SimFaultTest : public ::testing::Test {
protected:
  // No OpenLinkPort runs here, so the 3 ms quiet gap is set directly; the session and line share
  // the one manual clock.
  SimFaultTest() {
    session.line = &line;
    session.link.NOfReadings = 2;
    session.ByteTimeoutMs = 3;
  }
  void TearDown() override { test::ExpectOnlyWellFormedFrames(in); }
  LinkResult ReadU1(float& value) {
    TransactionValue v;
    // Command 26 in module 0 at 0x10e = 270: channel 0's U1.
    LinkResult r = RunTransaction(session, ":1;26;0;10e;", ReplyKind::ReadFloat, &v);
    value = v.real;
    return r;
  }
  test::ManualClock clock;
  test::ScriptedConsole console;
  Session session{console, clock};
  Instrument in;
  sim::SimulatedLine line{in, clock};
};

TEST_F(SimFaultTest, EachFaultGivesItsResult) {
  const struct {
    sim::Fault fault;
    LinkResult once;    // the fault on the first request only: the retry succeeds
    LinkResult always;  // the fault on every request
  } cases[] = {
      {{FaultKind::NoReply}, 0, 2},
      {{.kind = FaultKind::Pieces, .delayMs = 2, .pieceBytes = 1}, 0, 0},
      {{FaultKind::Garbage}, 0, 3},
      // The tail of an overlong reply is read away, so every attempt sees a fresh one.
      {{FaultKind::Overlong}, 0, 1},
      // The next attempt reads the old reply, now ended by the CR of its own.
      {{FaultKind::NoCarriageReturn}, 0, 2},
      {{.kind = FaultKind::ErrorReply, .errorCode = 12}, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault.kind));
    float value = 0;
    sim::Fault once = c.fault;
    // Aims the fault at the next request only, whatever earlier cases have already sent.
    once.fromRequest = in.RequestCount() + 1;
    once.count = 1;
    in.ClearFaults();
    in.AddFault(once);
    EXPECT_EQ(ReadU1(value), c.once);
    // Moving the clock on lets any late bytes from the broken exchange arrive before the line is
    // reopened.
    clock.Advance(5000);
    line.Open("x", 38400);   // drop what a broken reply left behind
    in.ClearFaults();
    sim::Fault always = c.fault;
    // From request 1 with no count: the fault hits every attempt.
    always.fromRequest = 1;
    in.AddFault(always);
    EXPECT_EQ(ReadU1(value), c.always);
    in.ClearFaults();
    clock.Advance(5000);
    line.Open("x", 38400);
  }
}

TEST_F(SimFaultTest, ErrorTokensReachTheWriteJudge) {
  const std::pair<int, LinkResult> cases[] = {{1, 5}, {2, 4}, {3, 3}, {11, 10}, {12, 9},
                                              {13, 9}, {14, 12}, {15, 13}, {10, 5}, {7, 7}};
  // Each instrument ERR token must give the listed write result; the fault stays on every attempt
  // until cleared.
  for (auto [token, result] : cases) {
    in.ClearFaults();
    in.AddFault({.kind = FaultKind::ErrorReply, .errorCode = token});
    EXPECT_EQ(WriteParamInt(session, 3, 0x16e, 1), result) << token;
  }
  // 17 is the default at space 3, module 0, address 0x16e; no refused write changed it.
  EXPECT_EQ(in.Int(3, 0, 0x16e), 17) << "a refused write changes nothing";
}

TEST_F(SimFaultTest, LateReplyIsTakenByTheRetry) {
  in.AddFault({.kind = FaultKind::LateReply, .count = 1, .delayMs = 1500});
  // 94.44 makes U1 exactly 1.0.
  in.Wire(0, Wiring::Voltage, 94.44);
  float value = 0;
  EXPECT_EQ(ReadU1(value), 0);
  EXPECT_NEAR(value, 1.0, 1e-6);
  // Two requests: the first attempt gave up on the late reply and the second one ended the read.
  EXPECT_EQ(in.RequestCount(), 2);
}

TEST_F(SimFaultTest, ReadBackThatDiffersFailsCheckedWrites) {
  // The float read-back (command 28) comes back 0.02 off, though the cell itself holds 20; the
  // checked write reports 15.
  in.AddFault({.kind = FaultKind::ReadBackDiffers, .command = 28, .delayMs = 0, .offset = 0.02});
  EXPECT_EQ(WriteParamFloatChecked(session, 4, 0x24, 20.0f), 15);
  EXPECT_FLOAT_EQ(in.Float(4, 0, 0x24), 20.0f);
  in.ClearFaults();
  // The same happens to the integer read-back, command 20.
  in.AddFault({.kind = FaultKind::ReadBackDiffers, .command = 20});
  EXPECT_EQ(WriteParamIntChecked(session, 4, 0, 3), 15);
}

TEST_F(SimFaultTest, VanishedPortStaysSilent) {
  // The second request makes the port vanish.
  in.AddFault({.kind = FaultKind::PortVanishes, .fromRequest = 2, .count = 1});
  float value = 0;
  EXPECT_EQ(ReadU1(value), 0);
  EXPECT_EQ(ReadU1(value), 2);
  EXPECT_TRUE(line.Vanished());
  in.ClearFaults();
  // Clearing the faults does not bring a vanished line back, and the instrument hears nothing
  // more: the request count stays 2.
  EXPECT_EQ(ReadU1(value), 2);
  EXPECT_EQ(in.RequestCount(), 2);
}

TEST_F(SimFaultTest, ProbabilityHitsAboutThatShareOfRequests) {
  in.AddFault({.kind = FaultKind::ErrorReply, .probability = 0.3, .errorCode = 3});
  int failures = 0;
  for (int i = 0; i < 1000; ++i)
    if (Bytes(in.Answer(":1;18;0;0;"))[0] == '$') ++failures;
  // The standard deviation for 1000 tries at 0.3 is about 14.5, so ±60 leaves about four of them.
  EXPECT_NEAR(failures, 300, 60);
}

}  // namespace
}  // namespace adccal
