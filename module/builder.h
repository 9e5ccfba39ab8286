// Writes module images from a readable description. Used by the tools (the
// XM converter, the demonstration song) and by the tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module/image.h"

namespace tune {

struct BuilderEnvelope {
  uint8_t lastPoint = 0;
  uint8_t sustainPoint = 255;
  uint8_t loopStartPoint = 0;
  uint8_t loopEndPoint = 255;
  // (ticks, value) of points 0..11; unused points stay (0, 0).
  std::array<std::array<uint16_t, 2>, kEnvelopePoints> points{};

  // The flat envelope of an instrument without one: lastPoint 0 and the
  // points (1, value), (1, value).
  static BuilderEnvelope Flat(uint16_t value);
};

struct BuilderSample {
  uint32_t loopStart = 0;
  uint32_t endPoint = 0;
  uint8_t typeFlags = 0;  // kSample16Bit, kSampleForwardLoop, kSamplePingPong
  uint8_t defaultVolume = 64;
  uint8_t defaultPanning = 128;
  int16_t pitch = 0;
  uint8_t reserved = 0;
  // Sample table entry; assigned in order of appearance when not given.
  std::optional<uint16_t> sampleNumber;
  // The points as stored, guard point at endPoint included (8-bit samples use
  // -128..127). Written as given: the builder neither pads nor checks them.
  std::vector<int16_t> points;

  // Appends the guard point at endPoint: the loop start for a looping sample,
  // else the last point. Resizes `points` to endPoint + 1.
  void AddGuardPoint();
};

struct BuilderInstrument {
  std::array<uint8_t, kNotesInMap> noteSampleMap{};
  uint16_t fadeoutStep = 0;
  uint8_t vibratoType = 0;
  uint8_t vibratoSweep = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoRate = 0;
  BuilderEnvelope volumeEnvelope = BuilderEnvelope::Flat(64);
  BuilderEnvelope panningEnvelope = BuilderEnvelope::Flat(32);
  std::vector<BuilderSample> samples;
};

struct BuilderEvent {
  uint8_t channel = 0;
  bool hasNote = false;  // note and instrument present
  uint8_t note = 0;
  uint8_t instrument = 0;
  bool hasVolume = false;
  uint8_t volume = 0;
  bool hasEffect = false;
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct BuilderPattern {
  // rows[r] holds the events of row r, in ascending channel order.
  std::vector<std::vector<BuilderEvent>> rows;
};

struct ModuleDescription {
  std::vector<uint8_t> orders{0};  // songLength = orders.size()
  uint32_t restartPosition = 0;
  uint32_t channelCount = 4;
  std::optional<uint32_t> patternCount;      // default: patterns.size()
  std::optional<uint32_t> instrumentCount;   // default: instruments.size()
  uint8_t initialSpeed = 6;
  uint8_t initialTempo = 125;
  uint16_t flags = kFlagNotRead | kFlagDeltaCoded;
  int32_t minPeriod = -18432;
  int32_t maxPeriod = 24576;
  std::array<uint8_t, kMaxChannels> channelPanning = MakeCentrePanning();
  std::vector<BuilderPattern> patterns;
  std::vector<BuilderInstrument> instruments;

  static std::array<uint8_t, kMaxChannels> MakeCentrePanning() {
    std::array<uint8_t, kMaxChannels> p{};
    p.fill(128);
    return p;
  }
};

// Lays out header, instrument records (in order), patterns (in order) and the
// sample area (8-bit block, then 16-bit block, each by sample number), and
// delta-codes the blocks when flags bit 2 is set.
std::vector<uint8_t> BuildModuleImage(const ModuleDescription& description);

// Packs one pattern into its image bytes (rowCount, rows).
std::vector<uint8_t> BuildPatternBytes(const BuilderPattern& pattern);

// Writes a ModuleHeader as the first kHeaderSize bytes of an image.
void WriteModuleHeader(const ModuleHeader& header, uint8_t* image);

}  // namespace tune
