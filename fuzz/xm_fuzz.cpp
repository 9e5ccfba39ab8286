// Any bytes as an XM, MOD or S3M file through the converters. An image it lays out must
// pass the validator (tune reports a refused conversion as the converter's
// own one-line problem, never as a broken image), and is then loaded and
// rendered like a module image from outside.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/play_image.h"
#include "module/module.h"
#include "convert/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tune::convert::Conversion conversion;
  std::vector<uint8_t> image;
  std::string error;
  if (!tune::convert::ConvertSong(data, size, conversion, error) ||
      !tune::convert::LayOutImage(conversion.description, image, error)) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  if (!tune::ValidateModuleImage(image.data(), image.size(), nullptr)) __builtin_trap();
  tune::fuzz::PlayAcceptedImage(image, static_cast<uint32_t>(size % 5));
  return 0;
}
