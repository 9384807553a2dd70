#pragma once

#include <cstdint>

#include "printer/job_stream.h"

namespace printer {

// Continuous label stock: its labels start a pitch apart, and the printer feeds the paper in
// whole units of ESC "J" n (1/216 inch on 9 pins, 1/180 on 24). A pitch need not be a whole
// number of units (1 7/16 in is 310.5 of them on 9 pins; 36 mm is 306.14), so each label is fed
// on to where the next one starts, to the nearest unit: the labels never drift off the stock,
// however many are printed.

/// Whether a label whose lines feed `advance` units fits a pitch of `pitchUnits` units.
bool fitsPitch(int advance, double pitchUnits);

/// The paper to feed after label `index` of the stock (from 0), whose own lines feed `advance`
/// units, so that the next label starts at the unit nearest to index + 1 pitches of
/// `pitchUnits`.
int feedAfterLabel(double pitchUnits, int advance, std::uint64_t index);

/// Feeds each label of `job`, whose labels' own lines feed `advance` units, on to the pitch with
/// the printer's own paper feed (ESC "J" n, as often as it takes); its first label is label
/// `firstIndex` of the stock. The feeds of a pitch that is not whole differ from label to label
/// in the label's last byte only (`PrintJob::lastByteOfEachLabel`).
void feedToPitch(PrintJob& job, double pitchUnits, int advance, std::uint64_t firstIndex);

}  // namespace printer
