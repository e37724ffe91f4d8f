// adccal-sim: the simulated instrument on a pseudo-terminal. `adccal-sim --help` lists its
// options (the table below).
#include <csignal>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/PtyServer.h"

namespace {

using namespace adccal::sim;

// A handler may only set a flag: stopping the server joins a thread and takes locks.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

// Splits at each ':' and keeps empty parts, so "a::b" gives "a", "", "b". A text without a colon
// gives one part, so p[0] always exists.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(text.substr(start, colon - start));
  parts.push_back(text.substr(start));
  return parts;
}

struct OptionHelp {
  const char* option;
  const char* text;
};
const OptionHelp Options[] = {
    {"--address N", "the instrument's network address (1)"},
    {"--speed BAUD", "the line speed the replies are paced at"},
    {"--turnaround MS", "the time before a reply starts"},
    {"--link PATH", "also make PATH a link to the pseudo-terminal"},
    {"--seed N", "of the noise and the chance faults"},
    {"--noise SIGMA", "Gaussian noise on U1, U2 and U3, in reading units (0)"},
    {"--adc-step STEP", "readings in whole steps of STEP, as an ADC's codes (0: none)"},
    {"--wire CHS:r|i|u|rl:VALUE", "a resistance (ohms), current (mA), voltage (mV) or shorted line (RL ohms)"},
    {"--truth CHS:CONSTANT:VALUE", "a hidden constant (uref, rref, ki05, ki020, ku) a calibration must find"},
    {"--err CH:VALUE", "what the channel's ERR address reports"},
    {"--fault KIND[:FROM[:COUNT[:PROBABILITY[:ARG]]]]",
     "silent, late, pieces, garbage, overlong, err (ARG: the error number), differs, nocr, vanish"},
    {"--tau SECONDS", "time constant of the approach after a wiring changes (5; 0: at once)"},
    {"--dead SECONDS", "the old reading holds this long before the approach starts (0)"},
    {"--slow-tau SECONDS", "a second, slower approach under the first..."},
    {"--slow-share SHARE", "...carrying this share (0..1) of the change (0)"},
    {"--drift PER_SECOND", "after a change the readings drift for ever: a bench that never settles"},
    {"--outlier READING:SIZE", "the READING-th reading after a change is off by SIZE"},
    {"--reconnect-after SECONDS", "a channel read after such a pause approaches again from nothing"},
    {"--help", "this list"},
};

void PrintHelp(std::FILE* to) {
  std::fprintf(to, "adccal-sim: the simulated instrument on a pseudo-terminal; prints the device's path.\n"
                   "CHS: channels 1..12, a list and ranges (\"1-3,5\"); CH: one channel.\n");
  // "%-47s" pads the option column to the length of the longest option, the --fault one, so the
  // texts line up.
  for (const OptionHelp& o : Options) std::fprintf(to, "  %-47s %s\n", o.option, o.text);
}

// Exits with status 2 after writing the problem and the full option list to the error output.
[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr, "adccal-sim: %s\n", problem);
  PrintHelp(stderr);
  std::exit(2);
}

int Channel(const std::string& text) {
  // atoi reads leading digits and gives 0 when there are none, so an empty or non-numeric item
  // falls outside 1..12 and ends the program.
  const int channel = std::atoi(text.c_str());
  if (channel < 1 || channel > 12) Usage("channels are 1..12");
  // Channels are numbered 1..12 on the command line and 0..11 inside.
  return channel - 1;
}

// "1-3,5" -> 0, 1, 2, 4.
std::vector<int> Channels(const std::string& text) {
  std::vector<int> channels;
  std::size_t start = 0;
  // The <= runs the loop once more after the last comma, so the last item is read. An empty list
  // or a trailing comma gives an empty item, which Channel refuses.
  while (start <= text.size()) {
    // With no comma left, find gives npos, which is clamped to the end: the item is the rest of
    // the text, and start then passes the end.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    const int first = Channel(item.substr(0, dash));
    const int last = dash == std::string::npos ? first : Channel(item.substr(dash + 1));
    if (last < first) Usage("a channel range runs upwards");
    for (int c = first; c <= last; ++c) channels.push_back(c);
    start = comma + 1;
  }
  return channels;
}

