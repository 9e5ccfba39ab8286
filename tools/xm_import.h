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

#include "module/builder.h"

namespace tune::tool {

// True when the bytes start with the XM id "Extended Module: " (any case).
bool LooksLikeXm(const uint8_t* data, size_t size);

// Converts an XM file. On success fills `out`, appends one line per kind of
// loss to `warnings` and, when given, one line per change of the song's
// structure that keeps FastTracker II's path (a rewritten order list) to
// `rewrites`, and one line per change made so that notes sound as FastTracker
// II plays them (resampled samples, added cuts, the worst pitch error left) to
// `adjustments`. On failure returns false with `error` set to one line
// (without the file name) and leaves `out` unspecified.
bool ConvertXm(const uint8_t* data, size_t size, ModuleDescription& out,
               std::vector<std::string>& warnings, std::string& error,
               std::vector<std::string>* rewrites = nullptr, std::vector<std::string>* adjustments = nullptr);

// ConvertXm, then lays out the module image (sample blocks delta-coded).
bool ConvertXmToImage(const uint8_t* data, size_t size, std::vector<uint8_t>& image,
                      std::vector<std::string>& warnings, std::string& error,
                      std::vector<std::string>* rewrites = nullptr,
                      std::vector<std::string>* adjustments = nullptr);

// Lays out the module image of a converted song (sample blocks as the
// description's flags say); false with `error` set when it cannot.
bool LayOutImage(const ModuleDescription& description, std::vector<uint8_t>& image, std::string& error);

// Auto-vibrato waveform of an XM instrument (0 sine, 1 square, 2 ramp down,
// 3 ramp up) as the engine's waveform table with the same pitch curve.
uint8_t MapXmVibratoType(uint8_t xmType);

// The period range a converted song gets, from the pitch words of its
// samples: every note 1..96 of every sample lies inside, slides stop where
// FastTracker II's linear table stops them, and no period can overflow the
// mixer's 16-bit step.
void XmPeriodRange(const std::vector<int16_t>& samplePitches, int32_t& minPeriod, int32_t& maxPeriod);

}  // namespace tune::tool
