// Readable pattern text for tests.
//
// A row is a list of cells separated by '|', cell i belonging to channel i.
// A cell holds up to four whitespace-separated tokens, any of them optional:
//   note        C-4, C#4 (C-4 is note 49), === (key off, 97), n52 (raw number)
//   instrument  two decimal digits (01..99), or i200 for any number
//   volume      v40 (hex volume-column byte)
//   effect      three characters in XM style: A06, F7D, 481; E-commands as
//               E61 (E6 with digit 1 -> effect 42, parameter 1); or #49:03
//               for a raw effect number and hex parameter
// "." placeholders (., .., ...) are ignored, so "... .. ... A06" reads well.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "module/builder.h"

namespace tune::test {

std::vector<BuilderEvent> ParseRow(std::string_view row);
BuilderPattern ParsePattern(std::initializer_list<std::string_view> rows);
BuilderPattern ParsePattern(const std::vector<std::string_view>& rows);

// A sample of `length` points (guard point added) holding a simple ramp,
// 8-bit unless flags has kSample16Bit.
BuilderSample RampSample(uint32_t length, uint8_t flags = 0, uint32_t loopStart = 0);

// An instrument with one sample that plays every note.
BuilderInstrument SingleSampleInstrument(BuilderSample sample);

// A three-channel song of two rows whose cells use every column of the
// tracker notation: notes, a key-off, instruments, volume-column commands,
// effects (one of them given by number).
ModuleDescription NotationSong();

}  // namespace tune::test
