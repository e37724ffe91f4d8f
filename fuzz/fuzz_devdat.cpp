// The dev.dat reader alone: arbitrary contents loaded from memory. Whatever the file holds,
// the speed is one the port can be opened with, the time-out is the file's seconds as
// milliseconds, the keys a load writes back read as written, each warning is given exactly
// when its value calls for it, and every text is one line of well-formed UTF-8.
#include <cstdint>
#include <string>

#include "FuzzChecks.h"
#include "base/IniFile.h"
#include "link/LineSpeeds.h"
#include "link/LinkSettingsFile.h"
#include "support/ScriptedConsole.h"

using adccal::fuzz::Check;
using adccal::fuzz::CheckValueText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  adccal::test::ScriptedConsole console;
  adccal::Session session(console);
  adccal::IniFile ini =
      adccal::IniFile::InMemory(std::string(reinterpret_cast<const char*>(data), size));
  adccal::LoadLinkSettings(session, ini);
  const adccal::LinkSettings& link = session.link;

  Check(adccal::LineSpeedIndex(link.BaudRate) >= 0 || link.BaudRate == 57600);
  Check(ini.ReadInteger("SETTINGS", "NOfReadings", -1) == 2);
  const std::int32_t seconds = ini.ReadInteger("SETTINGS", "TimeOut", 0);
  Check(static_cast<std::uint32_t>(link.TimeOutMs) == static_cast<std::uint32_t>(seconds) * 1000u);
  Check(ini.ReadInteger("COM_SETTINGS", "Number", 0) == link.PortNumber);
  Check(ini.ReadInteger("DEVICE", "NetAdrr", 0) == link.NetAdrr);
  const std::size_t warnings =
      (static_cast<std::uint32_t>(link.PortNumber) > adccal::PortCount ? 1u : 0u) +
      (static_cast<std::uint32_t>(link.TimeOutMs) > 4000 ? 1u : 0u);
  Check(console.dialogs.size() == warnings);
  CheckValueText(link.LogFileName);
  for (const std::string& device : link.PortDevices) {
    Check(!device.empty());
    CheckValueText(device);
  }
  return 0;
}
