/*
 * Turns the link settings into an open serial line and back, and words its failures for the
 * operator. OpenLinkPort and PortWatch::Check both go through OpenChosenDevice, which takes the
 * device from ChosenDevice and the per-byte time-out from LineDefinitionForSpeed before asking
 * session.line to open it. PortWatch keeps one device name it waits for, and with session.portLost
 * it carries the hot-plug state between checks; ReopenLinkPort is the close-then-open order the
 * lists use.
 */
#include "link/LinkPort.h"

#include "base/SerialLine.h"
#include "link/LineSpeeds.h"
#include "link/SystemSerialLine.h"

namespace adccal {

// A listed speed fills whichever outputs are non-null, e.g. 9600 gives its definition text and 9
// ms; an unlisted one such as 57600 returns false and leaves both outputs as they were.
bool LineDefinitionForSpeed(int baud, const char** text, int* byteTimeoutMs) {
  const int entry = LineSpeedIndex(baud);
  if (entry < 0) return false;
  const LineSpeed& speed = LineSpeeds[static_cast<std::size_t>(entry)];
  if (text != nullptr) *text = speed.definition;
  if (byteTimeoutMs != nullptr) *byteTimeoutMs = speed.byteTimeoutMs;
  return true;
}

std::string OpenFailureText(const std::string& device, const OpenFailure& failure) {
  std::string text = device;
  // Busy's detail is the list of holders, put in brackets; Other's detail falls through to the end
  // and follows a colon.
  switch (failure.problem) {
    case OpenProblem::None:
      return text;
    case OpenProblem::NoDevice:
      return text + ": нет такого устройства (адаптер не подключён?)";
    case OpenProblem::NoPermission:
      return text + ": нет прав доступа.\nНужно членство в группе dialout "
                    "(sudo usermod -aG dialout $USER), затем войти в систему заново.";
    case OpenProblem::Busy:
      text += ": порт занят другой программой";
      return failure.detail.empty() ? text : text + " (" + failure.detail + ")";
    case OpenProblem::NotSerial:
      return text + ": это не последовательный порт";
    case OpenProblem::Refused:
      return text + ": устройство не принимает настройки линии";
    case OpenProblem::Other:
      break;
  }
  return failure.detail.empty() ? text : text + ": " + failure.detail;
}

const std::string* ChosenDevice(const Session& session) {
  const int port = session.link.PortNumber;
  if (port < 1 || port > PortCount) return nullptr;
  // Port 2 gives PortDevices[1]; the pointer is into session.link, not a copy.
  return &session.link.PortDevices[static_cast<std::size_t>(port - 1)];
}

namespace {

// The open itself, without a word to the operator.
bool OpenChosenDevice(Session& session, const std::string& device) {
  session.portLost = false;   // from now on an open that failed is what the port's state says
  // Another speed keeps the byte time-out of the last speed opened.
  LineDefinitionForSpeed(session.link.BaudRate, nullptr, &session.ByteTimeoutMs);
  return session.line != nullptr && session.line->Open(device, session.link.BaudRate);
}

}  // namespace

void OpenLinkPort(Session& session) {
  const std::string* device = ChosenDevice(session);
  if (device == nullptr) {
    LineDefinitionForSpeed(session.link.BaudRate, nullptr, &session.ByteTimeoutMs);
    return;
  }
  if (OpenChosenDevice(session, *device)) return;
  // With no line there is no failure to read, and an empty OpenFailure makes the text the device
  // name alone.
  const OpenFailure failure = session.line != nullptr ? session.line->LastOpenFailure() : OpenFailure{};
  session.console.Ask({"Ошибка", std::string(OpenPortFailed) + "\n" + OpenFailureText(*device, failure),
                       Buttons::Ok, Icon::Error});
}

void CloseLinkPort(Session& session) {
  if (session.line != nullptr && session.line->IsOpen()) session.line->Close();
}

void ReopenLinkPort(Session& session) {
  CloseLinkPort(session);
  OpenLinkPort(session);
  session.console.RefreshWindow();
}

PortChange PortWatch::Check(Session& session) {
  const std::string* device = ChosenDevice(session);
  if (session.line == nullptr || device == nullptr) {
    awaited_.clear();
    return PortChange::None;
  }
  // The operator chose another port or device meanwhile: that one is no longer awaited.
  if (!awaited_.empty() && awaited_ != *device) awaited_.clear();
  if (session.line->IsOpen()) {
    awaited_.clear();
    // An open port whose device is present is the quiet case; a vanished one is closed and then
    // awaited under its own name.
    if (SerialDevicePresent(*device)) return PortChange::None;
    CloseLinkPort(session);
    session.portLost = true;
    awaited_ = *device;
    return PortChange::Lost;
  }
  if (awaited_.empty()) {
    // A closed port is only awaited after an open failed for want of the device; one refused for
    // permission or as busy is left to the operator.
    if (session.line->LastOpenFailure().problem != OpenProblem::NoDevice) return PortChange::None;
    awaited_ = *device;
  }
  if (!SerialDevicePresent(*device) || !OpenChosenDevice(session, *device)) return PortChange::None;
  awaited_.clear();
  return PortChange::Back;
}

std::string PortChangeText(const Session& session, PortChange change) {
  const std::string* device = ChosenDevice(session);
  if (change == PortChange::None || device == nullptr) return {};
  const std::string port = "COM" + std::to_string(session.link.PortNumber) + ": устройство " + *device;
  return change == PortChange::Lost ? port + " отключено, порт закрыт"
                                    : port + " подключено, порт открыт";
}

}  // namespace adccal
