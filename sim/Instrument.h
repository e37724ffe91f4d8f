#pragma once
// The simulated instrument: the parameter memory of both ADC modules, the command set of
// the protocol, a bench that turns what is wired to each channel into readings, and
// faults switched on by request number or chance. Thread-safe, so a test can look into
// it while a server thread answers the line.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/IncomingBytes.h"

namespace adccal::sim {

enum class Wiring {
  Nothing,
  Resistance,    // value: ohms
  Current,       // value: mA
  Voltage,       // value: mV
  ShortedLine,   // value: the line's resistance RL in ohms (both wires shorted at the far end)
};

// The channel's real constants, hidden from the program; a calibration must find them.
struct TrueConstants {
  double uref = 26.32;
  double rref = 7491.0;
  double ki05 = 18.43;
  double ki020 = 18.43;
  double ku = 94.44;
};

enum class CurrentRange { BySensorType, Range5mA, Range20mA };

struct ChannelBench {
  Wiring wiring = Wiring::Nothing;
  double value = 0;
  TrueConstants truth;
  // U1 while a resistance is wired: the line's own drop, and a share that grows with the
  // resistance, so that the reference run's two resistors give two different U1.
  double lineDropU1 = 0.001;
  double u1PerOhm = 0.000025;
  CurrentRange range = CurrentRange::BySensorType;   // by type: 18, 19 use KI020, else KI05
  std::int32_t err = 0;          // what the ERR address reports (may exceed 255)
};

// How a channel's readings reach their values after its wiring changes (a reference
// connected, the second resistor put in): an exponential approach from what the channel
// read before, with options for what real benches add: a dead time before it starts, a
// slower tail carrying a share of it, a bench that never settles, and one stray reading.
struct SettlingModel {
  double tauSeconds = 0;          // 0: a new wiring reads its final values at once
  double deadSeconds = 0;         // the old value holds this long before the approach starts
  double slowTauSeconds = 0;      // a second, slower approach under the first...
  double slowShare = 0;           // ...carrying this share (0..1) of the change
  double driftPerSecond = 0;      // after a change, for ever: a bench that never settles
  int outlierAtReading = 0;       // the n-th reading after a change (from 1) is off by...
  double outlierSize = 0;         // ...this much on U1, U2 and U3; 0: no outlier
  // Above 0: a channel read after a pause this long reads as if its reference had only just
  // been connected, approaching from nothing connected (the operator wires it at the prompt).
  double reconnectAfterSeconds = 0;
};

enum class FaultKind {
  NoReply,            // the request is not heard: no reply, nothing done
  LateReply,          // the reply comes delayMs late
  Pieces,             // the reply comes in pieces of pieceBytes, delayMs apart
  Garbage,            // random bytes (no '!', '$', ';') and a CR instead of the reply
  Overlong,           // 300 bytes and then a CR
  ErrorReply,         // "$ERR<errorCode>;" + CR, nothing done
  ReadBackDiffers,    // reads answer the stored value + offset
  NoCarriageReturn,   // the reply without its CR
  PortVanishes,       // the port disappears (the line goes dead for good)
};

struct Fault {
  FaultKind kind = FaultKind::NoReply;
  int fromRequest = 1;        // requests to this instrument, counted from 1
  int count = -1;             // how many requests from there; -1: all
  double probability = 1.0;   // chance for each request in the window
  int command = 0;            // only requests with this command number; 0: any
  int errorCode = 1;
  int delayMs = 1500;
  int pieceBytes = 2;
  double offset = 1.0;
};

// What the instrument sends back to one request. No pieces: it stays silent.
struct Response {
  std::vector<ReplyPiece> pieces;
  bool portVanishes = false;
};

// One request as it came off the line: the 0xFF bytes before its text, and the text.
struct RequestFrame {
  int preambleBytes = 4;
  std::string text;
  bool operator==(const RequestFrame&) const = default;
};

// Gathers request frames out of the bytes on the line: 0xFF bytes before a text are the
// preamble, a CR ends the text. An endless text is dropped rather than held.
class FrameReader {
public:
  // The frames completed by these bytes.
  std::vector<RequestFrame> Feed(std::string_view bytes);

private:
  int preamble_ = 0;
  std::string text_;
  bool overflow_ = false;
};

class Instrument {
public:
  static constexpr int ChannelCount = 12;
  static constexpr std::uint32_t LargestAddress = 0x7FF;

