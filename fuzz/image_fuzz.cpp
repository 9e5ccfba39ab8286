// Any bytes as a module image: the validator decides; whatever it accepts is
// loaded and rendered for a few thousand frames, from order 0 and from a
// second order the input chooses.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/play_image.h"
#include "module/module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tune::ValidateModuleImage(data, size, nullptr)) return 0;
  std::vector<uint8_t> image(data, data + size);
  tune::fuzz::PlayAcceptedImage(image, static_cast<uint32_t>(size % 7));
  return 0;
}
