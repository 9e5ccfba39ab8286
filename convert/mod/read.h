// Reading a MOD file (ProTracker and its relatives, and the 15-sample files
// of the old Soundtrackers) into the song record that XM files fill: one
// instrument per sample, notes from the Amiga periods of the cells, effects
// in their XM numbering (the same as ProTracker's for 0 to F).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/names.h"
#include "convert/song.h"

namespace tune::convert {

// The file layouts a MOD file may have.
enum class ModLayout : uint8_t {
  None,          // not a MOD file
  Samples31,     // a signature at byte 1080 and 31 sample headers
  Soundtracker,  // no signature, 15 sample headers
  IceTracker,    // Ice Tracker, Soundtracker 2.6: a signature at byte 1464, positions of 4 tracks
};

// What the bytes are: a 31-sample file when its signature is one we know; a
// 15-sample file only when every header field and every pattern cell is one
// a Soundtracker writes. Never throws.
ModLayout DetectModLayout(const uint8_t* data, size_t size);

inline bool LooksLikeMod(const uint8_t* data, size_t size) {
  return DetectModLayout(data, size) != ModLayout::None;
}

// Reads a MOD file of the layout DetectModLayout found into `song`, with
// `song.amiga` set and its names (instrument i + 1 holds the name of sample
// i + 1). On failure returns false with `error` set to one line without the
// file name.
bool ReadModSong(const uint8_t* data, size_t size, ModLayout layout, TrackerSong& song, ConversionReport& report,
                 std::string& error);

// The XM note (1..96) of an Amiga period, on ProTracker's table of notes for
// fine tune 0 (C-1 = 856 is note 37, C-2 = 428 note 49); 0 for period 0.
// `exact` tells whether the period is a note of the table.
uint8_t ModPeriodToNote(uint32_t period, bool* exact = nullptr);

// The period of an XM note on that table (0 outside its five octaves).
uint32_t ModNotePeriod(uint8_t note);

// ProTracker's own range of notes: C-1 (period 856) to B-3 (period 113).
constexpr uint8_t kModLowestNote = 37;
constexpr uint8_t kModHighestNote = 72;

}  // namespace tune::convert
