/*
 * Implements the simulated instrument behind one mutex: a map from space, module and address to
 * cells seeded with factory settings, and a request path. Answer logs the frame, drops frames not
 * addressed to this instrument and counts the rest. It then parses the frame and picks a fault
 * with FaultFor. Execute serves the command from memory or from live bench readings, and Shape
 * turns the reply into timed pieces. Public methods take mutex_; the private helpers run under it.
 */
#include "sim/Instrument.h"

#include <algorithm>

#include "base/NumberText.h"
#include "sim/InstrumentMap.h"
#include "sim/RequestCheck.h"

namespace adccal::sim {

// knownCommand is set once CommandOf knows the number; module is only parsed for spaces 3 and 4,
// and the address is parsed as hex.
struct Instrument::Parsed {
  int command = 0;
  CommandInfo info{};
  int module = 0;
  std::uint32_t address = 0;
  std::string_view value;
  bool valid = false;     // every field there and a number
  bool knownCommand = false;
};

Instrument::Instrument(unsigned netAddress, std::uint32_t seed)
    : netAddress_(netAddress), random_(seed) {
  StoreFactorySettings();
}

// Each of 2 modules × 6 local channels gets, for each setting, four stored copies in space 4
// (0x200 apart) and one working copy in space 3. Example: the setting with stored 8 and stride 4,
// for k=2 and copy 1, lands at 8+8+0x200 = 0x210.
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

// Space sits in bits 40 and up, module in bits 32–39, address in the low 32 bits; spaces 1 and 2
// force module 0, so both modules share one cell. Example: space 4, module 1, address 0x10 gives
// 0x40100000010.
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
  // An address never written reads as a default Cell: an integer 0.
  return found == memory_.end() ? Cell{} : found->second;
}

std::int32_t Instrument::Int(int space, int module, std::uint32_t address) const {
  std::lock_guard lock(mutex_);
  Cell c = CellAt(space, module, address);
  // A float cell read as an integer goes through IntegerOf: cut toward zero, clamped, NaN as 0.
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
  // Cells seeded by StoreFactorySettings count as written.
  return memory_.count(Key(space, module, address)) != 0;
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





// An address is live when it lies in a block of six entries, stride apart; k is the local channel,
// and module·6+k is the bench index. Example: module 1, address U2At+8 = 302 gives k=2, channel 8.
// Only a read of the U1 block passes newReading. Other addresses give nullopt, and the caller
// falls back to memory.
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

// The first fault whose window covers the request and whose command matches wins. Example:
// fromRequest 5 and count 3 cover requests 5, 6 and 7. A random number is drawn only when the
// probability is below 1; a lost draw falls through to later faults.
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
  // The text is framed with the standard four preamble bytes.
  return Answer(RequestFrame{4, std::string(command)});
}

Response Instrument::Answer(const RequestFrame& frame) {
  std::lock_guard lock(mutex_);
  const std::string_view command = frame.text;
  // Every frame is logged, even one addressed elsewhere or not starting with ':'; such frames get
  // no reply and are not counted.
  commands_.emplace_back(command);
  const std::string malformed = lenient_ ? std::string() : ShapeFault(frame);
  if (!malformed.empty()) violations_.push_back(malformed + ": " + Printable(frame));
  if (command.empty() || command.front() != ':') return {};
  std::vector<std::string_view> fields = Fields(command.substr(1));
  unsigned address = 0;
  if (fields.empty() || !Whole(fields[0], address) || address != netAddress_) return {};

  // Request numbers start at 1 and count malformed frames too, so fault windows see them.
  const int request = ++requests_;
  // A strict-mode shape violation is refused before any fault is looked up.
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
  // When the command number did not parse, p.command stays 0, which matches only faults with
  // command 0.
  const Fault* fault = FaultFor(request, p.command);
  // These three faults return before Execute, so the request changes no memory.
  if (fault != nullptr && fault->kind == FaultKind::PortVanishes) return Response{{}, true};
  if (fault != nullptr && fault->kind == FaultKind::NoReply) return {};
  if (fault != nullptr && fault->kind == FaultKind::ErrorReply)
    return Shape(FormatText("$ERR%d;", fault->errorCode), nullptr);
  std::optional<Response> done = Execute(p, fault);
  return done ? *done : Response{};
}

std::optional<Response> Instrument::Execute(const Parsed& p, const Fault* fault) {
  // Checks run in order: unknown or incomplete gives $ERR3, a module outside 0..1 in spaces 3 and
  // 4 gives $ERR11, and an address above 0x7FF gives $ERR1.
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
      // Integer writes take hex values up to 255. Example: "1FF" is 511, which gives $ERR2.
      if (value > 255) return Shape("$ERR2;", fault);
      cell = Cell{false, static_cast<std::int32_t>(value), static_cast<float>(value)};
    }
    memory_[Key(space, p.module, p.address)] = cell;
    return Shape("!ok;", fault);
  }

  // Space-3 reads give live bench values where the address is live, else the stored cell.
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
  // An integer read-back that differs moves by at least 1. Example: offset 0.4 gives IntegerOf 0,
  // then 1, so a stored 0xFF answers "!100;".
  if (offset != 0) value += static_cast<std::uint32_t>(std::max(1, IntegerOf(offset)));
  return Shape(FormatText("!%x;", value), fault);
}

Response Instrument::Shape(std::string reply, const Fault* fault) {
  const FaultKind kind = fault != nullptr ? fault->kind : FaultKind::ReadBackDiffers;
  Response response;
  // ReadBackDiffers already acted in Execute, so its reply goes out like a normal one: one
  // immediate piece with a CR.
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
      // A pieceBytes below 1 counts as 1 so the loop advances. Example: "!ok;\r" with step 2 gives
      // "!o", "k;", "\r", the last two each delayMs after the one before.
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
        // Bytes that could end or start a reply become '#', so the reader gets a complete line
        // that is no reply.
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
