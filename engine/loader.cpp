/*
 * Builds the four modulation waveforms and loads a module image into the bound state. LoadModule
 * clears the engine fields and header, checks the magic, turns the header's table offsets into
 * pointers into the image, decodes delta-coded samples once, then builds the waveforms and leaves
 * playback stopped.
 */
#include <cstring>

#include "engine/engine.h"
#include "module/module.h"

namespace tune {

const int8_t kQuarterWave[64] = {
    0,  2,  3,  5,  6,  8,  9,  11, 12, 14, 16, 17, 19, 20, 22, 23,
    24, 26, 27, 29, 30, 32, 33, 34, 36, 37, 38, 39, 41, 42, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 56, 57, 58, 59,
    59, 60, 60, 61, 61, 62, 62, 62, 63, 63, 63, 64, 64, 64, 64, 64};

void BuildWaveTables(PlayerState& state) {
  int8_t(&w)[4][256] = state.waveTables;
  for (int i = 0; i < 64; ++i) w[0][i] = kQuarterWave[i];
  w[0][64] = 64;
  // Mirrors the quarter wave so the first half peaks at 64 at index 64.
  for (int k = 1; k < 64; ++k) w[0][128 - k] = kQuarterWave[k];
  // The second half is the first half negated.
  for (int i = 0; i < 128; ++i) w[0][128 + i] = static_cast<int8_t>(-w[0][i]);

  for (int i = 0; i < 256; ++i) {
    // Negating i before the arithmetic shift makes w[1] rise: i=1 gives 1, i=128 gives 64, i=129
    // drops to -63.
    const int8_t c = static_cast<int8_t>(static_cast<uint8_t>(-i));
    w[1][i] = static_cast<int8_t>(-(c >> 1));
    w[2][i] = (c & 0x80) ? 64 : -64;
    w[3][i] = static_cast<int8_t>(-w[1][i]);
  }
}

uint32_t LoadModule(PlayerState& state, uint8_t* image) {
  BindEngineState(&state);

  // Every engine variable (the fields before the header) and the header copy
  // with its relocated tables go to zero.
  const size_t cleared = offsetof(PlayerState, channels);
  std::memset(static_cast<void*>(&state), 0, cleared);
  StoreShared(state.masterVolume, uint8_t{64});

  // On a wrong magic, the state stays cleared with master volume 64.
  if (ReadU32(image) != kModuleMagic) return 1;

  ReadModuleHeader(image, state.header);
  for (int i = 0; i < kMaxInstruments; ++i)
    state.instrumentTable[i] = image + state.header.instrumentTable[i];
  for (int i = 0; i < kMaxPatterns; ++i)
    state.patternTable[i] = image + state.header.patternTable[i];
  for (int i = 0; i < kMaxSamples; ++i)
    state.sampleTable[i] = image + state.header.sampleTable[i];

  const uint16_t flags = ReadU16(image + header_offset::flags);
  if (flags & kFlagDeltaCoded) {
    // The flag is cleared first, so a later load of the same image does not decode again.
    WriteU16(image + header_offset::flags, static_cast<uint16_t>(flags & ~kFlagDeltaCoded));
    DecodeSampleBlocks(image, state.header);
  }

  BuildWaveTables(state);
  StoreShared(state.playing, uint8_t{0});
  return 0;
}

}  // namespace tune
