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

void WriteModuleHeader(const ModuleHeader& h, uint8_t* image) {
  namespace o = header_offset;
  WriteU32(image + o::magic, h.magic);
  WriteU32(image + o::songLength, h.songLength);
  WriteU32(image + o::restartPosition, h.restartPosition);
  WriteU32(image + o::channelCount, h.channelCount);
  WriteU32(image + o::patternCount, h.patternCount);
  WriteU32(image + o::instrumentCount, h.instrumentCount);
  image[o::initialSpeed] = h.initialSpeed;
  image[o::initialTempo] = h.initialTempo;
  WriteU16(image + o::flags, h.flags);
  WriteU32(image + o::sampleDataOffset, h.sampleDataOffset);
  WriteU32(image + o::data8Points, h.data8Points);
  WriteU32(image + o::data16Points, h.data16Points);
  WriteU32(image + o::minPeriod, static_cast<uint32_t>(h.minPeriod));
  WriteU32(image + o::maxPeriod, static_cast<uint32_t>(h.maxPeriod));
  for (int i = 0; i < kMaxChannels; ++i) image[o::channelPanning + i] = h.channelPanning[i];
  for (int i = 0; i < kMaxOrders; ++i) image[o::orderTable + i] = h.orderTable[i];
  for (int i = 0; i < kMaxInstruments; ++i)
    WriteU32(image + o::instrumentTable + 4 * i, h.instrumentTable[i]);
  for (int i = 0; i < kMaxPatterns; ++i)
    WriteU32(image + o::patternTable + 4 * i, h.patternTable[i]);
  for (int i = 0; i < kMaxSamples; ++i)
    WriteU32(image + o::sampleTable + 4 * i, h.sampleTable[i]);
}

}  // namespace tune
