#pragma once
// A calibration run over several channels at once, against one reference wired to all of
// them: one prompt, one settle phase and one measurement phase in which every cycle reads
// every channel still in the run. The constants are computed per channel as the one-channel
// run computes them, and held to the same limits; what is stored or written is decided
// afterwards, per channel (see StoreGroupResults).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calibration/RunKinds.h"
#include "link/LinkResult.h"
#include "session/Session.h"

namespace adccal {

using GroupRunKind = RunKind;

// "UREF/RREF", "KI05", "KI020", "KU", "RL".
const char* GroupRunName(GroupRunKind kind);

struct GroupChannelResult {
  int channel = 0;                       // 0-based
  // Dropped from the run: by a failed read (its code), a reading with ERR set (the ERR
  // byte), or Нет at the plausibility question.
  LinkResult dropCode = LinkOk;
  int dropErr = 0;
  bool droppedByOperator = false;
  bool Dropped() const { return dropCode != LinkOk || dropErr != 0 || droppedByOperator; }

  RunRecord record;                      // the channel's share of the run, for the journal
  std::vector<RecordedResult> results;   // each constant, with its limits; empty if dropped
  bool computable = false;               // every constant a finite number
  bool Accepted() const { return !Dropped() && computable && AllWithin(); }
  bool AllWithin() const;
};

struct GroupRunOutcome {
  // 0 when the run measured to its end (some channels may have been dropped), 20 (ESC: nothing
  // stored, each channel's run recorded stopped, no channels returned), or -1 when the operator
  // declined a prompt or no usable channel was left.
  LinkResult code = LinkOk;
  std::vector<GroupChannelResult> channels;
};

// Runs the kind over the channels (0-based, each once). Counts and limits are the profile's
// for the kind; every channel's reference value must be the same (the resistors of the
// reference run excepted: each channel's own are listed in the prompt).
// `references`: one value per part of the kind for the whole group, which then need not agree
// with the channels' records (the records keep theirs); empty: the records' own.
GroupRunOutcome RunGroupCalibration(Session& session, GroupRunKind kind, const std::vector<int>& channels,
                                    const std::vector<float>& references = {});

// Stores the accepted results of the chosen channels in their records and, when `write`,
// writes each channel's constants to the instrument (journaled as any constant write). Every
// chosen channel is stored and its run recorded with its own outcome; a failed write stops no
// other. ESC during a write leaves the channels after it stored but not written. Returns the
// first failed write's code, 20 after ESC, or 0.
// `done`, when given, gets each stored channel (0-based) with its run's outcome and code.
struct GroupChannelStored {
  int channel = 0;
  std::string outcome;   // run_outcome: Written, Stored or WriteFailed
  LinkResult code = LinkOk;
};
LinkResult StoreGroupResults(Session& session, GroupRunKind kind, const std::vector<GroupChannelResult>& chosen,
                             bool write, std::vector<GroupChannelStored>* done = nullptr);

// Tells the recorder of the channels' runs as they ended without being stored (Отмена).
void RecordGroupCancelled(Session& session, const std::vector<GroupChannelResult>& channels);

}  // namespace adccal
