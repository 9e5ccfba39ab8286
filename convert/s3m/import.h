// S3M import: reads an S3M file (Scream Tracker 3) and describes the same
// song as a module image, played as Scream Tracker 3 plays it where the
// engine can express that. What it cannot express is reported as warnings,
// one line per kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/convert.h"

namespace tune::convert {

// Converts an S3M file into `out` (see Conversion); on failure returns false
// with `error` set to one line (without the file name).
bool ConvertS3m(const uint8_t* data, size_t size, Conversion& out, std::string& error);

}  // namespace tune::convert
