#pragma once
// The laboratory's facts on its server that every bench shares: the certificate numbers of
// each year and the register of reference standards and instruments. Every statement binds
// its values; a failure is a LabError.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/RegisterCopy.h"
#include "lab/PgConnection.h"

namespace adccal {

// The next certificate sequence of `year` across the laboratory, never one given before and
// at least `atLeast` (the bench's own next, so a number it gave before joining is not given
// again). Taken at once: a certificate not issued after all leaves a gap, never a double.
int NextCertificateSequence(PgConnection& db, int year, int atLeast);

// The register of standards, retired rows included, by id.
std::vector<LabStandard> LabStandards(PgConnection& db);
// A new standard; with `revises`, a revision of that one, which is retired with it.
std::int64_t AddLabStandard(PgConnection& db, const ReferenceStandard& standard,
                            std::optional<std::int64_t> revises = std::nullopt);
void RetireLabStandard(PgConnection& db, std::int64_t id);

// An instrument as the laboratory knows it: by model and serial number, its owner and interval.
struct LabInstrument {
  std::string model, serial, owner;
  std::optional<int> intervalMonths;
};
std::vector<LabInstrument> LabInstruments(PgConnection& db);
// Puts the instrument's owner and interval in the register (made where it is not there).
void SaveLabInstrument(PgConnection& db, const LabInstrument& instrument);

}  // namespace adccal
