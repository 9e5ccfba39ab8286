// What the module folder offers: the image records (image.h), the loader that
// makes an image playable, the validator for images from outside, and the
// builder that writes images from a readable description (builder.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/state.h"
#include "module/image.h"

namespace tune {

// Binds the engine to `state`, copies and relocates the header, decodes
// delta-coded sample data in place (once: the image's flag is cleared) and
// builds the waveforms. Returns 0 when loaded, 1 when the magic is wrong.
// The image is trusted: run ValidateModuleImage first on anything from outside.
uint32_t LoadModule(PlayerState& state, uint8_t* image);

// Undoes the delta coding of the 8-bit and the 16-bit sample block in place
// (each block one running sum). Leaves the image's flags as they are.
void DecodeSampleBlocks(uint8_t* image, const ModuleHeader& header);

// Fills state.waveTables: sine, rising ramp, square, falling ramp.
void BuildWaveTables(PlayerState& state);

// The quarter-wave table: 64 x sin(pi k / 128), rounded, k = 0..63.
extern const int8_t kQuarterWave[64];

// Checks every rule that the engine relies on for an image of `size` bytes.
// On failure returns false and, if `problem` is given, one line naming the
// first broken rule.
bool ValidateModuleImage(const uint8_t* image, size_t size, std::string* problem);

}  // namespace tune
