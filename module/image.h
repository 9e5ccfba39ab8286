// The module image: one contiguous, writable, little-endian block holding the
// whole song. Everything here reads (or, for the builder, writes) the image
// through explicit byte accessors; nothing casts packed structs onto it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "module/effects.h"

namespace tune {

// ---- little-endian, unaligned accessors -----------------------------------

inline uint8_t ReadU8(const uint8_t* p) { return p[0]; }
// Reinterprets the byte as two's complement, so 0xFF reads as -1.
inline int8_t ReadI8(const uint8_t* p) { return static_cast<int8_t>(p[0]); }
// Low byte first: bytes 0x34, 0x12 read as 0x1234. Each byte is read alone, so any alignment
// works.
inline uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// The u16 reinterpreted as signed; 0xFFFF reads as -1.
inline int16_t ReadI16(const uint8_t* p) { return static_cast<int16_t>(ReadU16(p)); }
// Each byte is widened before shifting, so the top byte's shift by 24 stays in unsigned
// arithmetic.
inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }

inline void WriteU8(uint8_t* p, uint8_t v) { p[0] = v; }
// Low byte first, the inverse of ReadU16.
inline void WriteU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Low byte first, the inverse of ReadU32.
inline void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// ---- ModuleHeader ---------------------------------------------------------

inline constexpr uint32_t kModuleMagic = 0x005A4B54;  // "TKZ\0" read as u32
// The sampleTable offset plus its entries: 0x750 + 2048 × 4 = 1872 + 8192 = 10064.
inline constexpr size_t kHeaderSize = 10064;
// 32 channels fit the five channel bits of an event mask, kEventChannelMask.
inline constexpr int kMaxChannels = 32;
inline constexpr int kMaxInstruments = 128;
inline constexpr int kMaxPatterns = 256;
inline constexpr int kMaxSamples = 2048;
// A power of two, which lets an order be masked with kMaxOrders - 1.
inline constexpr int kMaxOrders = 256;

namespace header_offset {
inline constexpr size_t magic = 0x00;
inline constexpr size_t songLength = 0x04;
inline constexpr size_t restartPosition = 0x08;
inline constexpr size_t channelCount = 0x0C;
inline constexpr size_t patternCount = 0x10;
inline constexpr size_t instrumentCount = 0x14;
// initialSpeed and initialTempo are single bytes; flags is a u16 at 0x1A, so the next u32 starts
// at 0x1C.
inline constexpr size_t initialSpeed = 0x18;
inline constexpr size_t initialTempo = 0x19;
inline constexpr size_t flags = 0x1A;
inline constexpr size_t sampleDataOffset = 0x1C;
inline constexpr size_t data8Points = 0x20;
inline constexpr size_t data16Points = 0x24;
inline constexpr size_t minPeriod = 0x28;
inline constexpr size_t maxPeriod = 0x2C;
// 32 panning bytes end at 0x50, where the 256-byte order table starts. The u32 tables follow back
// to back: 0x150 + 128 × 4 = 0x350, and 0x350 + 256 × 4 = 0x750.
inline constexpr size_t channelPanning = 0x30;
inline constexpr size_t orderTable = 0x50;
inline constexpr size_t instrumentTable = 0x150;
inline constexpr size_t patternTable = 0x350;
inline constexpr size_t sampleTable = 0x750;
}  // namespace header_offset

inline constexpr uint16_t kFlagNotRead = 0x0001;
inline constexpr uint16_t kFlagKeepChannelPanning = 0x0002;
// When set, the builder delta-codes each sample block as one running stream.
inline constexpr uint16_t kFlagDeltaCoded = 0x0004;

