#pragma once
// The result of every exchange and of every operation built on exchanges: 0 is success,
// 1..20 each have one operator message. Every code the program passes has its name here.

#include "session/OperatorConsole.h"

namespace adccal {

using LinkResult = int;

inline constexpr LinkResult LinkOk = 0;
inline constexpr LinkResult ReplyTooLong = 1;            // more than 256 bytes, or '!' beyond 64
inline constexpr LinkResult NoReply = 2;                 // nothing complete within the time-out
inline constexpr LinkResult ReplyNotUnderstood = 3;      // malformed reply, or the instrument's $ERR3
inline constexpr LinkResult OperandTooLarge = 4;         // the instrument's $ERR2
inline constexpr LinkResult AddressTooLarge = 5;         // the instrument's $ERR1
inline constexpr LinkResult ReplyChecksumWrong = 6;      // no producer; the message stays
inline constexpr LinkResult InstrumentError = 7;         // any other $ reply
inline constexpr LinkResult AdcModuleAccessFailed = 8;   // no producer; the message stays
inline constexpr LinkResult ModuleNoReply = 9;           // the instrument's $ERR12 and $ERR13
inline constexpr LinkResult NoSuchModule = 10;           // the instrument's $ERR11
inline constexpr LinkResult ModuleChecksumWrong = 11;    // no producer; the message stays
inline constexpr LinkResult ModuleAddressTooLarge = 12;  // the instrument's $ERR14
inline constexpr LinkResult ModuleReplyFailed = 13;      // the instrument's $ERR15
inline constexpr LinkResult FileNotOpened = 14;          // an exchange on a port hot-plug closed
inline constexpr LinkResult ReadBackDiffers = 15;        // a checked write never read back equal
inline constexpr LinkResult StoppedAtRemark = 16;        // the operator stopped a write at a remark
inline constexpr LinkResult StoppedAtError = 17;         // a settings error stopped a write
inline constexpr LinkResult ReplyParseFailed = 18;       // no producer; the message stays
inline constexpr LinkResult ReplyFormatUnexpected = 19;  // no producer; the message stays
inline constexpr LinkResult StoppedByOperator = 20;      // ESC

// The operator sees these as their codes above ("(ERR 4)", "(ERR 5)").
inline constexpr LinkResult ChannelOutOfRange = OperandTooLarge;     // a channel above 11
inline constexpr LinkResult ParamSpaceOutOfRange = AddressTooLarge;  // a space outside 1..4

// The message box of a code 1..20 (caption, text, icon, OK button).
Dialog LinkResultDialog(LinkResult code);

// Raises the window, clears the ESC and Enter latches, and shows the code's message
// (nothing for 0 or a code outside 1..20). Always returns 0.
int ReportLinkResult(OperatorConsole& console, LinkResult code);

}  // namespace adccal
