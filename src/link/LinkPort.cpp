#include "link/LinkPort.h"

#include "base/SerialLine.h"
#include "link/LineSpeeds.h"

namespace adccal {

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

void OpenLinkPort(Session& session) {
  // Another speed keeps the byte time-out of the last speed opened.
  LineDefinitionForSpeed(session.link.BaudRate, nullptr, &session.ByteTimeoutMs);
  const int port = session.link.PortNumber;
  if (port < 1 || port > PortCount) return;
  const std::string& device = session.link.PortDevices[static_cast<std::size_t>(port - 1)];
  if (session.line != nullptr && session.line->Open(device, session.link.BaudRate)) return;
  const OpenFailure failure = session.line != nullptr ? session.line->LastOpenFailure() : OpenFailure{};
  session.console.Ask({"Ошибка", std::string(OpenPortFailed) + "\n" + OpenFailureText(device, failure),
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

}  // namespace adccal