// The header with every field at its width; the three tables hold image
// offsets here (the engine keeps the relocated addresses beside its copy).
struct ModuleHeader {
  uint32_t magic;
  uint32_t songLength;
  uint32_t restartPosition;
  uint32_t channelCount;
  uint32_t patternCount;
  uint32_t instrumentCount;
  uint8_t initialSpeed;
  uint8_t initialTempo;
  uint16_t flags;
  // Image offset of the 8-bit sample block; the 16-bit block follows it.
  uint32_t sampleDataOffset;
  uint32_t data8Points;
  // Counts points, not bytes; the 16-bit block takes 2 × data16Points bytes.
  uint32_t data16Points;
  int32_t minPeriod;
  int32_t maxPeriod;
  uint8_t channelPanning[kMaxChannels];
  // Pattern numbers, one byte each; callers use only the first songLength.
  uint8_t orderTable[kMaxOrders];
  uint32_t instrumentTable[kMaxInstruments];
  uint32_t patternTable[kMaxPatterns];
  // The builder leaves 0 for numbers that no sample uses.
  uint32_t sampleTable[kMaxSamples];
};

// Reads the first kHeaderSize bytes of an image into a ModuleHeader.
void ReadModuleHeader(const uint8_t* image, ModuleHeader& out);

// ---- InstrumentRecord -----------------------------------------------------

inline constexpr size_t kInstrumentBaseSize = 0x100;
// The fields at sample_offset end with reserved at byte 15.
inline constexpr size_t kSampleRecordSize = 16;
// 4 index bytes + 12 points × 4 bytes = 52. The two envelopes fill 0x6A..0xD1: 0x6A + 52 = 0x9E,
// and 0x9E + 52 = 0xD2.
inline constexpr size_t kEnvelopeRecordSize = 52;
inline constexpr int kEnvelopePoints = 12;
inline constexpr int kNotesInMap = 96;

namespace instrument_offset {
inline constexpr size_t sampleCount = 0x00;
// 96 map bytes end at 0x64, where fadeoutStep starts.
inline constexpr size_t noteSampleMap = 0x04;
inline constexpr size_t fadeoutStep = 0x64;
inline constexpr size_t vibratoType = 0x66;
inline constexpr size_t vibratoSweep = 0x67;
inline constexpr size_t vibratoDepth = 0x68;
inline constexpr size_t vibratoRate = 0x69;
inline constexpr size_t volumeEnvelope = 0x6A;
inline constexpr size_t panningEnvelope = 0x9E;
inline constexpr size_t reserved = 0xD2;
// Sample records start right after the fixed part, at kInstrumentBaseSize.
inline constexpr size_t samples = 0x100;
}  // namespace instrument_offset

inline uint32_t InstrumentSampleCount(const uint8_t* inst) {
  return ReadU32(inst + instrument_offset::sampleCount);
}
// note: 1..96
inline uint8_t InstrumentNoteSample(const uint8_t* inst, uint32_t note) {
  // The note is 1-based: note 1 reads map byte 0.
  return inst[instrument_offset::noteSampleMap + note - 1];
}
inline uint16_t InstrumentFadeoutStep(const uint8_t* inst) {
  return ReadU16(inst + instrument_offset::fadeoutStep);
}
inline uint8_t InstrumentVibratoType(const uint8_t* inst) { return inst[instrument_offset::vibratoType]; }
inline uint8_t InstrumentVibratoSweep(const uint8_t* inst) { return inst[instrument_offset::vibratoSweep]; }
inline uint8_t InstrumentVibratoDepth(const uint8_t* inst) { return inst[instrument_offset::vibratoDepth]; }
inline uint8_t InstrumentVibratoRate(const uint8_t* inst) { return inst[instrument_offset::vibratoRate]; }
inline const uint8_t* InstrumentVolumeEnvelope(const uint8_t* inst) {
  return inst + instrument_offset::volumeEnvelope;
}
inline const uint8_t* InstrumentPanningEnvelope(const uint8_t* inst) {
  return inst + instrument_offset::panningEnvelope;
}
inline const uint8_t* InstrumentSampleRecord(const uint8_t* inst, uint32_t index) {
  // Record k sits at 0x100 + 16k; index 2 is at 0x120.
  return inst + instrument_offset::samples + index * kSampleRecordSize;
}
inline size_t InstrumentRecordSize(uint32_t sampleCount) {
  return kInstrumentBaseSize + static_cast<size_t>(sampleCount) * kSampleRecordSize;
}

// ---- EnvelopeRecord and EnvelopePoint ---------------------------------------

