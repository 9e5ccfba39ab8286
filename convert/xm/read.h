// Reading an XM file into the song record, its names included. Every byte is
// bounds-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/song.h"

namespace tune::convert {

// Reads an XM file (its id already checked) into `song`, with the song's,
// instruments' and samples' names (of a file that ends early, those up to
// its end). On failure returns false with `error` set to one line without
// the file name.
bool ReadXmSong(const uint8_t* data, size_t size, TrackerSong& song, ConversionReport& report, std::string& error);

}  // namespace tune::convert
