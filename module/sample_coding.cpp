// The delta coding of the sample data: each of the two sample blocks (8-bit
// points, then 16-bit points) may be stored as one running difference.
#include "module/module.h"

namespace tune {

void DecodeSampleBlocks(uint8_t* image, const ModuleHeader& h) {
  uint8_t* p = image + h.sampleDataOffset;
  uint8_t sum8 = 0;
  for (uint32_t i = 0; i < h.data8Points; ++i, ++p) {
    sum8 = static_cast<uint8_t>(sum8 + *p);
    *p = sum8;
  }
  uint16_t sum16 = 0;
  for (uint32_t i = 0; i < h.data16Points; ++i, p += 2) {
    sum16 = static_cast<uint16_t>(sum16 + ReadU16(p));
    WriteU16(p, sum16);
  }
}

}  // namespace tune
