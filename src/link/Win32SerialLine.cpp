#include "link/Win32SerialLine.h"
#include "link/SystemSerialLine.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "base/Platform.h"
#include "base/Clock.h"
#include "link/LineSpeeds.h"

namespace adccal {

namespace {

using Steady = std::chrono::steady_clock;

// "COM10" and above open only by their device name; "\\.\" serves every port.
std::wstring DeviceName(const std::string& device) {
  std::wstring name = PathFromUtf8(device).wstring();
  if (name.rfind(L"\\\\.\\", 0) != 0) name = L"\\\\.\\" + name;
  return name;
}

// A COM port another program holds answers "access denied": no access list guards these.
OpenProblem ProblemOfError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT:
    case ERROR_INVALID_NAME: return OpenProblem::NoDevice;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return OpenProblem::Busy;
    default: return OpenProblem::Other;
  }
}

// The system's own words for an error, in its language.
std::string SystemText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string utf8;
  if (length > 0 && text != nullptr) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(std::max(size, 0)));
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr,
                          nullptr);
  }
  if (text != nullptr) ::LocalFree(text);
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' ||
                           utf8.back() == '.'))
    utf8.pop_back();
  return utf8.empty() ? "ошибка " + std::to_string(error) : utf8;
}

// 8N1, binary, no flow control, no special characters, zero bytes kept, and a line error
// never stops the port: as on POSIX, a line left in other settings is worse than none.
// A device with no line settings at all is no serial port.
OpenProblem ConfigureLine(HANDLE port, int baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port, &dcb)) return OpenProblem::NotSerial;
  if (LineSpeedIndex(baud) >= 0) dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  return ::SetCommState(port, &dcb) != 0 ? OpenProblem::None : OpenProblem::Refused;
}

}  // namespace

bool Win32SerialLine::IsOpen() const { return port_.Valid(); }

bool Win32SerialLine::Open(const std::string& device, int baud) {
  Close();
  failure_ = {};
  // No sharing: the system refuses a port another program holds, as the operator expects.
  Win32Handle opened(::CreateFileW(DeviceName(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  if (!opened.Valid()) {
    const DWORD error = ::GetLastError();
    const OpenProblem problem = ProblemOfError(error);
    failure_ = {problem, problem == OpenProblem::Other ? SystemText(error) : std::string()};
    return false;
  }
  const HANDLE port = opened.Get();
  if (const OpenProblem problem = ConfigureLine(port, baud); problem != OpenProblem::None) {
    failure_ = {problem, {}};
    return false;
  }
  // DTR and RTS are raised by the settings already; a port without modem lines (a pty
  // under Wine) refuses these, and there is nothing to raise then.
  ::EscapeCommFunction(port, SETDTR);
  ::EscapeCommFunction(port, SETRTS);
  ::PurgeComm(port, PURGE_RXABORT | PURGE_TXABORT | PURGE_RXCLEAR | PURGE_TXCLEAR);
  DWORD errors = 0;
  ::ClearCommError(port, &errors, nullptr);
  port_ = std::move(opened);
  readWaitMs_ = writeMs_ = -1;
  return true;
}

// A COM port is a name the system's device map knows; a name that is a file (a test's
// stand-in for a device) is there when the file is.
bool SerialDevicePresent(const std::string& device) {
  const std::wstring full = DeviceName(device);
  const std::wstring name = full.substr(4);   // without "\\.\"
  wchar_t target[1024];
  return !name.empty() && (::QueryDosDeviceW(name.c_str(), target, 1024) != 0 ||
                           ::GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES);
}

void Win32SerialLine::Close() { port_.Close(); }

// readWaitMs > 0: a read waits that long in all (a one-byte read thus returns the moment
// its byte comes); 0: a read returns at once with what has come. Write time-outs likewise.
bool Win32SerialLine::SetTimeouts(int readWaitMs, int writeMs) {
  if (readWaitMs == readWaitMs_ && writeMs == writeMs_) return true;
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = readWaitMs > 0 ? 0 : MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(readWaitMs);
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(writeMs);
  if (!::SetCommTimeouts(port_.Get(), &timeouts)) {
    readWaitMs_ = writeMs_ = -1;
    return false;
  }
  readWaitMs_ = readWaitMs;
  writeMs_ = writeMs;
  return true;
}

void Win32SerialLine::Write(const std::uint8_t* data, std::size_t size, int timeoutMs) {
  if (!port_.Valid()) return;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t done = 0;
  while (done < size) {
    const int leftMs = MillisecondsUntil(deadline);
    if (leftMs == 0 || !SetTimeouts(std::max(readWaitMs_, 0), leftMs)) return;
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, MAXDWORD));
    if (!::WriteFile(port_.Get(), data + done, chunk, &written, nullptr) || written == 0) {
      DWORD errors = 0;
      ::ClearCommError(port_.Get(), &errors, nullptr);
      return;
    }
    done += written;
  }
}

void Win32SerialLine::DiscardInput() {
  if (port_.Valid()) ::PurgeComm(port_.Get(), PURGE_RXCLEAR);
}

// The wait for the first byte of each piece is a one-byte read with the wait as its total
// time-out; whatever came with that byte is then taken without waiting. So a read returns
// as soon as the piece with `end` is in, like poll() and read() on POSIX. (A read whose
// interval and multiplier are both MAXDWORD would do the same in one call on Windows, but
// Wine waits out the whole constant there.)
std::size_t Win32SerialLine::Read(std::uint8_t* buffer, std::size_t capacity, const ReadRule& rule) {
  const int quietMs = rule.quietMs;
  const int end = rule.end;
  const auto deadline = Steady::now() + std::chrono::milliseconds(rule.timeoutMs);
  if (!port_.Valid()) {
    std::this_thread::sleep_until(deadline);
    return 0;
  }
  const HANDLE port = port_.Get();
  const int writeMs = std::max(writeMs_, 0);
  std::size_t got = 0;
  while (got < capacity) {
    const int waitMs = got == 0 ? MillisecondsUntil(deadline) : std::min(quietMs, MillisecondsUntil(deadline));
    DWORD first = 0, more = 0;
    bool ok = SetTimeouts(waitMs, writeMs) && ::ReadFile(port, buffer + got, 1, &first, nullptr);
    if (ok && first == 1 && got + 1 < capacity) {
      const DWORD room = static_cast<DWORD>(std::min<std::size_t>(capacity - got - 1, MAXDWORD));
      ok = SetTimeouts(0, writeMs) && ::ReadFile(port, buffer + got + 1, room, &more, nullptr);
    }
    if (!ok) {
      // The port is gone (a USB adapter pulled): nothing more will come, but the read still
      // lasts its time-out rather than spin the caller.
      DWORD errors = 0;
      ::ClearCommError(port, &errors, nullptr);
      std::this_thread::sleep_until(got == 0 ? deadline
                                             : std::min(deadline, Steady::now() +
                                                                      std::chrono::milliseconds(quietMs)));
      break;
    }
    if (first == 0) {
      if (got == 0 && MillisecondsUntil(deadline) > 0) continue;   // woke early: a silent line waits it all
      break;
    }
    const std::size_t n = first + more;
    const bool ended = end >= 0 && std::memchr(buffer + got, end, n) != nullptr;
    got += n;
    if (ended) break;
  }
  return got;
}

}  // namespace adccal
