#include "link/LinkSettingsFile.h"

#include <array>
#include <string>

#include "base/IniFile.h"
#include "link/LineSpeeds.h"

namespace adccal {

namespace {

constexpr const char* WarningCaption = "Проверьте параметры установления связи с прибором";
// A speed dev.dat may name that the list does not offer; it is used as it is.
constexpr std::int32_t UnlistedSpeed = 57600;

// "<speed>,N,8,2", the settings text of a listed speed.
std::string SettingsText(const LineSpeed& speed) { return std::string(speed.text) + ",N,8,2"; }

std::string DefaultSettingsText() { return SettingsText(LineSpeeds.front()); }

void CreateLinkSettingsFile(IniFile& ini) {
  IniFile::WriteBatch batch(ini);
  ini.WriteInteger("COM_SETTINGS", "Number", 1);
  ini.WriteString("COM_SETTINGS", "Settings", DefaultSettingsText());
  ini.WriteInteger("DEVICE", "EnableNetAdrr", 1);
  ini.WriteInteger("DEVICE", "NetAdrr", 1);
  ini.WriteInteger("SETTINGS", "NOfReadings", 2);
  ini.WriteInteger("SETTINGS", "TimeOut", 1);
  ini.WriteInteger("LOG", "UseLogFile", 1);
  ini.WriteString("LOG", "LogFileName", "COM.txt");
  batch.Commit();
}

bool Names(const std::string& settings, std::int32_t baud) {
  return settings.find(std::to_string(baud)) != std::string::npos;
}

// Only the speed number of the text counts; the last of the pieces found wins, in the order
// of the list and then UnlistedSpeed. A text that names none gives the first speed.
std::int32_t BaudRateOf(const std::string& settings) {
  std::int32_t rate = LineSpeeds.front().baud;
  for (std::size_t i = 1; i < LineSpeeds.size(); ++i)
    if (Names(settings, LineSpeeds[i].baud)) rate = LineSpeeds[i].baud;
  if (Names(settings, UnlistedSpeed)) rate = UnlistedSpeed;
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

constexpr const char* PortsSection = "PORTS";

std::string PortKey(std::size_t index) { return "COM" + std::to_string(index + 1); }

// [PORTS] is ours, for machines whose ports are not /dev/ttyS0..3; only the ports dialog
// writes it (SavePortDevices).
void ReadPortDevices(const IniFile& ini, LinkSettings& link) {
  for (std::size_t i = 0; i < link.PortDevices.size(); ++i) {
    const std::string key = PortKey(i);
    std::string device = ini.ReadString(PortsSection, key, "");
    if (!device.empty()) link.PortDevices[i] = std::move(device);
  }
}

void Warn(Session& session, const char* text, Icon icon) {
  session.console.Ask(Dialog{WarningCaption, text, Buttons::Ok, icon});
}

}  // namespace

std::filesystem::path LinkSettingsPath() { return std::filesystem::current_path() / "dev.dat"; }

void LoadLinkSettings(Session& session) {
  IniFile ini(LinkSettingsPath());
  LoadLinkSettings(session, ini);
}

void LoadLinkSettings(Session& session, IniFile& ini) {
  LinkSettings& link = session.link;
  if (!ini.Exists()) CreateLinkSettingsFile(ini);

  // A hand-set number of attempts is used for this run only: the file is set back to 2.
  link.NOfReadings = ini.ReadInteger("SETTINGS", "NOfReadings", 2);
  ini.WriteInteger("SETTINGS", "NOfReadings", 2);

  link.PortNumber = ReadAndKeep(ini, "COM_SETTINGS", "Number", 1);
  link.BaudRate =
      BaudRateOf(ReadAndKeep(ini, "COM_SETTINGS", "Settings", DefaultSettingsText().c_str()));
  link.NetAdrr = ReadAndKeep(ini, "DEVICE", "NetAdrr", 1);
  const std::int32_t timeOutSeconds = ReadAndKeep(ini, "SETTINGS", "TimeOut", 1);
  link.TimeOutMs = static_cast<std::int32_t>(static_cast<std::uint32_t>(timeOutSeconds) * 1000u);
  link.UseLogFile = ReadAndKeep(ini, "LOG", "UseLogFile", 1);
  link.LogFileName = ReadAndKeep(ini, "LOG", "LogFileName", "COM.txt");
  ReadPortDevices(ini, link);

  // Compared unsigned, so negative values are warned about as large ones.
  if (static_cast<std::uint32_t>(link.PortNumber) > PortCount)
    Warn(session, "Слишком большой номер COM порта.", Icon::Warning);
  if (static_cast<std::uint32_t>(link.TimeOutMs) > 4000)
    Warn(session, "Задан большой тайм аут. Работать будет можно, но неудобно.", Icon::Information);
}

void SaveLinkSettings(Session& session) {
  IniFile ini(LinkSettingsPath());
  SaveLinkSettings(session, ini);
}

void SaveLinkSettings(Session& session, IniFile& ini) {
  const LinkSettings& link = session.link;
  ini.WriteInteger("DEVICE", "NetAdrr", link.NetAdrr);
  // Speeds the port list does not offer keep the file's own text.
  if (const int entry = LineSpeedIndex(link.BaudRate); entry >= 0) {
    const LineSpeed& speed = LineSpeeds[static_cast<std::size_t>(entry)];
    ini.WriteString("COM_SETTINGS", "Settings", SettingsText(speed));
  }
  ini.WriteInteger("COM_SETTINGS", "Number", link.PortNumber);
}

std::string DefaultPortDevice(int port) {
  if (port < 1 || port > PortCount) return {};
  return LinkSettings{}.PortDevices[static_cast<std::size_t>(port - 1)];
}

void SavePortDevices(const std::array<std::string, PortCount>& devices) {
  IniFile ini(LinkSettingsPath());
  IniFile::WriteBatch batch(ini);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const int port = static_cast<int>(i) + 1;
    if (devices[i].empty() || devices[i] == DefaultPortDevice(port))
      ini.DeleteKey(PortsSection, PortKey(i));
    else
      ini.WriteString(PortsSection, PortKey(i), devices[i]);
  }
  batch.Commit();
}

}  // namespace adccal
