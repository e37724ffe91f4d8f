#include "profile/Profile.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <variant>

#include "base/Cp1251.h"
#include "base/IniFile.h"
#include "base/NumberText.h"
#include "profile/SensorCatalogue.h"

namespace adccal {

namespace {

namespace fs = std::filesystem;

// ---- channel sections ------------------------------------------------------------------

using ChannelField = std::variant<std::int32_t ChannelRecord::*, float ChannelRecord::*,
                                  std::string ChannelRecord::*, std::int32_t LiveValues::*>;

struct ChannelKey {
  const char* name;
  ChannelField field;
  const char* created;       // written into a new profile, character for character
  const char* loadDefault;   // stands in for a missing key
};

// In the order a new profile holds them. "%u" in text is the channel number 1..12.
const ChannelKey ChannelKeys[] = {
    {"dat", &ChannelRecord::dat, "17", "17"},
    {"diap_max", &ChannelRecord::diap_max, "100", "100"},
    {"diap_min", &ChannelRecord::diap_min, "0", "0"},
    {"lin", &ChannelRecord::lin, "0.2", "0.2"},
    {"wire", &ChannelRecord::wire, "3", "3"},
    {"flag", &ChannelRecord::flag, "0", "0"},
    {"ns", &ChannelRecord::ns, "1", "0"},
    {"shift", &ChannelRecord::shift, "0", "0"},
    {"th_type1", &ChannelRecord::th_type1, "0", "0"},
    {"th_type2", &ChannelRecord::th_type2, "0", "0"},
    {"th1", &ChannelRecord::th1, "50", "50"},
    {"th2", &ChannelRecord::th2, "60", "60"},
    {"his1", &ChannelRecord::his1, "0.02", "0.02"},
    {"his2", &ChannelRecord::his2, "0.02", "0.02"},
    {"search", &ChannelRecord::search, "2", "2"},
    {"point", &ChannelRecord::point, "1", "1"},
    {"use", &ChannelRecord::use, "1", "0"},
    {"text", &ChannelRecord::text, "Канал %u", "Канал %u"},
    {"unit", &ChannelRecord::unit, "<....>", "<....>"},
    {"select", &ChannelRecord::select, "1", "1"},
    {"uref", &ChannelRecord::uref, "26.32", "26.32"},
    {"rref", &ChannelRecord::rref, "7491.0", "7491.0"},
    {"ku", &ChannelRecord::ku, "94.44", "94.44"},
    {"ku10", &ChannelRecord::ku10, "94.44", "94.44"},
    {"ki05", &ChannelRecord::ki05, "18.43", "18.43"},
    {"ki020", &ChannelRecord::ki020, "18.43", "18.43"},
    {"set_ra", &ChannelRecord::set_ra, "40.0", "40.0"},
    {"set_rb", &ChannelRecord::set_rb, "160.0", "160.0"},
    {"set_ki05", &ChannelRecord::set_ki05, "5.0", "5.0"},
    {"set_ki020", &ChannelRecord::set_ki020, "20.0", "20.0"},
    {"set_ku", &ChannelRecord::set_ku, "100.0", "100.0"},
    {"set_ku10", &ChannelRecord::set_ku10, "10.0", "10.0"},
    {"read_u_ns", &LiveValues::read_u_ns, "4", "1"},
};

// What SaveProfile writes, in its order; the other keys belong to the file.
const char* const SavedChannelKeys[] = {
    "dat",    "diap_max", "diap_min", "lin",    "wire",     "flag",      "shift",  "uref",      "rref",
    "ku",     "ki05",     "ki020",    "set_ra", "set_rb",   "set_ku",    "set_ki05", "set_ki020", "read_u_ns"};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string ChannelSection(int channel) { return "CH" + std::to_string(channel + 1); }

std::string ChannelText(const char* pattern, int channel) {
  const std::string text(pattern);
  const auto at = text.find("%u");
  if (at == std::string::npos) return text;
  return text.substr(0, at) + std::to_string(channel + 1) + text.substr(at + 2);
}

const ChannelKey& FindChannelKey(std::string_view name) {
  for (const auto& key : ChannelKeys)
    if (name == key.name) return key;
  std::abort();   // the tables above disagree
}

// The saved keys' entries, looked up once rather than by name for every key of every save.
const std::array<const ChannelKey*, std::size(SavedChannelKeys)>& SavedChannelEntries() {
  static const auto entries = [] {
    std::array<const ChannelKey*, std::size(SavedChannelKeys)> found{};
    for (std::size_t i = 0; i < found.size(); ++i) found[i] = &FindChannelKey(SavedChannelKeys[i]);
    return found;
  }();
  return entries;
}

// The integer keys' defaults as numbers, made once: a profile load reads 300 of them.
const std::array<std::int32_t, std::size(ChannelKeys)>& IntegerLoadDefaults() {
  static const auto defaults = [] {
    std::array<std::int32_t, std::size(ChannelKeys)> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = std::atoi(ChannelKeys[i].loadDefault);
    return numbers;
  }();
  return defaults;
}

void ReadChannel(const IniFile& ini, int channel, ChannelRecord& record, LiveValues& live) {
  const std::string section = ChannelSection(channel);
  const auto& integerDefaults = IntegerLoadDefaults();
  for (std::size_t i = 0; i < std::size(ChannelKeys); ++i) {
    const ChannelKey& key = ChannelKeys[i];
    std::visit(Overloaded{
                   [&](std::int32_t ChannelRecord::*field) {
                     record.*field = ini.ReadInteger(section, key.name, integerDefaults[i], true);
                   },
                   [&](float ChannelRecord::*field) {
                     ProfileTextToFloat(ini.ReadString(section, key.name, key.loadDefault), record.*field);
                   },
                   [&](std::string ChannelRecord::*field) {
                     record.*field = ini.ReadString(section, key.name, ChannelText(key.loadDefault, channel));
                   },
                   [&](std::int32_t LiveValues::*field) {
                     live.*field = ini.ReadInteger(section, key.name, integerDefaults[i], true);
                   },
               },
               key.field);
  }
}

void WriteChannel(IniFile& ini, int channel, const ChannelRecord& record, const LiveValues& live) {
  const std::string section = ChannelSection(channel);
  for (const ChannelKey* key : SavedChannelEntries()) {
    const char* name = key->name;
    std::visit(Overloaded{
                   [&](std::int32_t ChannelRecord::*field) { ini.WriteInteger(section, name, record.*field); },
                   [&](float ChannelRecord::*field) { ini.WriteString(section, name, FloatToText(record.*field)); },
                   [&](std::string ChannelRecord::*field) { ini.WriteString(section, name, record.*field); },
                   [&](std::int32_t LiveValues::*field) { ini.WriteInteger(section, name, live.*field); },
               },
               key->field);
  }
}

// ---- Grad, BUFER, RELE, Dat_bound, GEN ---------------------------------------------------

struct GradKey {
  const char* name;
  const char* created;
};

const GradKey GradKeys[] = {
    {"kalib_usr", "8"},
    {"kalib_del", "30"},
    {"rref_min", "6000.0"},
    {"rref_max", "9000.0"},
    {"uref_min", "18.0"},
    {"uref_max", "32.0"},
    {"ku_min", "75.0"},
    {"ku_max", "115.0"},
    {"ku10_min", "7.5"},
    {"ku10_max", "11.5"},
    {"ki05_min", "14.0"},
    {"ki05_max", "22.0"},
    {"ki020_min", "14.0"},
    {"ki020_max", "22.0"},
    {"usr_ref", "8"},
    {"usr_ku", "8"},
    {"usr_ki", "8"},
    {"del_ref", "40"},
    {"del_ku", "20"},
    {"del_ki", "20"},
    {"wr_grad_immid", "1"},
};

void ReadGrad(const IniFile& ini, CalibrationSettings& grad) {
  auto integer = [&](const char* key, std::int32_t defaultValue) {
    return ini.ReadInteger("Grad", key, defaultValue, true);
  };
  auto real = [&](const char* key, const char* defaultText, float& field) {
    ProfileTextToFloat(ini.ReadString("Grad", key, defaultText), field);
  };
  // Read twice over, with different defaults; the second reading is the one that counts.
  grad.kalib_usr = integer("kalib_usr", 16);
  grad.kalib_del = integer("kalib_del", 30);
  grad.kalib_usr = integer("kalib_usr", 8);
  grad.kalib_del = integer("kalib_del", 90);
  grad.usr_ref = integer("usr_ref", 8);
  grad.del_ref = integer("del_ref", 90);
  grad.usr_ku = integer("usr_ku", 8);
  grad.del_ku = integer("del_ku", 40);
  grad.usr_ki = integer("usr_ki", 8);
  grad.del_ki = integer("del_ki", 40);
  real("rref_min", "6000.0", grad.rref_min);
  real("rref_max", "9000.0", grad.rref_max);
  real("uref_min", "18.0", grad.uref_min);
  real("uref_max", "32.0", grad.uref_max);
  real("ku_min", "75.0", grad.ku_min);
  real("ku_max", "115.0", grad.ku_max);
  real("ku10_min", "7.5", grad.ku10_min);
  real("ku10_max", "11.5", grad.ku10_max);
  real("ki05_min", "14.0", grad.ki05_min);
  real("ki05_max", "22.0", grad.ki05_max);
  real("ki020_min", "14.0", grad.ki020_min);
  real("ki020_max", "22.0", grad.ki020_max);
  grad.wr_grad_immid = integer("wr_grad_immid", 1);
  grad.auto_settle = integer("auto_settle", 0);
}

void ReadBuffer(const IniFile& ini, BufferSettings& buffer) {
  buffer.select = ini.ReadInteger("BUFER", "select", 1, true);
  buffer.int1 = ini.ReadInteger("BUFER", "int1", 10, true);
  buffer.int2 = ini.ReadInteger("BUFER", "int2", 60, true);
}

std::string BoundSection(int type) { return "Dat_bound" + std::to_string(type); }

void ReadCatalogue(const IniFile& ini, SensorCatalogue& catalogue) {
  for (int type = 0; type < SensorTypeCount; ++type) {
    const std::string section = BoundSection(type);
    const SensorBoundTexts defaults = DefaultSensorBoundTexts(type);
    SensorBounds& bounds = catalogue.bounds[static_cast<std::size_t>(type)];
    ProfileTextToFloat(ini.ReadString(section, "max", defaults.max), bounds.max);
    ProfileTextToFloat(ini.ReadString(section, "min", defaults.min), bounds.min);
    ProfileTextToFloat(ini.ReadString(section, "pogr", defaults.pogr), bounds.pogr);
  }
}

void WriteDefaultProfile(IniFile& ini) {
  for (int channel = 0; channel < ChannelCount; ++channel) {
    const std::string section = ChannelSection(channel);
    for (const auto& key : ChannelKeys) ini.WriteString(section, key.name, ChannelText(key.created, channel));
  }
  ini.WriteInteger("RELE", "select", 1);
  ini.WriteInteger("RELE", "test", 0);
  ini.WriteInteger("RELE", "use", 1);
  ini.WriteInteger("BUFER", "select", 1);
  ini.WriteInteger("BUFER", "int1", 10);
  ini.WriteInteger("BUFER", "int2", 60);
  for (const auto& key : GradKeys) ini.WriteString("Grad", key.name, key.created);
  for (int type = 0; type < SensorTypeCount; ++type) {
    const SensorBoundTexts texts = DefaultSensorBoundTexts(type);
    ini.WriteString(BoundSection(type), "max", texts.max);
    ini.WriteString(BoundSection(type), "min", texts.min);
    ini.WriteString(BoundSection(type), "pogr", texts.pogr);
  }
  ini.WriteInteger("GEN", "Cur_ch", 0);
}

// The Windows "read-only" attribute of the file's home platform is the owner's write
// permission here; saving clears it as the tool always has.
void MakeWritableForOwner(const fs::path& path) {
  std::error_code ignored;
  if (fs::is_regular_file(path, ignored))
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
}

}  // namespace

fs::path RecentProfilePath() { return fs::current_path() / "recent.prf"; }

namespace {

// A hex float ("0x1p4"): "%f" reads one here, but no profile holds one, and a limit typed
// that way is a slip rather than a number.
bool IsHexFloatText(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\n\v\f\r");
  if (start == std::string_view::npos) return false;
  text.remove_prefix(start);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Nearly every number in a profile is a short plain decimal ("94.44", "7491.0", "-5"):
// digits making at most 2^24 over a power of ten of at most 10^10. Both are exact floats,
// so one division rounds the text's value once, to nearest, as the C scanner does, without
// the scanner's locale switch and copy. Anything else (blanks, exponents, more digits, ...)
// says no and goes to the scanner.
bool ScanShortDecimal(std::string_view text, float& value) {
// Only where the scanner is known to round correctly (glibc's), and no wider intermediate
// rounds twice; elsewhere every text goes to the scanner as before.
#if defined(__GLIBC__) && FLT_EVAL_METHOD == 0
  static constexpr float PowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                          1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  constexpr std::uint32_t MaxDigits = 1u << 24;
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++at;
  std::uint32_t digits = 0;
  std::size_t scale = 0;
  bool point = false;
  bool anyDigit = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    anyDigit = true;
    digits = digits * 10 + static_cast<std::uint32_t>(c - '0');
    if (point) ++scale;
    if (digits > MaxDigits || scale >= std::size(PowersOfTen)) return false;
  }
  if (!anyDigit) return false;
  const float magnitude = static_cast<float>(digits) / PowersOfTen[scale];
  value = negative ? -magnitude : magnitude;
  return true;
#else
  (void)text;
  (void)value;
  return false;
#endif
}

}  // namespace

void ProfileTextToFloat(std::string_view text, float& field) {
  // Sixteen characters, as the file's code page counts them (for ASCII text, its bytes).
  std::string converted;
  std::string_view head;
  if (IsAscii(text)) {
    head = text.substr(0, 16);
  } else {
    converted = Cp1251ToUtf8(Utf8ToCp1251(text).substr(0, 16));
    head = converted;
  }
  if (ScanShortDecimal(head, field)) return;
  if (IsHexFloatText(head)) return;
  bool failed = false;
  const float value = TextToFloat(head, &failed);
  // A NaN or infinite limit would switch its check off (every comparison with NaN is false),
  // so only a finite number counts as one.
  if (!failed && std::isfinite(value)) field = value;
}

void LoadProfile(Session& session, const fs::path& path) {
  IniFile ini(path);
  LoadProfile(session, ini);
}

void LoadProfile(Session& session, IniFile& ini) {
  if (!ini.Exists()) {
    // One replace for the whole new file: if it cannot be written, nothing was read yet
    // and the model keeps its values.
    IniFile::WriteBatch batch(ini);
    WriteDefaultProfile(ini);
    batch.Commit();
  }
  for (int channel = 0; channel < ChannelCount; ++channel)
    ReadChannel(ini, channel, session.channels[static_cast<std::size_t>(channel)],
                session.live[static_cast<std::size_t>(channel)]);
  ReadBuffer(ini, session.buffer);
  ReadGrad(ini, session.grad);
  // A 0 in the file switches the offer to write results off for this run only.
  ini.WriteInteger("Grad", "wr_grad_immid", 1);
  ReadCatalogue(ini, session.catalogue);

  // Cur_ch indexes the channel tables: a value outside 0..11 is ignored and the current
  // channel stays what it was.
  const std::int32_t current = ini.ReadInteger("GEN", "Cur_ch", 0, true);
  if (current >= 0 && current < ChannelCount) session.state.CurrentChannel = current;
  ini.WriteInteger("GEN", "Cur_ch", 0);
}

void SaveProfile(Session& session, const fs::path& path) {
  MakeWritableForOwner(path);
  IniFile ini(path);
  SaveProfile(session, ini);
}

void SaveProfile(Session& session, IniFile& ini) {
  // All keys reach the disk in one replace: a refused save leaves the file as it was
  // rather than half updated.
  IniFile::WriteBatch batch(ini);
  for (int channel = 0; channel < ChannelCount; ++channel)
    WriteChannel(ini, channel, session.channels[static_cast<std::size_t>(channel)],
                 session.live[static_cast<std::size_t>(channel)]);
  ini.WriteInteger("Grad", "kalib_usr", session.grad.kalib_usr);
  ini.WriteInteger("Grad", "kalib_del", session.grad.kalib_del);
  ini.WriteInteger("GEN", "Cur_ch", session.state.CurrentChannel);
  batch.Commit();
}

}  // namespace adccal
