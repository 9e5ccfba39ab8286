// What the module folder offers: the image records (image.h), the pitch
// model (pitch.h), the sample coding, the validator for images from outside,
// and the builder that writes images from a readable description (builder.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "module/image.h"
#include "module/pitch.h"

namespace tune {

// Undoes the delta coding of the 8-bit and the 16-bit sample block in place
// (each block one running sum). Leaves the image's flags as they are.
void DecodeSampleBlocks(uint8_t* image, const ModuleHeader& header);

// Checks every rule that the engine relies on for an image of `size` bytes.
// On failure returns false and, if `problem` is given, one line naming the
// first broken rule.
bool ValidateModuleImage(const uint8_t* image, size_t size, std::string* problem);

}  // namespace tune