void SetTruth(Instrument& instrument, const std::string& spec) {
  auto p = Split(spec);
  if (p.size() != 3) Usage("--truth CHS:uref|rref|ki05|ki020|ku:VALUE");
  const double value = std::atof(p[2].c_str());
  for (int channel : Channels(p[0])) {
    // Reads the channel's bench and writes it back with one constant changed, so the constants set
    // earlier stay as they are.
    ChannelBench bench = instrument.Bench(channel);
    // An unknown constant name ends the program through Usage before the pointer is used.
    double* constant = p[1] == "uref"    ? &bench.truth.uref
                       : p[1] == "rref"  ? &bench.truth.rref
                       : p[1] == "ki05"  ? &bench.truth.ki05
                       : p[1] == "ki020" ? &bench.truth.ki020
                       : p[1] == "ku"    ? &bench.truth.ku
                                         : (Usage("the constants are uref, rref, ki05, ki020, ku"), nullptr);
    *constant = value;
    instrument.SetBench(channel, bench);
  }
}

void AddWire(Instrument& instrument, const std::string& spec) {
  auto p = Split(spec);
  if (p.size() != 3) Usage("--wire CHS:r|i|u|rl:VALUE");
  const Wiring wiring = p[1] == "r"    ? Wiring::Resistance
                        : p[1] == "i"  ? Wiring::Current
                        : p[1] == "u"  ? Wiring::Voltage
                        : p[1] == "rl" ? Wiring::ShortedLine
                                       : (Usage("wiring is r, i, u or rl"), Wiring::Nothing);
  // Each listed channel is wired the same way with the same value; a value atof cannot read counts
  // as 0.
  for (int channel : Channels(p[0])) instrument.Wire(channel, wiring, std::atof(p[2].c_str()));
}

