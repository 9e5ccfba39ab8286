// MOD import: reads a MOD file (ProTracker and its relatives, and the old
// 15-sample Soundtracker files) and describes the same song as a module
// image, played as ProTracker plays it where the engine can express that.
// What it cannot express is reported as warnings, one line per kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/convert.h"
#include "convert/mod/read.h"

namespace tune::convert {

// Converts a MOD file of the layout `layout` (as DetectModLayout tells it)
// into `out` (see Conversion); on failure returns false with `error` set to
// one line (without the file name).
bool ConvertMod(const uint8_t* data, size_t size, ModLayout layout, Conversion& out, std::string& error);

}  // namespace tune::convert
