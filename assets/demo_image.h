// The packed module image that tunedemo carries in its data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tune {
extern const uint8_t kDemoPackedImage[];
extern const size_t kDemoPackedImageSize;
}  // namespace tune
