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

void OpenLinkPort(Session& session) {
  // Another speed keeps the byte time-out of the last speed opened.
  LineDefinitionForSpeed(session.link.BaudRate, nullptr, &session.ByteTimeoutMs);
  const int port = session.link.PortNumber;
  if (port < 1 || port > PortCount) return;
  const std::string& device = session.link.PortDevices[static_cast<std::size_t>(port - 1)];
  if (session.line != nullptr && session.line->Open(device, session.link.BaudRate)) return;
  session.console.Ask({"Ошибка", "Невозможно открыть последовательный порт", Buttons::Ok, Icon::Error});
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