inline uint8_t EnvelopeLastPoint(const uint8_t* env) { return env[0]; }
inline uint8_t EnvelopeSustainPoint(const uint8_t* env) { return env[1]; }
inline uint8_t EnvelopeLoopStartPoint(const uint8_t* env) { return env[2]; }
inline uint8_t EnvelopeLoopEndPoint(const uint8_t* env) { return env[3]; }
inline uint16_t EnvelopePointTicks(const uint8_t* env, uint32_t point) {
  // Point i's ticks are at 4 + 4i and its value at 6 + 4i, as WriteEnvelope lays them out.
  return ReadU16(env + 4 + point * 4);
}
inline uint16_t EnvelopePointValue(const uint8_t* env, uint32_t point) {
  return ReadU16(env + 6 + point * 4);
}

// ---- SampleRecord -----------------------------------------------------------

inline constexpr uint8_t kSample16Bit = 0x04;
inline constexpr uint8_t kSampleForwardLoop = 0x08;
inline constexpr uint8_t kSamplePingPong = 0x10;
inline constexpr uint8_t kSampleBackwards = 0x20;

namespace sample_offset {
inline constexpr size_t loopStart = 0;
inline constexpr size_t endPoint = 4;
inline constexpr size_t typeFlags = 8;
inline constexpr size_t defaultVolume = 9;
inline constexpr size_t defaultPanning = 10;
// pitch is a u16 at odd offset 11, and sampleNumber takes bytes 13–14.
inline constexpr size_t pitch = 11;
inline constexpr size_t sampleNumber = 13;
inline constexpr size_t reserved = 15;
}  // namespace sample_offset

// An unpacked copy whose layout differs from the 16 packed bytes, so it moves only through
// ReadSampleRecord and WriteSampleRecord.
struct SampleRecord {
  uint32_t loopStart;
  uint32_t endPoint;
  uint8_t typeFlags;
  uint8_t defaultVolume;
  uint8_t defaultPanning;
  int16_t pitch;
  uint16_t sampleNumber;
  uint8_t reserved;
};

inline SampleRecord ReadSampleRecord(const uint8_t* rec) {
  SampleRecord s;
  s.loopStart = ReadU32(rec + sample_offset::loopStart);
  s.endPoint = ReadU32(rec + sample_offset::endPoint);
  s.typeFlags = rec[sample_offset::typeFlags];
  s.defaultVolume = rec[sample_offset::defaultVolume];
  s.defaultPanning = rec[sample_offset::defaultPanning];
  s.pitch = ReadI16(rec + sample_offset::pitch);
  s.sampleNumber = ReadU16(rec + sample_offset::sampleNumber);
  s.reserved = rec[sample_offset::reserved];
  return s;
}

inline void WriteSampleRecord(const SampleRecord& s, uint8_t* rec) {
  WriteU32(rec + sample_offset::loopStart, s.loopStart);
  WriteU32(rec + sample_offset::endPoint, s.endPoint);
  rec[sample_offset::typeFlags] = s.typeFlags;
  rec[sample_offset::defaultVolume] = s.defaultVolume;
  rec[sample_offset::defaultPanning] = s.defaultPanning;
  // pitch is stored as its two's-complement bits; ReadI16 restores the sign.
  WriteU16(rec + sample_offset::pitch, static_cast<uint16_t>(s.pitch));
  WriteU16(rec + sample_offset::sampleNumber, s.sampleNumber);
  rec[sample_offset::reserved] = s.reserved;
}

// ---- packed pattern events --------------------------------------------------

inline constexpr uint8_t kEventChannelMask = 0x1F;
// The three field bits sit above the five channel bits, so their union is 0xE0.
inline constexpr uint8_t kEventHasNote = 0x20;    // note and instrument follow
inline constexpr uint8_t kEventHasVolume = 0x40;  // volume byte follows
inline constexpr uint8_t kEventHasEffect = 0x80;  // effect and parameter follow

// Number of bytes that follow an event mask.
inline uint32_t EventFieldBytes(uint8_t mask) {
  // Mask 0xE3 gives 2 + 1 + 2 = 5 field bytes; the channel bits add nothing.
  return ((mask & kEventHasNote) ? 2u : 0u) + ((mask & kEventHasVolume) ? 1u : 0u) +
         ((mask & kEventHasEffect) ? 2u : 0u);
}

}  // namespace tune