  explicit Instrument(unsigned netAddress = 1, std::uint32_t seed = 1);

  // The reply to one request frame, or to a command text sent with its four 0xFF bytes.
  Response Answer(const RequestFrame& frame);
  Response Answer(std::string_view command);

  // Strict (the default): a frame the program never sends (a preamble other than four 0xFF
  // bytes, hex in upper case or with leading zeros, a value not in "%4.4f" shape, a field
  // missing or too many, an unknown command) is refused with "$ERR3;" and kept in
  // Violations(), so that a test sees the bytes, not only the command. Lenient: such frames
  // are read as far as they go, for tests that send junk on purpose.
  void SetLenient(bool lenient);
  std::vector<std::string> Violations() const;

  unsigned NetAddress() const;
  void SetNetAddress(unsigned address);

  // Memory. Spaces 3 and 4 are per module (0, 1); spaces 1 and 2 ignore the module.
  // An address never written reads 0.
  std::int32_t Int(int space, int module, std::uint32_t address) const;
  float Float(int space, int module, std::uint32_t address) const;
  void SetInt(int space, int module, std::uint32_t address, std::int32_t value);
  void SetFloat(int space, int module, std::uint32_t address, float value);
  bool WasWritten(int space, int module, std::uint32_t address) const;

  // The bench. Live readings are computed at each read from the bench, the noise and the
  // channel's working constants (for the measured value).
  ChannelBench Bench(int channel) const;
  void SetBench(int channel, const ChannelBench& bench);
  void Wire(int channel, Wiring wiring, double value);
  void SetErr(int channel, std::int32_t err);
  void SetNoise(double sigma);   // Gaussian, in reading units, on U1, U2 and U3
  // Readings in whole steps of this size (an ADC's code), noise included; 0: none.
  void SetReadingStep(double step);
  void SetSettling(const SettlingModel& model);
  // Seconds on the clock the settling follows; the machine's steady clock unless set (a
  // test or benchmark on a simulated clock gives its own).
  void SetTimeSource(std::function<double()> seconds);

  struct Readings {
    double U1 = 0, U2 = 0, U3 = 0, measured = 0;
  };
  Readings NoiselessReadings(int channel) const;

  // Faults: each request takes the first fault that applies to it.
  void AddFault(const Fault& fault);
  void ClearFaults();

  // Every command text received, in order, whatever its address; and the count of
  // requests addressed to this instrument.
  std::vector<std::string> Commands() const;
  void ClearCommands();
  int RequestCount() const;

private:
  struct Cell {
    bool isFloat = false;
    std::int32_t integer = 0;
    float real = 0;
  };
  struct Parsed;

  static std::uint64_t Key(int space, int module, std::uint32_t address);
  void StoreFactorySettings();
  Cell CellAt(int space, int module, std::uint32_t address) const;
  std::optional<Response> Execute(const Parsed& request, const Fault* fault);
  std::optional<Cell> LiveValue(int module, std::uint32_t address);
  Readings ReadingsOf(int channel, bool noisy, bool newReading = false);
  Readings SteadyReadings(int channel);
  bool OnRange20(int channel) const;
  // A working value of the channel (space 3, `at` + stride·k), as a number.
  double WorkingValue(int channel, std::uint32_t at, std::uint32_t stride) const;
  void Approach(int channel, Readings& r, bool newReading);
  void StartApproach(int channel);
  double Now() const;
  const Fault* FaultFor(int request, int command);
  Response Shape(std::string reply, const Fault* fault);

  mutable std::mutex mutex_;
  unsigned netAddress_;
  std::map<std::uint64_t, Cell> memory_;
  ChannelBench bench_[ChannelCount];
  double noise_ = 0;
  double readingStep_ = 0;
  SettlingModel settling_;
  std::function<double()> seconds_;
  // A channel's approach after a change: from the readings it had, timed from its first read.
  struct Transition {
    bool active = false;
    bool started = false;
    double startSeconds = 0;
    Readings from;
    int readings = 0;
  };
  Transition transition_[ChannelCount];
  std::optional<double> lastRead_[ChannelCount];
  std::mt19937 random_;
  std::vector<Fault> faults_;
  std::vector<std::string> commands_;
  int requests_ = 0;
  bool lenient_ = false;
  std::vector<std::string> violations_;
};

}  // namespace adccal::sim
