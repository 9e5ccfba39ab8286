#include "convert/mod/ice.h"

#include <cstring>

#include "convert/mod/format.h"

namespace tune::convert {

using namespace mod;

const char* IceFormatName(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kIceTracksAt) return nullptr;
  const uint8_t* signature = data + kIceSignatureAt;
  const char* name = nullptr;
  if (std::memcmp(signature, "IT10", kSignatureSize) == 0) {
    name = "an Ice Tracker module";
  } else if (std::memcmp(signature, "MTN\0", kSignatureSize) == 0) {
    name = "a Soundtracker 2.6 module";
  } else {
    return nullptr;
  }
  if (data[kIceSongLengthAt] > kOrderCount) return nullptr;
  const uint8_t tracks = data[kIceTrackCountAt];
  for (size_t i = 0; i < kOrderCount * 4; ++i) {
    if (data[kIceTrackNumbersAt + i] > tracks) return nullptr;
  }
  return name;
}

}  // namespace tune::convert
