/*
 * Fills a ModuleHeader from the first kHeaderSize bytes of an image, field by field at the
 * header_offset positions, mirroring WriteModuleHeader. Every table is read in full, whatever
 * songLength or the counts say.
 */
#include "module/image.h"

namespace tune {

void ReadModuleHeader(const uint8_t* image, ModuleHeader& out) {
  namespace o = header_offset;
  out.magic = ReadU32(image + o::magic);
  out.songLength = ReadU32(image + o::songLength);
  out.restartPosition = ReadU32(image + o::restartPosition);
  out.channelCount = ReadU32(image + o::channelCount);
  out.patternCount = ReadU32(image + o::patternCount);
  out.instrumentCount = ReadU32(image + o::instrumentCount);
  out.initialSpeed = image[o::initialSpeed];
  out.initialTempo = image[o::initialTempo];
  out.flags = ReadU16(image + o::flags);
  out.sampleDataOffset = ReadU32(image + o::sampleDataOffset);
  out.data8Points = ReadU32(image + o::data8Points);
  out.data16Points = ReadU32(image + o::data16Points);
  // The period limits are read signed, so the bits of a negative minimum such as -18432 come back
  // negative.
  out.minPeriod = ReadI32(image + o::minPeriod);
  out.maxPeriod = ReadI32(image + o::maxPeriod);
  for (int i = 0; i < kMaxChannels; ++i) out.channelPanning[i] = image[o::channelPanning + i];
  for (int i = 0; i < kMaxOrders; ++i) out.orderTable[i] = image[o::orderTable + i];
  for (int i = 0; i < kMaxInstruments; ++i)
    out.instrumentTable[i] = ReadU32(image + o::instrumentTable + 4 * i);
  for (int i = 0; i < kMaxPatterns; ++i)
    out.patternTable[i] = ReadU32(image + o::patternTable + 4 * i);
  for (int i = 0; i < kMaxSamples; ++i)
    out.sampleTable[i] = ReadU32(image + o::sampleTable + 4 * i);
}

}  // namespace tune
