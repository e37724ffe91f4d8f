/*
 * Builds the twelve channel records and calibration limits that a new profile starts with.
 * SetStartValues fills a Session with them, and the channel tests change single fields from there.
 * Every value lies inside the limits that CheckChannelSettings enforces, so an untouched record
 * passes with no box.
 */
#pragma once
// The records as a new profile leaves them, for the channel tests.

#include <string>

#include "session/Session.h"

namespace adccal::test {

inline ChannelRecord StartRecord(int channel) {
  ChannelRecord r;
  r.dat = 17;
  r.diap_max = 100;
  r.diap_min = 0;
  r.lin = 0.2f;
  r.wire = 3;
  r.flag = 0;
  r.ns = 1;
  r.shift = 0;
  r.th1 = 50;
  r.th2 = 60;
  r.his1 = 0.02f;
  r.his2 = 0.02f;
  r.search = 2;
  r.use = 1;
  r.point = 1;
  // Gives "Канал 1" to "Канал 12", at most 8 characters, within the 12 that Rule29 allows.
  r.text = "Канал " + std::to_string(channel + 1);
  // Exactly 6 characters, the most the unit may have before Rule30 remarks on it.
  r.unit = "<....>";
  r.select = 1;
  r.uref = 26.32f;
  r.rref = 7491.0f;
  r.ku = 94.44f;
  r.ku10 = 94.44f;
  r.ki05 = 18.43f;
  r.ki020 = 18.43f;
  r.set_ra = 40;
  r.set_rb = 160;
  r.set_ku = 100;
  r.set_ku10 = 10;
  r.set_ki05 = 5;
  r.set_ki020 = 20;
  return r;
}

inline void SetStartValues(Session& session) {
  for (int ch = 0; ch < ChannelCount; ++ch) {
    session.channels[static_cast<std::size_t>(ch)] = StartRecord(ch);
    // LiveValuesRead expects read_u_ns to stay at 4 after a read.
    session.live[static_cast<std::size_t>(ch)].read_u_ns = 4;
  }
  // The start values sit inside these limits: for example rref 7491 lies in 6000–9000 and ku 94.44
  // in 75–115.
  CalibrationSettings& g = session.grad;
  g.rref_min = 6000.0f;
  g.rref_max = 9000.0f;
  g.uref_min = 18.0f;
  g.uref_max = 32.0f;
  g.ku_min = 75.0f;
  g.ku_max = 115.0f;
  g.ki05_min = 14.0f;
  g.ki05_max = 22.0f;
  g.ki020_min = 14.0f;
  g.ki020_max = 22.0f;
}

}  // namespace adccal::test