void AddFault(Instrument& instrument, const std::string& spec) {
  auto p = Split(spec);
  static const std::pair<const char*, FaultKind> kinds[] = {
      {"silent", FaultKind::NoReply},       {"late", FaultKind::LateReply},
      {"pieces", FaultKind::Pieces},        {"garbage", FaultKind::Garbage},
      {"overlong", FaultKind::Overlong},    {"err", FaultKind::ErrorReply},
      {"differs", FaultKind::ReadBackDiffers}, {"nocr", FaultKind::NoCarriageReturn},
      {"vanish", FaultKind::PortVanishes}};
  Fault fault;
  bool known = false;
  for (auto [name, kind] : kinds)
    if (p[0] == name) fault.kind = kind, known = true;
  if (!known) Usage("unknown fault kind");
  // Parts left out keep the values a Fault starts with, and any part after ARG is ignored.
  if (p.size() > 1) fault.fromRequest = std::atoi(p[1].c_str());
  if (p.size() > 2) fault.count = std::atoi(p[2].c_str());
  if (p.size() > 3) fault.probability = std::atof(p[3].c_str());
  // The same number lands in all three fields, truncated to an int for the first two: an ARG of
  // 2.7 gives 2, 2 and 2.7.
  if (p.size() > 4) {
    const double arg = std::atof(p[4].c_str());
    fault.errorCode = static_cast<int>(arg);
    fault.delayMs = static_cast<int>(arg);
    fault.offset = arg;
  }
  instrument.AddFault(fault);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned address = 1, seed = 1;
  PtyOptions options;
  std::string link;
  double noise = 0, step = 0;
  // The time constant starts at 5 seconds, as the help table says.
  SettlingModel settling{.tauSeconds = 5};
  // Bench options are kept in their command-line order and applied only once the instrument
  // exists. The instrument needs --address and --seed, which may come anywhere on the line.
  std::vector<std::pair<std::string, std::string>> bench;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // --help is honoured wherever it stands, even after other options, and ends the program with
    // status 0.
    if (option == "--help") {
      PrintHelp(stdout);
      return 0;
    }
    // Every other option takes the next argument as its value, whatever it looks like: "--noise
    // --seed" gives noise the text "--seed".
    if (i + 1 >= argc) Usage("every option but --help takes a value");
    const std::string value = argv[++i];
    if (option == "--address") address = static_cast<unsigned>(std::atoi(value.c_str()));
    else if (option == "--speed") options.baud = std::atoi(value.c_str());
    else if (option == "--turnaround") options.turnaroundMs = std::atoi(value.c_str());
    else if (option == "--link") link = value;
    else if (option == "--seed") seed = static_cast<unsigned>(std::atoi(value.c_str()));
    else if (option == "--noise") noise = std::atof(value.c_str());
    else if (option == "--tau") settling.tauSeconds = std::atof(value.c_str());
    else if (option == "--drift") settling.driftPerSecond = std::atof(value.c_str());
    else if (option == "--dead") settling.deadSeconds = std::atof(value.c_str());
    else if (option == "--slow-tau") settling.slowTauSeconds = std::atof(value.c_str());
    else if (option == "--slow-share") settling.slowShare = std::atof(value.c_str());
    else if (option == "--adc-step") step = std::atof(value.c_str());
    else if (option == "--reconnect-after") settling.reconnectAfterSeconds = std::atof(value.c_str());
    else if (option == "--outlier") {
      auto p = Split(value);
      if (p.size() != 2) Usage("--outlier READING:SIZE");
      settling.outlierAtReading = std::atoi(p[0].c_str());
      settling.outlierSize = std::atof(p[1].c_str());
    }
    else if (option == "--wire" || option == "--truth" || option == "--err" || option == "--fault")
      bench.emplace_back(option, value);
    else Usage("unknown option");
  }
  Instrument instrument(address, seed);
  instrument.SetNoise(noise);
  instrument.SetReadingStep(step);
  instrument.SetSettling(settling);
  // Applied in order, so a later --truth for the same channel and constant overrides an earlier
  // one.
  for (const auto& [option, value] : bench) {
    if (option == "--wire") AddWire(instrument, value);
    else if (option == "--truth") SetTruth(instrument, value);
    else if (option == "--fault") AddFault(instrument, value);
    else {
      // The value of --err names one channel, not a list.
      auto p = Split(value);
      if (p.size() != 2) Usage("--err CH:VALUE");
      instrument.SetErr(Channel(p[0]), std::atoi(p[1].c_str()));
    }
  }
  PtyServer pty(instrument, options);
  // Without a pseudo-terminal, the program stops with the system's reason and status 2.
  if (!pty.Create()) Usage(pty.ErrorText().c_str());
  if (!link.empty()) {
    ::unlink(link.c_str());
    if (::symlink(pty.DevicePath().c_str(), link.c_str()) != 0) Usage("cannot make the link");
  }
  // The path is flushed at once, since stdout to a pipe is fully buffered; a program reading the
  // pipe then gets the path before the simulator stops.
  std::printf("%s\n", pty.DevicePath().c_str());
  std::fflush(stdout);
  // The signals stay blocked outside sigsuspend, so none can slip in between the look at the
  // flag and the wait; the server's thread inherits the mask and never takes them.
  sigset_t stopSignals, waiting;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The previous mask is saved into waiting. With the two signals taken out of it, it becomes the
  // mask sigsuspend installs while it waits.
  sigprocmask(SIG_BLOCK, &stopSignals, &waiting);
  sigdelset(&waiting, SIGINT);
  sigdelset(&waiting, SIGTERM);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Started after the handlers are in place, so from here on a stop signal reaches OnSignal.
  pty.Start();
  while (stopRequested == 0) sigsuspend(&waiting);
  // Stop runs on the main thread, outside the handler, once the flag is seen.
  pty.Stop();
  // The link made at start is removed on a normal stop.
  if (!link.empty()) ::unlink(link.c_str());
  return 0;
}
