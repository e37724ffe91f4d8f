#include "link/LinkSettingsFile.h"

#include <array>
#include <string>

#include "base/IniFile.h"

namespace adccal {

namespace {

constexpr const char* WarningCaption = "Проверьте параметры установления связи с прибором";
constexpr const char* DefaultSpeedText = "4800,N,8,2";

void CreateLinkSettingsFile(IniFile& ini) {
  IniFile::WriteBatch batch(ini);
  ini.WriteInteger("COM_SETTINGS", "Number", 1);
  ini.WriteString("COM_SETTINGS", "Settings", DefaultSpeedText);
  ini.WriteInteger("DEVICE", "EnableNetAdrr", 1);
  ini.WriteInteger("DEVICE", "NetAdrr", 1);
  ini.WriteInteger("SETTINGS", "NOfReadings", 2);
  ini.WriteInteger("SETTINGS", "TimeOut", 1);
  ini.WriteInteger("LOG", "UseLogFile", 1);
  ini.WriteString("LOG", "LogFileName", "COM.txt");
  batch.Commit();
}

// Only the speed number of the text counts; the last of the pieces found wins.
std::int32_t BaudRateOf(const std::string& settings) {
  std::int32_t rate = 4800;
  for (const char* piece : {"9600", "19200", "38400", "57600"})
    if (settings.find(piece) != std::string::npos) rate = std::stoi(piece);
  return rate;
}

std::int32_t ReadAndKeep(IniFile& ini, const char* section, const char* key, std::int32_t defaultValue) {
  const std::int32_t value = ini.ReadInteger(section, key, defaultValue);
  ini.WriteInteger(section, key, value);
  return value;
}

std::string ReadAndKeep(IniFile& ini, const char* section, const char* key, const char* defaultValue) {
  std::string value = ini.ReadString(section, key, defaultValue);
  ini.WriteString(section, key, value);
  return value;
}

// [PORTS] is ours, for machines whose ports are not /dev/ttyS0..3; never written.
void ReadPortDevices(const IniFile& ini, LinkSettings& link) {
  for (std::size_t i = 0; i < link.PortDevices.size(); ++i) {
    const std::string key = "COM" + std::to_string(i + 1);
    std::string device = ini.ReadString("PORTS", key, "");
    if (!device.empty()) link.PortDevices[i] = std::move(device);
  }
}

void Warn(Session& session, const char* text, Icon icon) {
  session.console.Ask(Dialog{WarningCaption, text, Buttons::Ok, icon});
}

}  // namespace

std::filesystem::path LinkSettingsPath() { return std::filesystem::current_path() / "dev.dat"; }

void LoadLinkSettings(Session& session) {
  LinkSettings& link = session.link;
  IniFile ini(LinkSettingsPath());
  if (!ini.Exists()) CreateLinkSettingsFile(ini);

  // A hand-set number of attempts is used for this run only: the file is set back to 2.
  link.NOfReadings = ini.ReadInteger("SETTINGS", "NOfReadings", 2);
  ini.WriteInteger("SETTINGS", "NOfReadings", 2);

  link.PortNumber = ReadAndKeep(ini, "COM_SETTINGS", "Number", 1);
  link.BaudRate = BaudRateOf(ReadAndKeep(ini, "COM_SETTINGS", "Settings", DefaultSpeedText));
  link.NetAdrr = ReadAndKeep(ini, "DEVICE", "NetAdrr", 1);
  const std::int32_t timeOutSeconds = ReadAndKeep(ini, "SETTINGS", "TimeOut", 1);
  link.TimeOutMs = static_cast<std::int32_t>(static_cast<std::uint32_t>(timeOutSeconds) * 1000u);
  link.UseLogFile = ReadAndKeep(ini, "LOG", "UseLogFile", 1);
  link.LogFileName = ReadAndKeep(ini, "LOG", "LogFileName", "COM.txt");
  ReadPortDevices(ini, link);

  // Compared unsigned, so negative values are warned about as large ones.
  if (static_cast<std::uint32_t>(link.PortNumber) > 4)
    Warn(session, "Слишком большой номер COM порта.", Icon::Warning);
  if (static_cast<std::uint32_t>(link.TimeOutMs) > 4000)
    Warn(session, "Задан большой тайм аут. Работать будет можно, но неудобно.", Icon::Information);
}

void SaveLinkSettings(Session& session) {
  const LinkSettings& link = session.link;
  IniFile ini(LinkSettingsPath());
  ini.WriteInteger("DEVICE", "NetAdrr", link.NetAdrr);
  // Speeds the port list does not offer keep the file's own text.
  switch (link.BaudRate) {
    case 4800:
    case 9600:
    case 19200:
    case 38400:
      ini.WriteString("COM_SETTINGS", "Settings", std::to_string(link.BaudRate) + ",N,8,2");
      break;
    default:
      break;
  }
  ini.WriteInteger("COM_SETTINGS", "Number", link.PortNumber);
}

}  // namespace adccal
