// The Ice Tracker and Soundtracker 2.6 layout of a MOD file: 31 samples and
// four channels as in ProTracker's files, but each position of the song
// names four tracks (one a channel) instead of a pattern (convert/mod/format.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tune::convert {

// The name of the format when the bytes are such a file ("an Ice Tracker
// module", "a Soundtracker 2.6 module"): its signature at byte 1464, a song
// length of at most 128 and no track number above the number of tracks.
// nullptr when they are not. Never reads past `size`.
const char* IceFormatName(const uint8_t* data, size_t size);

}  // namespace tune::convert
