/*
 * Builds the instrument's parameter commands and runs each as one transaction. Every call checks
 * the space first, then CommandHead joins network address, the space's command number and, for
 * spaces 3 and 4, the ADC module; the address and value follow in hex or fixed-point text. The
 * checked writes repeat write and read-back up to link.NOfReadings times until the value read
 * matches.
 */
#include "link/ParamAccess.h"

#include <cmath>
#include <string>

#include "base/NumberText.h"
#include "link/Transaction.h"

namespace adccal {

namespace {

constexpr std::uint32_t LargestIntWrite = 255;   // the instrument's integer parameters are bytes
constexpr double FloatReadBackTolerance = 0.01;

bool IsSpace(int space) { return space >= 1 && space <= 4; }

// Command numbers by space 1..4.
struct CommandNumbers {
  int writeInt, readInt, writeFloat, readFloat;
};
// Row space-1 holds write int, read int, write float, read float; space 2 reads an integer with
// command 6.
constexpr CommandNumbers Numbers[4] = {{13, 14, 15, 16}, {5, 6, 11, 12}, {17, 18, 25, 26},
                                       {19, 20, 27, 28}};

// ":<address>;<command>;" and, for the module spaces 3 and 4, "<module>;".
std::string CommandHead(const Session& session, int space, int number) {
  const auto netAddress = static_cast<unsigned>(session.link.NetAdrr);
  // NetAdrr 1, space 2, command 6 gives ":1;6;"; space 3 with AdcModule 2 and command 18 gives
  // ":1;18;2;".
  if (space <= 2) return FormatText(":%u;%d;", netAddress, number);
  return FormatText(":%u;%d;%u;", netAddress, number,
                    static_cast<unsigned>(session.state.AdcModule));
}

// Only called after IsSpace, so the index is 0..3.
const CommandNumbers& NumbersOf(int space) { return Numbers[space - 1]; }

}  // namespace

LinkResult WriteParamInt(Session& session, int space, std::uint32_t address, std::int32_t value) {
  if (!IsSpace(space)) return ParamSpaceOutOfRange;
  // The value is cast to unsigned before the limit, so 300 and -1 alike are sent as 255.
  std::uint32_t sent = static_cast<std::uint32_t>(value);
  if (sent > LargestIntWrite) sent = LargestIntWrite;
  const std::string command =
      CommandHead(session, space, NumbersOf(space).writeInt) + FormatText("%x;%x;", address, sent);
  return RunTransaction(session, command, ReplyKind::Write);
}

LinkResult ReadParamInt(Session& session, int space, std::uint32_t address, std::int32_t& value) {
  if (!IsSpace(space)) return ParamSpaceOutOfRange;
  const std::string command =
      CommandHead(session, space, NumbersOf(space).readInt) + FormatText("%x;", address);
  TransactionValue read;
  const LinkResult result = RunTransaction(session, command, ReplyKind::ReadInt, &read);
  // On failure the caller's value is left as it was.
  if (result == LinkOk) value = read.integer;
  return result;
}

LinkResult WriteParamFloat(Session& session, int space, std::uint32_t address, float value) {
  if (!IsSpace(space)) return ParamSpaceOutOfRange;
  const std::string command = CommandHead(session, space, NumbersOf(space).writeFloat) +
                              FormatText("%x;%4.4f;", address, static_cast<double>(value));
  return RunTransaction(session, command, ReplyKind::Write);
}

LinkResult ReadParamFloat(Session& session, int space, std::uint32_t address, float& value) {
  if (!IsSpace(space)) return ParamSpaceOutOfRange;
  const std::string command =
      CommandHead(session, space, NumbersOf(space).readFloat) + FormatText("%x;", address);
  TransactionValue read;
  const LinkResult result = RunTransaction(session, command, ReplyKind::ReadFloat, &read);
  if (result == LinkOk) value = read.real;
  return result;
}

LinkResult WriteParamIntChecked(Session& session, int space, std::uint32_t address,
                                std::int32_t value) {
  // Compared with the caller's value, so a value the write had to limit never matches.
  for (int round = 0;;) {
    if (LinkResult r = WriteParamInt(session, space, address, value); r != LinkOk) return r;
    std::int32_t readBack = 0;
    if (LinkResult r = ReadParamInt(session, space, address, readBack); r != LinkOk) return r;
    if (readBack == value) return LinkOk;
    // Any link error ends the loop at once; with NOfReadings 2 there are at most two write-read
    // rounds, and 0 or less still gives one.
    if (++round >= session.link.NOfReadings) return ReadBackDiffers;
  }
}

LinkResult WriteParamFloatChecked(Session& session, int space, std::uint32_t address,
                                  float value) {
  for (int round = 0;;) {
    if (LinkResult r = WriteParamFloat(session, space, address, value); r != LinkOk) return r;
    float readBack = 0;
    if (LinkResult r = ReadParamFloat(session, space, address, readBack); r != LinkOk) return r;
    const double difference = std::fabs(static_cast<double>(readBack) - static_cast<double>(value));
    // An absolute tolerance: 2.004 read back for 2.0 passes, 2.02 does not, whatever the value's
    // size.
    if (difference <= FloatReadBackTolerance) return LinkOk;
    if (++round >= session.link.NOfReadings) return ReadBackDiffers;
  }
}

}  // namespace adccal
