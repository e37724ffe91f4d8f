#include "sim/Instrument.h"

#include <chrono>
#include <cmath>

#include <charconv>
#include <cmath>
#include <limits>

#include "base/NumberText.h"

namespace adccal::sim {

namespace {

constexpr std::size_t LongestRequest = 256;

// The instrument's own map of one channel setting: first stored copy and working address
// for local index 0, and the distance between neighbouring channels.
struct Setting {
  bool isFloat;
  std::uint32_t stored;
  std::uint32_t working;
  std::uint32_t stride;
  double factory;
};
constexpr std::uint32_t CopyDistance = 0x200;
constexpr Setting Settings[] = {
    {false, 0, 366, 1, 17},   {true, 8, 390, 4, 0},       {true, 32, 414, 4, 100},
    {true, 56, 438, 4, 94.44}, {true, 80, 462, 4, 18.43}, {true, 104, 486, 4, 18.43},
    {true, 128, 510, 4, 26.32}, {true, 152, 534, 4, 7491}, {true, 176, 558, 4, 0.2},
    {false, 224, 606, 1, 3},  {false, 230, 612, 1, 0},   {true, 236, 1012, 4, 0},
};
// Working addresses of the constants the measured value is computed with.
constexpr std::uint32_t WorkingDat = 366, WorkingKu = 438, WorkingKi05 = 462,
                        WorkingKi020 = 486, WorkingUref = 510, WorkingRref = 534;
// Live values (space 3 only).
constexpr std::uint32_t MeasuredAt = 239, U1At = 270, U2At = 294, U3At = 318, ErrAt = 342;

struct CommandInfo {
  int space;
  bool write;
  bool isFloat;
};
std::optional<CommandInfo> CommandOf(int number) {
  switch (number) {
    case 13: return CommandInfo{1, true, false};
    case 14: return CommandInfo{1, false, false};
    case 15: return CommandInfo{1, true, true};
    case 16: return CommandInfo{1, false, true};
    case 5: return CommandInfo{2, true, false};
    case 6: return CommandInfo{2, false, false};
    case 11: return CommandInfo{2, true, true};
    case 12: return CommandInfo{2, false, true};
    case 17: return CommandInfo{3, true, false};
    case 18: return CommandInfo{3, false, false};
    case 25: return CommandInfo{3, true, true};
    case 26: return CommandInfo{3, false, true};
    case 19: return CommandInfo{4, true, false};
    case 20: return CommandInfo{4, false, false};
    case 27: return CommandInfo{4, true, true};
    case 28: return CommandInfo{4, false, true};
    default: return std::nullopt;
  }
}

template <typename T>
bool Whole(std::string_view text, T& value, int base = 10) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

bool WholeFloat(std::string_view text, float& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// What an integer read of a float cell gives: the value cut toward zero and held to the
// integer's range, NaN as 0. A test may store any float; none may make the read undefined.
std::int32_t IntegerOf(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// The fields of a request exactly as the program prints them: "%u", "%x" and "%4.4f".
bool IsDecimal(std::string_view text) {
  unsigned value = 0;
  return Whole(text, value) && FormatText("%u", value) == text;
}
bool IsHex(std::string_view text) {
  std::uint32_t value = 0;
  return Whole(text, value, 16) && FormatText("%x", value) == text;
}
bool IsFourDecimals(std::string_view text) {
  double value = 0;
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed);
  return error == std::errc() && end == text.data() + text.size() &&
         FormatText("%4.4f", value) == text;
}

std::string Printable(const RequestFrame& frame) {
  std::string shown;
  for (int i = 0; i < frame.preambleBytes; ++i) shown += "\\xff";
  for (unsigned char c : frame.text) {
    if (c >= 0x20 && c < 0x7F) shown += static_cast<char>(c);
    else shown += FormatText("\\x%02x", c);
  }
  return shown;
}

std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t semicolon = text.find(';');
    fields.push_back(text.substr(0, semicolon));
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
  return fields;
}

// Why the program could not have sent this frame; empty when it could.
std::string ShapeFault(const RequestFrame& frame) {
  if (frame.preambleBytes != 4) return FormatText("a preamble of %d bytes", frame.preambleBytes);
  std::string_view text = frame.text;
  if (text.empty() || text.front() != ':') return "no ':' at the start";
  if (text.back() != ';') return "no ';' at the end";
  const std::vector<std::string_view> fields = Fields(text.substr(1, text.size() - 2));
  if (fields.size() < 2 || !IsDecimal(fields[0]) || !IsDecimal(fields[1]))
    return "no network address and command number in \"%u\"";
  unsigned number = 0;
  Whole(fields[1], number);
  const std::optional<CommandInfo> info = CommandOf(static_cast<int>(number));
  if (!info) return "an unknown command";
  const std::size_t count = 3 + (info->space >= 3 ? 1 : 0) + (info->write ? 1 : 0);
  if (fields.size() != count) return "a field missing or one too many";
  std::size_t next = 2;
  if (info->space >= 3 && !IsDecimal(fields[next++])) return "a module not in \"%u\"";
  if (!IsHex(fields[next++])) return "an address not in \"%x\"";
  if (!info->write) return {};
  if (info->isFloat) return IsFourDecimals(fields[next]) ? "" : "a value not in \"%4.4f\"";
  return IsHex(fields[next]) ? "" : "a value not in \"%x\"";
  return {};
}

}  // namespace

struct Instrument::Parsed {
  int command = 0;
  CommandInfo info{};
  int module = 0;
  std::uint32_t address = 0;
  std::string_view value;
  bool valid = false;     // every field there and a number
  bool knownCommand = false;
};

std::vector<RequestFrame> FrameReader::Feed(std::string_view bytes) {
  std::vector<RequestFrame> frames;
  for (char c : bytes) {
    if (c == '\r') {
      if (!overflow_ && !text_.empty()) frames.push_back({preamble_, text_});
      text_.clear();
      preamble_ = 0;
      overflow_ = false;
    } else if (c == '\xFF' && text_.empty()) {
      ++preamble_;
    } else if (text_.size() < LongestRequest) {
      text_ += c;
    } else {
      overflow_ = true;
    }
  }
  return frames;
}

Instrument::Instrument(unsigned netAddress, std::uint32_t seed)
    : netAddress_(netAddress), random_(seed) {
  StoreFactorySettings();
}

void Instrument::StoreFactorySettings() {
  for (int module = 0; module < 2; ++module)
    for (std::uint32_t k = 0; k < 6; ++k)
      for (const Setting& s : Settings) {
        Cell cell{s.isFloat, IntegerOf(s.factory), static_cast<float>(s.factory)};
        for (std::uint32_t copy = 0; copy < 4; ++copy)
          memory_[Key(4, module, s.stored + s.stride * k + copy * CopyDistance)] = cell;
        memory_[Key(3, module, s.working + s.stride * k)] = cell;
      }
}

std::uint64_t Instrument::Key(int space, int module, std::uint32_t address) {
  if (space <= 2) module = 0;
  return (static_cast<std::uint64_t>(space) << 40) | (static_cast<std::uint64_t>(module) << 32) |
         address;
}

unsigned Instrument::NetAddress() const {
  std::lock_guard lock(mutex_);
  return netAddress_;
}

void Instrument::SetNetAddress(unsigned address) {
  std::lock_guard lock(mutex_);
  netAddress_ = address;
}

Instrument::Cell Instrument::CellAt(int space, int module, std::uint32_t address) const {
  auto found = memory_.find(Key(space, module, address));
  return found == memory_.end() ? Cell{} : found->second;
}

std::int32_t Instrument::Int(int space, int module, std::uint32_t address) const {
  std::lock_guard lock(mutex_);
  Cell c = CellAt(space, module, address);
  return c.isFloat ? IntegerOf(c.real) : c.integer;
}

float Instrument::Float(int space, int module, std::uint32_t address) const {
  std::lock_guard lock(mutex_);
  Cell c = CellAt(space, module, address);
  return c.isFloat ? c.real : static_cast<float>(c.integer);
}

void Instrument::SetInt(int space, int module, std::uint32_t address, std::int32_t value) {
  std::lock_guard lock(mutex_);
  memory_[Key(space, module, address)] = Cell{false, value, static_cast<float>(value)};
}

void Instrument::SetFloat(int space, int module, std::uint32_t address, float value) {
  std::lock_guard lock(mutex_);
  memory_[Key(space, module, address)] = Cell{true, IntegerOf(value), value};
}

bool Instrument::WasWritten(int space, int module, std::uint32_t address) const {
  std::lock_guard lock(mutex_);
  return memory_.count(Key(space, module, address)) != 0;
}

ChannelBench Instrument::Bench(int channel) const {
  std::lock_guard lock(mutex_);
  return bench_[channel % ChannelCount];
}

void Instrument::SetBench(int channel, const ChannelBench& bench) {
  std::lock_guard lock(mutex_);
  StartApproach(channel % ChannelCount);
  bench_[channel % ChannelCount] = bench;
}

void Instrument::Wire(int channel, Wiring wiring, double value) {
  std::lock_guard lock(mutex_);
  StartApproach(channel % ChannelCount);
  bench_[channel % ChannelCount].wiring = wiring;
  bench_[channel % ChannelCount].value = value;
}

void Instrument::SetSettling(const SettlingModel& model) {
  std::lock_guard lock(mutex_);
  settling_ = model;
}

void Instrument::SetTimeSource(std::function<double()> seconds) {
  std::lock_guard lock(mutex_);
  seconds_ = std::move(seconds);
}

double Instrument::Now() const {
  if (seconds_) return seconds_();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Instrument::StartApproach(int channel) {
  // From what the channel reads at this moment, the approach under way included.
  Transition& t = transition_[channel];
  Readings now = SteadyReadings(channel);
  if (t.active && t.started) Approach(channel, now, false);
  t = {};
  t.active = true;
  t.from = now;
}

void Instrument::Approach(int channel, Readings& r, bool newReading) {
  Transition& t = transition_[channel];
  const double now = Now();
  std::optional<double>& last = lastRead_[channel];
  if (newReading && settling_.reconnectAfterSeconds > 0 && last &&
      now - *last >= settling_.reconnectAfterSeconds) {
    t = {};
    t.active = true;   // from nothing connected: all readings zero
  }
  if (newReading) last = now;
  if (!t.active) return;
  if (!t.started) {
    t.started = true;
    t.startSeconds = now;
  }
  if (newReading) ++t.readings;
  const double elapsed = now - t.startSeconds;
  const double left = settling_.tauSeconds > 0 ? std::exp(-elapsed / settling_.tauSeconds) : 0.0;
  const double drift = settling_.driftPerSecond * elapsed;
  const double stray =
      settling_.outlierSize != 0 && t.readings == settling_.outlierAtReading ? settling_.outlierSize : 0.0;
  double* values[] = {&r.U1, &r.U2, &r.U3};
  const double from[] = {t.from.U1, t.from.U2, t.from.U3};
  for (int i = 0; i < 3; ++i) *values[i] += (from[i] - *values[i]) * left + drift + stray;
}

void Instrument::SetErr(int channel, std::int32_t err) {
  std::lock_guard lock(mutex_);
  bench_[channel % ChannelCount].err = err;
}

void Instrument::SetNoise(double sigma) {
  std::lock_guard lock(mutex_);
  noise_ = sigma;
}

Instrument::Readings Instrument::NoiselessReadings(int channel) const {
  std::lock_guard lock(mutex_);
  return const_cast<Instrument*>(this)->ReadingsOf(channel % ChannelCount, false);
}

void Instrument::AddFault(const Fault& fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

void Instrument::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<std::string> Instrument::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void Instrument::ClearCommands() {
  std::lock_guard lock(mutex_);
  commands_.clear();
}

int Instrument::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

double Instrument::WorkingValue(int channel, std::uint32_t at, std::uint32_t stride) const {
  const Cell c = CellAt(3, channel / 6, at + stride * static_cast<std::uint32_t>(channel % 6));
  return c.isFloat ? static_cast<double>(c.real) : static_cast<double>(c.integer);
}

bool Instrument::OnRange20(int channel) const {
  const ChannelBench& b = bench_[channel];
  if (b.range != CurrentRange::BySensorType) return b.range == CurrentRange::Range20mA;
  const int type = IntegerOf(WorkingValue(channel, WorkingDat, 1));
  return type == 18 || type == 19;
}

Instrument::Readings Instrument::SteadyReadings(int channel) {
  const ChannelBench& b = bench_[channel];
  const bool range20 = OnRange20(channel);
  Readings r;
  switch (b.wiring) {
    case Wiring::Nothing:
      break;
    case Wiring::Resistance:
    case Wiring::ShortedLine:
      r.U1 = b.lineDropU1 + b.u1PerOhm * b.value;
      r.U2 = (b.value * b.truth.uref + 2 * b.truth.rref * r.U1) / (b.truth.rref + b.value);
      break;
    case Wiring::Current:
      r.U3 = b.value / (range20 ? b.truth.ki020 : b.truth.ki05);
      break;
    case Wiring::Voltage:
      r.U1 = b.value / b.truth.ku;
      break;
  }
  return r;
}

Instrument::Readings Instrument::ReadingsOf(int channel, bool noisy, bool newReading) {
  const ChannelBench& b = bench_[channel];
  auto working = [&](std::uint32_t at, std::uint32_t stride) { return WorkingValue(channel, at, stride); };
  Readings r = SteadyReadings(channel);
  if (noisy) Approach(channel, r, newReading);
  if (noisy && noise_ > 0) {
    std::normal_distribution<double> gauss(0.0, noise_);
    r.U1 += gauss(random_);
    r.U2 += gauss(random_);
    r.U3 += gauss(random_);
  }
  // The instrument's own view of the input, through the constants it works with.
  switch (b.wiring) {
    case Wiring::Nothing:
      break;
    case Wiring::Resistance:
    case Wiring::ShortedLine: {
      const double denominator = working(WorkingUref, 4) - r.U2;
      if (denominator != 0) r.measured = working(WorkingRref, 4) * (r.U2 - 2 * r.U1) / denominator;
      break;
    }
    case Wiring::Current:
      r.measured = r.U3 * working(OnRange20(channel) ? WorkingKi020 : WorkingKi05, 4);
      break;
    case Wiring::Voltage:
      r.measured = r.U1 * working(WorkingKu, 4);
      break;
  }
  return r;
}

std::optional<Instrument::Cell> Instrument::LiveValue(int module, std::uint32_t address) {
  auto inBlock = [&](std::uint32_t first, std::uint32_t stride, std::uint32_t& k) {
    if (address < first || address >= first + 6 * stride || (address - first) % stride) return false;
    k = (address - first) / stride;
    return true;
  };
  std::uint32_t k = 0;
  if (inBlock(ErrAt, 1, k))
    return Cell{false, bench_[module * 6 + static_cast<int>(k)].err, 0};
  for (std::uint32_t first : {MeasuredAt, U1At, U2At, U3At}) {
    if (!inBlock(first, 4, k)) continue;
    Readings r = ReadingsOf(module * 6 + static_cast<int>(k), true, first == U1At);
    const double value = first == MeasuredAt ? r.measured
                         : first == U1At     ? r.U1
                         : first == U2At     ? r.U2
                                             : r.U3;
    return Cell{true, 0, static_cast<float>(value)};
  }
  return std::nullopt;
}

const Fault* Instrument::FaultFor(int request, int command) {
  for (const Fault& f : faults_) {
    if (request < f.fromRequest) continue;
    if (f.count >= 0 && request >= f.fromRequest + f.count) continue;
    if (f.command != 0 && f.command != command) continue;
    if (f.probability < 1.0 && std::uniform_real_distribution<double>(0, 1)(random_) >= f.probability)
      continue;
    return &f;
  }
  return nullptr;
}

void Instrument::SetLenient(bool lenient) {
  std::lock_guard lock(mutex_);
  lenient_ = lenient;
}

std::vector<std::string> Instrument::Violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

Response Instrument::Answer(std::string_view command) {
  return Answer(RequestFrame{4, std::string(command)});
}

Response Instrument::Answer(const RequestFrame& frame) {
  std::lock_guard lock(mutex_);
  const std::string_view command = frame.text;
  commands_.emplace_back(command);
  const std::string malformed = lenient_ ? std::string() : ShapeFault(frame);
  if (!malformed.empty()) violations_.push_back(malformed + ": " + Printable(frame));
  if (command.empty() || command.front() != ':') return {};
  std::vector<std::string_view> fields = Fields(command.substr(1));
  unsigned address = 0;
  if (fields.empty() || !Whole(fields[0], address) || address != netAddress_) return {};

  const int request = ++requests_;
  if (!malformed.empty()) return Shape("$ERR3;", nullptr);
  Parsed p;
  std::size_t next = 1;
  if (fields.size() > next && Whole(fields[next], p.command)) {
    ++next;
    if (auto info = CommandOf(p.command)) {
      p.info = *info;
      p.knownCommand = true;
      bool ok = true;
      if (p.info.space >= 3) ok = fields.size() > next && Whole(fields[next++], p.module);
      ok = ok && fields.size() > next && Whole(fields[next++], p.address, 16);
      if (ok && p.info.write) {
        ok = fields.size() > next;
        if (ok) p.value = fields[next++];
      }
      // A complete command ends with ';': the split leaves one empty field behind it.
      p.valid = ok && fields.size() == next + 1 && fields[next].empty();
    }
  }
  const Fault* fault = FaultFor(request, p.command);
  if (fault != nullptr && fault->kind == FaultKind::PortVanishes) return Response{{}, true};
  if (fault != nullptr && fault->kind == FaultKind::NoReply) return {};
  if (fault != nullptr && fault->kind == FaultKind::ErrorReply)
    return Shape(FormatText("$ERR%d;", fault->errorCode), nullptr);
  std::optional<Response> done = Execute(p, fault);
  return done ? *done : Response{};
}

std::optional<Response> Instrument::Execute(const Parsed& p, const Fault* fault) {
  if (!p.knownCommand || !p.valid) return Shape("$ERR3;", fault);
  if (p.info.space >= 3 && p.module != 0 && p.module != 1) return Shape("$ERR11;", fault);
  if (p.address > LargestAddress) return Shape("$ERR1;", fault);
  const int space = p.info.space;

  if (p.info.write) {
    Cell cell;
    if (p.info.isFloat) {
      float value = 0;
      if (!WholeFloat(p.value, value)) return Shape("$ERR3;", fault);
      cell = Cell{true, IntegerOf(value), value};
    } else {
      std::uint32_t value = 0;
      if (!Whole(p.value, value, 16)) return Shape("$ERR3;", fault);
      if (value > 255) return Shape("$ERR2;", fault);
      cell = Cell{false, static_cast<std::int32_t>(value), static_cast<float>(value)};
    }
    memory_[Key(space, p.module, p.address)] = cell;
    return Shape("!ok;", fault);
  }

  std::optional<Cell> live = space == 3 ? LiveValue(p.module, p.address) : std::nullopt;
  Cell cell = live ? *live : CellAt(space, p.module, p.address);
  const double offset = fault != nullptr && fault->kind == FaultKind::ReadBackDiffers ? fault->offset : 0;
  if (p.info.isFloat) {
    const float value = (cell.isFloat ? cell.real : static_cast<float>(cell.integer)) +
                        static_cast<float>(offset);
    return Shape(FormatText("!%.7f;", static_cast<double>(value)), fault);
  }
  // Unsigned, so that a differing read-back of the largest value wraps instead of overflowing.
  std::uint32_t value = static_cast<std::uint32_t>(cell.isFloat ? IntegerOf(cell.real) : cell.integer);
  if (offset != 0) value += static_cast<std::uint32_t>(std::max(1, IntegerOf(offset)));
  return Shape(FormatText("!%x;", value), fault);
}

Response Instrument::Shape(std::string reply, const Fault* fault) {
  const FaultKind kind = fault != nullptr ? fault->kind : FaultKind::ReadBackDiffers;
  Response response;
  if (fault == nullptr || kind == FaultKind::ReadBackDiffers) {
    response.pieces.push_back({0, reply + '\r'});
    return response;
  }
  switch (kind) {
    case FaultKind::LateReply:
      response.pieces.push_back({fault->delayMs, reply + '\r'});
      break;
    case FaultKind::Pieces: {
      const std::string whole = reply + '\r';
      const std::size_t step = static_cast<std::size_t>(std::max(1, fault->pieceBytes));
      for (std::size_t at = 0; at < whole.size(); at += step)
        response.pieces.push_back({at == 0 ? 0 : fault->delayMs, whole.substr(at, step)});
      break;
    }
    case FaultKind::Garbage: {
      std::uniform_int_distribution<int> length(8, 40), byte(0, 255);
      std::string junk;
      for (int n = length(random_); n > 0; --n) {
        char c = static_cast<char>(byte(random_));
        if (c == '\r' || c == '!' || c == '$' || c == ';' || c == '\0') c = '#';
        junk += c;
      }
      response.pieces.push_back({0, junk + '\r'});
      break;
    }
    case FaultKind::Overlong: {
      std::string longText;
      while (longText.size() < 300) longText += "0123456789";
      response.pieces.push_back({0, longText.substr(0, 300) + '\r'});
      break;
    }
    case FaultKind::NoCarriageReturn:
      response.pieces.push_back({0, reply});
      break;
    default:
      response.pieces.push_back({0, reply + '\r'});
      break;
  }
  return response;
}

}  // namespace adccal::sim
