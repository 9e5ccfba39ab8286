// XM import: reads an Extended Module file (FastTracker II and the trackers
// that write its format, layouts 1.02 to 1.04) and describes the same song as
// a module image for our engine. Every byte of the file is bounds-checked.
//
// What the engine cannot express (an Amiga frequency table, effects it does
// not play, more than 32 channels, ...) is reported as warnings, one line per
// kind with its count; a file that is not XM or is damaged is refused with one
// line naming the problem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"

namespace tune::convert {

// True when the bytes start with the XM id "Extended Module: " (any case).
bool LooksLikeXm(const uint8_t* data, size_t size);

// Converts an XM file into `out` (see Conversion). On failure returns false
// with `error` set to one line (without the file name).
bool ConvertXm(const uint8_t* data, size_t size, Conversion& out, std::string& error);

// Auto-vibrato waveform of an XM instrument (0 sine, 1 square, 2 ramp down,
// 3 ramp up) as the engine's waveform table with the same pitch curve.
uint8_t MapXmVibratoType(uint8_t xmType);

// The period range a converted song gets, from the pitch words of its
// samples: every note 1..96 of every sample lies inside, slides stop where
// FastTracker II's linear table stops them, and no period can overflow the
// mixer's 16-bit step.
void XmPeriodRange(const std::vector<int16_t>& samplePitches, int32_t& minPeriod, int32_t& maxPeriod);

}  // namespace tune::convert
