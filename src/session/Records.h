#pragma once
// The plain records that live for the whole run. Numeric fields start at zero and texts
// empty: the profile load at start-up gives them their values.

#include <array>
#include <cstdint>
#include <string>

namespace adccal {

inline constexpr int ChannelCount = 12;
inline constexpr int PortCount = 4;          // COM1..COM4
inline constexpr int SensorTypeCount = 25;   // catalogue entries; 23 of them have names

inline constexpr const char* TitlePrefix = "Градуировка ЗУРМАКС-7Ф1 V1.0.0  ";

struct SessionState {
  std::int32_t StartupBusy = 1;
  std::int32_t SettingsNeverRead = 1;
  std::int32_t CalibrationNeverRead = 1;
  std::int32_t CurrentChannel = 0;   // 0..11
  std::int32_t AdcModule = 0;        // 0 or 1
  std::string ProgressTitle;
  std::string ProgressStep;
};

struct LinkSettings {
  std::int32_t PortNumber = 1;
  std::int32_t BaudRate = 38400;
  std::int32_t NetAdrr = 1;
  std::int32_t NOfReadings = 1;
  std::int32_t TimeOutMs = 1000;
  std::int32_t UseLogFile = 0;
  std::string LogFileName;
  // Device behind "COM1".."COM4"; dev.dat's optional [PORTS] section overrides them.
  // Windows knows the ports by the names the window shows.
#ifdef _WIN32
  std::array<std::string, PortCount> PortDevices = {"COM1", "COM2", "COM3", "COM4"};
#else
  std::array<std::string, PortCount> PortDevices = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
                                                    "/dev/ttyS3"};
#endif
};

struct ChannelRecord {
  std::int32_t dat = 0;
  float diap_max = 0;
  float diap_min = 0;
  float lin = 0;
  std::int32_t wire = 0;
  std::int32_t flag = 0;
  std::int32_t ns = 0;
  float shift = 0;
  std::int32_t th_type1 = 0;
  std::int32_t th_type2 = 0;
  float th1 = 0;
  float th2 = 0;
  float his1 = 0;
  float his2 = 0;
  std::int32_t search = 0;
  std::int32_t use = 0;
  std::int32_t point = 0;
  std::string text;   // UTF-8 in memory, code page 1251 in files
  std::string unit;
  std::int32_t select = 0;
  float uref = 0;
  float rref = 0;
  float ku = 0;
  float ku10 = 0;
  float ki05 = 0;
  float ki020 = 0;
  float set_ra = 0;
  float set_rb = 0;
  float set_ku = 0;
  float set_ku10 = 0;
  float set_ki05 = 0;
  float set_ki020 = 0;
};

struct LiveValues {
  float U1 = 0;
  float U2 = 0;
  float U3 = 0;
  float measured = 0;
  std::uint8_t ERR = 0;
  std::int32_t read_u_ns = 0;
};

struct CalibrationSettings {
  std::int32_t kalib_usr = 0;
  std::int32_t kalib_del = 0;
  float rref_min = 0, rref_max = 0;
  float uref_min = 0, uref_max = 0;
  float ku_min = 0, ku_max = 0;
  float ku10_min = 0, ku10_max = 0;
  float ki05_min = 0, ki05_max = 0;
  float ki020_min = 0, ki020_max = 0;
  std::int32_t usr_ref = 0;
  std::int32_t usr_ku = 0;
  std::int32_t usr_ki = 0;
  std::int32_t del_ref = 0;
  std::int32_t del_ku = 0;
  std::int32_t del_ki = 0;
  std::int32_t wr_grad_immid = 0;
  // 1: a settle phase ends by itself once the signal has settled. Read when the profile has
  // it, never written: a profile without the key runs every settle cycle.
  std::int32_t auto_settle = 0;
};

struct BufferSettings {
  std::int32_t select = 0;
  std::int32_t int1 = 0;
  std::int32_t int2 = 0;
};

struct SensorBounds {
  float max = 0;
  float min = 0;
  float pogr = 0;
};

struct SensorCatalogue {
  std::array<SensorBounds, SensorTypeCount> bounds{};
};

}  // namespace adccal
