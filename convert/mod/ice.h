// The Ice Tracker and Soundtracker 2.6 layout of a MOD file: 31 samples and
// four channels as in ProTracker's files, but each position of the song
// names four tracks (one a channel) instead of a pattern (convert/mod/format.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/song.h"

namespace tune::convert {

// The name of the format when the bytes are such a file ("an Ice Tracker
// module", "a Soundtracker 2.6 module"): its signature at byte 1464, a song
// length of at most 128 and no track number above the number of tracks.
// nullptr when they are not. Never reads past `size`.
const char* IceFormatName(const uint8_t* data, size_t size);

// Reads the positions of such a file into `song` (4 channels, set by the
// caller): one pattern a position, built from its four tracks; effects
// the Soundtracker does not have (5 to 9, E other than the filter) are
// dropped and F is always a speed. `samplesAt` becomes where the sample
// data begins. On failure returns false with `error` set to one line.
bool ReadIcePositions(const uint8_t* data, size_t size, TrackerSong& song, ConversionReport& report,
                      std::string& error, uint64_t& samplesAt);

}  // namespace tune::convert
