// The packed module image that tunedemo carries in its data.
#pragma once

#include <cstddef>
#include <cstdint>

// In the Windows program the packed image is a section of its own, the last
// in the file, so that `tune program` can put another song in its place.
#if defined(_WIN32)
#define TUNE_SONG_SECTION [[gnu::section(".song")]]
#else
#define TUNE_SONG_SECTION
#endif

namespace tune {
TUNE_SONG_SECTION extern const uint8_t kDemoPackedImage[];
extern const size_t kDemoPackedImageSize;
}  // namespace tune
