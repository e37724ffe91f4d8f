// The profile reader alone: arbitrary contents loaded from memory into a session. Whatever
// the file holds, the current channel indexes the tables, every limit and coefficient is a
// finite number, every text is one line of well-formed UTF-8 within the reader's length, and
// the two keys a load sets back read as it set them.
#include <cstdint>
#include <string>

#include "FuzzChecks.h"
#include "base/IniFile.h"
#include "profile/Profile.h"
#include "support/ScriptedConsole.h"

using adccal::fuzz::Check;
using adccal::fuzz::CheckFinite;
using adccal::fuzz::CheckValueText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  adccal::test::ScriptedConsole console;
  adccal::Session session(console);
  adccal::IniFile ini =
      adccal::IniFile::InMemory(std::string(reinterpret_cast<const char*>(data), size));
  adccal::LoadProfile(session, ini);   // in memory: nothing can refuse a write

  Check(session.state.CurrentChannel >= 0 && session.state.CurrentChannel < adccal::ChannelCount);
  for (const adccal::ChannelRecord& c : session.channels) {
    for (float v : {c.diap_max, c.diap_min, c.lin, c.shift, c.th1, c.th2, c.his1, c.his2, c.uref,
                    c.rref, c.ku, c.ku10, c.ki05, c.ki020, c.set_ra, c.set_rb, c.set_ku,
                    c.set_ku10, c.set_ki05, c.set_ki020})
      CheckFinite(v);
    CheckValueText(c.text);
    CheckValueText(c.unit);
  }
  const adccal::CalibrationSettings& g = session.grad;
  for (float v : {g.rref_min, g.rref_max, g.uref_min, g.uref_max, g.ku_min, g.ku_max, g.ku10_min,
                  g.ku10_max, g.ki05_min, g.ki05_max, g.ki020_min, g.ki020_max})
    CheckFinite(v);
  for (const adccal::SensorBounds& b : session.catalogue.bounds) {
    CheckFinite(b.max);
    CheckFinite(b.min);
    CheckFinite(b.pogr);
  }
  Check(ini.ReadInteger("Grad", "wr_grad_immid", -1) == 1);
  Check(ini.ReadInteger("GEN", "Cur_ch", -1) == 0);
  return 0;
}
