#pragma once
// A channel's calibration constants between its record and the instrument.

#include <cstdint>
#include <string>

#include "link/LinkResult.h"
#include "session/Session.h"

namespace adccal {

LinkResult ReadCalibration(Session& session, std::uint32_t channel);
LinkResult WriteCalibration(Session& session, std::uint32_t channel);

// The kinds of WriteCalibrationConstant; any other number writes UREF and RREF, as UrefRref.
namespace constant_kind {
inline constexpr int UrefRref = 1;   // UREF, then RREF
inline constexpr int Ku = 2;
inline constexpr int Ki05 = 4;
inline constexpr int Ki020 = 5;
inline constexpr int Lin = 6;        // the line resistance
}  // namespace constant_kind

// While a recorder is set, each constant's working value and first stored copy are read
// before it is written (the as-found), and the write is told to the recorder.
LinkResult WriteCalibrationConstant(Session& session, int kind, std::uint8_t channel);

// "KU", "KI05", "KI020", "RL"; the pair: "UREF/RREF".
const char* ConstantName(int kind);

// The name of the constant the record keeps in `field` ("UREF", …, "RL" for the line).
const char* ConstantNameOf(float ChannelRecord::*field);

// Whether `name` names a constant: "UREF", "RREF", "KI05", "KI020", "KU", "RL".
bool IsConstantName(const std::string& name);
// The named constant as the channel's record holds it; 0 for another name.
float RecordedConstant(const ChannelRecord& record, const std::string& name);
// Puts `value` into the channel's record as the named constant; another name: nothing.
void StoreConstant(ChannelRecord& record, const std::string& name, float value);
// Puts `value` into the channel's record as the named constant and writes it the way
// WriteCalibrationConstant does (four stored copies, then the working address): how a
// journal entry's as-found goes back. `name` must be a constant's name.
LinkResult WriteNamedConstant(Session& session, const std::string& name, std::uint8_t channel, float value);

}  // namespace adccal
