#include "link/LinkPort.h"

#include "base/SerialLine.h"

namespace adccal {

namespace {
struct LineDefinition {
  int baud;
  const char* text;
  int byteTimeoutMs;
};
constexpr LineDefinition Definitions[] = {
    {4800, "baud=4800 parity=N data=8 stop=1", 12},
    {9600, "baud=9600 parity=N data=8 stop=1", 9},
    {19200, "baud=19200 parity=N data=8 stop=1", 5},
    {38400, "baud=38400 parity=N data=8 stop=1", 3},
};
}  // namespace

bool LineDefinitionForSpeed(int baud, const char** text, int* byteTimeoutMs) {
  for (const LineDefinition& d : Definitions) {
    if (d.baud != baud) continue;
    if (text != nullptr) *text = d.text;
    if (byteTimeoutMs != nullptr) *byteTimeoutMs = d.byteTimeoutMs;
    return true;
  }
  return false;
}

void OpenLinkPort(Session& session) {
  // Another speed keeps the byte time-out of the last speed opened.
  LineDefinitionForSpeed(session.link.BaudRate, nullptr, &session.ByteTimeoutMs);
  const int port = session.link.PortNumber;
  if (port < 1 || port > 4) return;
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
