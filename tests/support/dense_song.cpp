/*
 * Builds a dense 32-channel module description for benchmarks and render checks. Wave fills one
 * looping sample with two sine partials and a guard point, and DenseSong puts one such sample into
 * each of four instruments, shapes the fourth with auto-vibrato, fadeout and volume and panning
 * envelopes, then writes two 64-row patterns, played as orders 0 and 1, where every channel starts
 * a note every eighth row. Each channel also gets a fixed panning.
 */
#include "tests/support/dense_song.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tune::test {

namespace {

// A looping sample of `length` points of a two-partial wave.
BuilderSample Wave(uint32_t length, uint8_t flags, uint32_t loopStart) {
  BuilderSample s;
  s.typeFlags = flags;
  s.loopStart = loopStart;
  s.endPoint = length;
  const bool wide = (flags & kSample16Bit) != 0;
  for (uint32_t i = 0; i < length; ++i) {
    // One period of the first partial spans 64 points, and the third partial repeats within it, so
    // the wave's shape repeats every 64 points.
    const double x = 2 * std::numbers::pi * i / 64.0;
    const double v = 0.7 * std::sin(x) + 0.25 * std::sin(3 * x + 0.5);
    // The sum stays within 0.95 in magnitude, so 16-bit points peak near 30400 and 8-bit points
    // near 119, both inside their ranges.
    s.points.push_back(static_cast<int16_t>(std::lround(v * (wide ? 32000 : 125))));
  }
  s.AddGuardPoint();
  return s;
}

}  // namespace

ModuleDescription DenseSong(bool all16Bit) {
  ModuleDescription d;
  d.channelCount = 32;
  d.initialSpeed = 6;
  d.initialTempo = 125;
  d.orders = {0, 1};

  // With all16Bit set, the two instruments that use this flag turn 16-bit too, so every sample has
  // 16-bit points.
  const uint8_t narrow = all16Bit ? kSample16Bit : 0;
  BuilderInstrument plain;
  plain.samples.push_back(Wave(2048, narrow | kSampleForwardLoop, 1024));
  BuilderInstrument wide;
  wide.samples.push_back(Wave(1536, kSample16Bit | kSampleForwardLoop, 256));
  BuilderInstrument bounce;
  bounce.samples.push_back(Wave(1000, narrow | kSamplePingPong, 300));
  BuilderInstrument shaped;
  shaped.samples.push_back(Wave(1200, kSample16Bit | kSamplePingPong, 200));
  shaped.vibratoType = 0;
  shaped.vibratoSweep = 20;
  shaped.vibratoDepth = 6;
  shaped.vibratoRate = 12;
  shaped.fadeoutStep = 300;
  shaped.volumeEnvelope.lastPoint = 3;
  shaped.volumeEnvelope.sustainPoint = 2;
  shaped.volumeEnvelope.points[0] = {4, 64};
  shaped.volumeEnvelope.points[1] = {8, 40};
  shaped.volumeEnvelope.points[2] = {20, 48};
  shaped.volumeEnvelope.points[3] = {1, 0};
  shaped.panningEnvelope.lastPoint = 2;
  shaped.panningEnvelope.loopStartPoint = 0;
  shaped.panningEnvelope.loopEndPoint = 2;
  shaped.panningEnvelope.points[0] = {16, 16};
  shaped.panningEnvelope.points[1] = {16, 48};
  shaped.panningEnvelope.points[2] = {1, 16};
  d.instruments = {plain, wide, bounce, shaped};

  for (uint32_t p = 0; p < 2; ++p) {
    BuilderPattern pattern;
    pattern.rows.resize(64);
    for (uint8_t c = 0; c < 32; ++c) {
      // The first row is c % 4, so channel 5 plays rows 1, 9, ..., 57. Rows with row % 8 from 0 to
      // 3 hold eight events each, and rows with row % 8 from 4 to 7 stay empty.
      for (uint32_t row = (c % 4); row < 64; row += 8) {
        BuilderEvent e;
        e.channel = c;
        e.hasNote = true;
        // Notes run from 25 to 72. For example, channel 3 on row 3 of pattern 1 gives (15 + 3 + 7)
        // % 48 = 25, so note 50.
        e.note = static_cast<uint8_t>(25 + (c * 5 + row + p * 7) % 48);
        // The row offset also comes from c % 4, so all events on one row use the same instrument,
        // 1 + row % 8.
        e.instrument = static_cast<uint8_t>(1 + c % 4);
        // A third of the channels get vibrato, a third get a volume column of 0x20 plus c % 16,
        // and the rest carry only note and instrument.
        if (c % 3 == 0) {
          e.hasEffect = true;
          e.effect = 4;  // vibrato
          e.param = 0x46;
        } else if (c % 3 == 1) {
          e.hasVolume = true;
          e.volume = static_cast<uint8_t>(0x20 + (c % 16));
        }
        pattern.rows[row].push_back(e);
      }
    }
    // Whatever order the loops produce, each row's events end up in ascending channel order.
    for (auto& row : pattern.rows)
      std::sort(row.begin(), row.end(), [](const BuilderEvent& a, const BuilderEvent& b) { return a.channel < b.channel; });
    d.patterns.push_back(pattern);
  }
  // Spreads the pans across the range: channel 1 gets 67, and channel 4 gets 268 % 256 = 12.
  for (uint32_t c = 0; c < 32; ++c) d.channelPanning[c] = static_cast<uint8_t>((c * 67) % 256);
  return d;
}

}  // namespace tune::test
