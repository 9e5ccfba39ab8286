// Inputs for the packer's tests and its benchmark: module images with
// synthesised instruments and songs, XM-like data, text, noise. All are
// deterministic for a given seed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "module/builder.h"

namespace tune::test {

// A small deterministic generator (xorshift64*).
class Random {
 public:
  // The seed is spread by a multiply and offset so that small neighbouring seeds such as 1, 2 and
  // 3 start far apart; the same seed always yields the same sequence.
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    // The xorshift steps scramble the 64-bit state; the result is the high half of the multiplied
    // state, so each call advances the state once and returns 32 bits.
    return static_cast<uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
  }
  // Plain modulo, so n must be nonzero and values are slightly uneven when n does not divide 2^32;
  // the tests only need determinism.
  uint32_t Below(uint32_t n) { return Next() % n; }
  // Divides by 2^32, so the result lies in [0, 1) and never reaches 1.
  double Unit() { return Next() / 4294967296.0; }

 private:
  uint64_t state_;
};

inline std::vector<uint8_t> NoiseBytes(size_t size, uint64_t seed) {
  Random r(seed);
  std::vector<uint8_t> out(size);
  // Keeps the low 8 bits of each draw, one draw per byte, so the same seed and size give the same
  // bytes.
  for (auto& b : out) b = static_cast<uint8_t>(r.Next());
  return out;
}

// English-like text: words from a small vocabulary in sentences.
inline std::vector<uint8_t> TextBytes(size_t size, uint64_t seed) {
  static const char* const kWords[] = {
      "the", "player", "engine", "module", "sample", "pattern", "row", "tick", "channel", "volume",
      "envelope", "and", "of", "to", "a", "in", "is", "it", "with", "each", "note", "instrument",
      "period", "mixer", "buffer", "stream", "when", "that", "for", "on", "its", "from", "plays",
      "sound", "loop", "point", "table", "order", "speed", "tempo", "panning", "vibrato"};
  Random r(seed);
  std::string s;
  bool capital = true;
  while (s.size() < size) {
    std::string w = kWords[r.Below(sizeof kWords / sizeof kWords[0])];
    // Subtracting 32 turns a lowercase ASCII letter into its capital; every word in the table
    // starts with one.
    if (capital) w[0] = static_cast<char>(w[0] - 32);
    capital = false;
    s += w;
    // Of 16 outcomes, one each ends a sentence, adds a comma or ends a line, and the other 13 just
    // add a space.
    const uint32_t p = r.Below(16);
    if (p == 0) {
      s += ". ";
      capital = true;
    } else if (p == 1) {
      s += ", ";
    } else if (p == 2) {
      s += ".\n";
      capital = true;
    } else {
      s += ' ';
    }
  }
  // Cuts the last word off at exactly size bytes; a size of 0 returns an empty vector.
  s.resize(size);
  return {s.begin(), s.end()};
}

// ---- synthesised samples ---------------------------------------------------

inline int16_t Clamp8(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -128l, 127l)); }
// Rounds to nearest, then clamps, so out-of-range values saturate at the 16-bit limits instead of
// wrapping, as Clamp8 does for 8 bits.
inline int16_t Clamp16(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768l, 32767l)); }

// A looped single cycle of a tone with a few harmonics.
inline BuilderSample ToneSample(uint32_t cycle, bool sixteenBit, uint64_t seed) {
  Random r(seed);
  // The harmonic weights lie in [0, 0.5) and [0, 0.3); dividing by 1 + h2 + h3 keeps the summed
  // waveform within [-1, 1] before scaling.
  const double h2 = r.Unit() * 0.5;
  const double h3 = r.Unit() * 0.3;
  BuilderSample s;
  s.endPoint = cycle;
  s.typeFlags = static_cast<uint8_t>(kSampleForwardLoop | (sixteenBit ? kSample16Bit : 0));
  s.defaultVolume = static_cast<uint8_t>(32 + r.Below(33));
  // Steps of 256 from -1536 to 4352; for example a draw of 6 gives 0.
  s.pitch = static_cast<int16_t>(static_cast<int>(r.Below(24)) * 256 - 1536);
  for (uint32_t i = 0; i < cycle; ++i) {
    const double x = 2 * std::numbers::pi * i / cycle;
    const double v = (std::sin(x) + h2 * std::sin(2 * x) + h3 * std::sin(3 * x)) / (1 + h2 + h3);
    s.points.push_back(sixteenBit ? Clamp16(v * 30000) : Clamp8(v * 120));
  }
  s.AddGuardPoint();
  return s;
}

// A one-shot drum: a falling sine sweep and decaying noise.
inline BuilderSample DrumSample(uint32_t length, double noise, uint64_t seed) {
  Random r(seed);
  BuilderSample s;
  s.endPoint = length;
  s.pitch = static_cast<int16_t>(-static_cast<int>(r.Below(200)));
  double phase = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / length;
    const double decay = std::exp(-5 * t);
    // The phase step falls from 0.3 at the start to 0.06 at the end, which makes the pitch sweep
    // downward.
    phase += 0.3 * (1 - 0.8 * t);
    // noise picks the mix: 0.1 is mostly sine, 0.7 mostly noise; the decay then takes the level
    // from 1 down to about 0.007 by the last point.
    const double v = (1 - noise) * std::sin(phase) + noise * (r.Unit() * 2 - 1);
    s.points.push_back(Clamp8(v * decay * 125));
  }
  s.AddGuardPoint();
  return s;
}

// A longer sampled sound: a plucked string (a delay line with averaging),
// the kind of recorded waveform a real module carries.
inline BuilderSample PluckSample(uint32_t length, uint32_t period, bool sixteenBit, uint64_t seed) {
  Random r(seed);
  std::vector<double> line(period);
  // The delay line starts as noise; its length is the period of the tone that emerges.
  for (double& v : line) v = r.Unit() * 2 - 1;
  BuilderSample s;
  s.endPoint = length;
  s.loopStart = length / 2;
  s.typeFlags = static_cast<uint8_t>(kSampleForwardLoop | (sixteenBit ? kSample16Bit : 0));
  double previous = 0;
  for (uint32_t i = 0; i < length; ++i) {
    double& v = line[i % period];
    const double out = v;
    // Each slot is replaced by the damped average of itself and the previous output, so the next
    // pass over the line is smoother and quieter; with period 40 the same slot recurs every 40
    // points.
    v = 0.996 * 0.5 * (v + previous);
    previous = out;
    s.points.push_back(sixteenBit ? Clamp16(out * 28000) : Clamp8(out * 110));
  }
  s.AddGuardPoint();
  return s;
}

// ---- synthesised songs ------------------------------------------------------

struct SongShape {
  uint32_t channels = 6;
  uint32_t patterns = 2;
  uint32_t orders = 2;
  std::vector<uint32_t> tones{84};     // looped single cycles: points each
  bool sixteenBitTone = true;          // the first tone in 16 bits
  std::vector<uint32_t> drums{522, 535};  // one-shot drums: points each
  std::vector<uint32_t> plucks{660};   // longer sampled sounds, looped: points each
  // Rows that are multiples of 4 get an event regardless; on other rows a channel plays with
  // chance density/16.
  uint32_t density = 12;               // of 16: how often a channel has an event
};

// A song in the manner of a small tracker tune: channels with roles (bass,
// drums, melody, chords with arpeggio, an echo of the melody), notes from a
// scale, the volume column and effects, and patterns that vary each other.
inline ModuleDescription SynthSong(const SongShape& shape, uint64_t seed) {
  Random r(seed);
  ModuleDescription d;
  d.channelCount = shape.channels;
  d.initialSpeed = 6;
  d.orders.clear();
  // Orders cycle through the patterns, so patterns must be at least 1; with 24 orders and 16
  // patterns, orders 16 to 23 repeat patterns 0 to 7.
  for (uint32_t i = 0; i < shape.orders; ++i) d.orders.push_back(static_cast<uint8_t>(i % shape.patterns));

  auto instrument = [&](BuilderSample s) {
    BuilderInstrument inst;
    // Half the instruments get the largest fadeout step, the others one from 256 to 2303.
    inst.fadeoutStep = static_cast<uint16_t>(r.Below(2) ? 65535 : 256 + r.Below(2048));
    if (r.Below(2)) {
      inst.volumeEnvelope.lastPoint = 3;
      inst.volumeEnvelope.sustainPoint = 1;
      inst.volumeEnvelope.points[0] = {0, 64};
      // The envelope ticks come from disjoint ranges (0, 4 to 11, 20 to 39, 60 to 119), so they
      // always increase.
      inst.volumeEnvelope.points[1] = {static_cast<uint16_t>(4 + r.Below(8)), 48};
      inst.volumeEnvelope.points[2] = {static_cast<uint16_t>(20 + r.Below(20)), 32};
      inst.volumeEnvelope.points[3] = {static_cast<uint16_t>(60 + r.Below(60)), 0};
    }
    inst.samples.push_back(std::move(s));
    d.instruments.push_back(std::move(inst));
  };
  // Instruments are appended as tones, then drums, then plucks; instrument numbers are 1-based, so
  // drums start at tones + 1 and plucks at tones + drums + 1.
  for (size_t i = 0; i < shape.tones.size(); ++i) {
    instrument(ToneSample(shape.tones[i], shape.sixteenBitTone && i == 0, r.Next()));
  }
  for (size_t i = 0; i < shape.drums.size(); ++i) {
    instrument(DrumSample(shape.drums[i], i % 2 ? 0.7 : 0.1, r.Next()));
  }
  for (size_t i = 0; i < shape.plucks.size(); ++i) {
    instrument(PluckSample(shape.plucks[i], 40 + r.Below(80), i % 3 == 2, r.Next()));
  }
  const auto tones = static_cast<uint32_t>(shape.tones.size());
  const auto drums = static_cast<uint32_t>(shape.drums.size());
  const auto plucks = static_cast<uint32_t>(shape.plucks.size());
  auto pick = [&](uint32_t first, uint32_t count) {
    // Gives a 1-based instrument number inside one group, falling back to instrument 1 when the
    // group is empty.
    return static_cast<uint8_t>(count == 0 ? 1 : 1 + first + r.Below(count));
  };

  static const int kScale[] = {0, 2, 3, 5, 7, 8, 10, 12};
  std::vector<int> bass(16), melody(64);
  for (int& n : bass) n = 25 + kScale[r.Below(8)];
  // A value of 0 marks a rest, chosen for about a quarter of the steps; the melody and echo
  // channels skip their event there.
  for (int& n : melody) n = r.Below(4) == 0 ? 0 : 49 + kScale[r.Below(8)];
  for (uint32_t p = 0; p < shape.patterns; ++p) {
    BuilderPattern pattern;
    pattern.rows.resize(64);
    if (p % 2 == 1) {  // every other pattern varies the melody
      for (int& n : melody) {
        // melody is shared across patterns, so each odd pattern's changes carry into every later
        // pattern.
        if (r.Below(3) == 0) n = r.Below(4) == 0 ? 0 : 49 + kScale[r.Below(8)];
      }
    }
    for (uint32_t row = 0; row < 64; ++row) {
      auto& events = pattern.rows[row];
      for (uint32_t ch = 0; ch < shape.channels; ++ch) {
        // The draw happens even on rows that are multiples of 4, so the random sequence does not
        // depend on density.
        if (r.Below(16) >= shape.density && row % 4 != 0) continue;
        BuilderEvent e;
        e.channel = static_cast<uint8_t>(ch);
        // One bass note per four rows, raised an octave in patterns whose index mod 4 is 2 or 3.
        const int b = bass[(row / 4) % 16] + (p % 4 >= 2 ? 12 : 0);
        switch (ch % 6) {
          case 0:  // bass, with vibrato now and then
            if (row % 2 != 0) continue;
            e.hasNote = true;
            e.note = static_cast<uint8_t>(b + (row % 4 == 2 ? 12 : 0));
            e.instrument = pick(0, tones);
            if (row % 8 == 0) {
              e.hasEffect = true;
              e.effect = 4;
              e.param = 0x81;
            }
            break;
          case 1:  // drums
            e.hasNote = true;
            e.note = 49;
            // The first drum plays except on rows 4 mod 8, which take the second drum when there
            // is one (1 % 1 is 0, so a lone drum is used throughout).
            e.instrument = drums ? static_cast<uint8_t>(1 + tones + (row % 8 == 4 ? 1 % drums : 0)) : 1;
            if (row == 0) {
              e.hasEffect = true;
              e.effect = 15;
              e.param = 9;
            }
            break;
          case 2:  // melody
          case 5:  // its echo, two rows later and softer
          {
            // For the echo channel the index is row + 62, which mod 64 is two rows back, wrapping
            // from row 0 to row 62.
            const int n = melody[(row + 62 * (ch % 6 == 5)) % 64];
            if (n == 0) continue;
            e.hasNote = true;
            // Channels past the first six repeat the roles, raised by 7 per group of six; channel
            // 8 plays the melody 7 higher.
            e.note = static_cast<uint8_t>(n + static_cast<int>(ch / 6) * 7);
            // Plucks take the first half of each 16 rows when any exist; otherwise a tone plays.
            e.instrument = plucks && row % 16 < 8 ? pick(tones + drums, plucks) : pick(0, tones);
            if (ch % 6 == 5) {
              e.hasVolume = true;
              e.volume = 0x30;
            } else if (r.Below(4) == 0) {
              e.hasEffect = true;
              e.effect = 4;
              e.param = static_cast<uint8_t>(0x40 + r.Below(4) * 0x10 + 1 + r.Below(4));
            }
            break;
          }
          case 3:  // chords: arpeggio
            e.hasNote = true;
            e.note = static_cast<uint8_t>(b + 24 + kScale[r.Below(3)]);
            e.instrument = pick(0, tones);
            e.hasVolume = true;
            e.volume = 0x30;
            e.hasEffect = true;
            e.effect = 0;
            // The parameter switches to 0x57 on rows 8 mod 16 and stays 0x37 elsewhere.
            e.param = 0x37 + (row % 16 == 8 ? 0x20 : 0);
            break;
          case 4:  // off-beat percussion
            if (row % 4 != 2) continue;
            e.hasNote = true;
            e.note = 60;
            e.instrument = drums > 1 ? static_cast<uint8_t>(1 + tones + 1) : pick(0, tones);
            break;
        }
        // Events are pushed in rising channel order, at most one per channel, which XmLikeBytes
        // relies on when it walks a row.
        events.push_back(e);
      }
    }
    d.patterns.push_back(std::move(pattern));
  }
  return d;
}

// The size and make-up of the demonstration image: 6 channels, two dense
// patterns, five instruments (a 16-bit and an 8-bit single-cycle loop, two
// one-shot drums, a longer looped sound).
inline std::vector<uint8_t> SmallModuleImage(uint64_t seed = 1) {
  SongShape shape;
  // Two tones, the default two drums and one pluck give five instruments.
  shape.tones = {84, 84};
  return BuildModuleImage(SynthSong(shape, seed));
}

// A bigger song: 8 channels, 16 patterns, looped tones, drums and longer
// sampled instruments.
inline std::vector<uint8_t> LargeModuleImage(uint64_t seed = 2, uint32_t pluckLength = 12000) {
  SongShape shape;
  shape.channels = 8;
  shape.patterns = 16;
  shape.orders = 24;
  shape.tones = {64, 96, 128};
  shape.drums = {700, 900, 1500};
  // Three tones, three drums and six plucks give twelve instruments; the plucks at indices 2 and 5
  // are 16-bit.
  shape.plucks.assign(6, pluckLength);
  return BuildModuleImage(SynthSong(shape, seed));
}

// Data laid out the way an XM file lays it out: a header with the order
// table, patterns in XM's packed cell form, instrument and sample headers,
// and delta-coded 8-bit sample data.
inline std::vector<uint8_t> XmLikeBytes(uint64_t seed) {
  SongShape shape;
  shape.channels = 8;
  shape.patterns = 12;
  shape.orders = 20;
  shape.tones = {64, 96, 128};
  shape.drums = {700, 900, 1500};
  shape.plucks.assign(3, 6000);
  shape.sixteenBitTone = false;
  const ModuleDescription d = SynthSong(shape, seed);
  std::vector<uint8_t> out;
  auto text = [&out](const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  };
  auto u16 = [&out](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  text("Extended Module: ", 17);
  text("synthesised song", 20);
  out.push_back(0x1A);
  text("tracker", 20);
  u16(0x104);
  u32(276);
  u16(static_cast<uint32_t>(d.orders.size()));
  u16(0);
  u16(d.channelCount);
  u16(static_cast<uint32_t>(d.patterns.size()));
  u16(static_cast<uint32_t>(d.instruments.size()));
  u16(1);
  u16(d.initialSpeed);
  u16(d.initialTempo);
  // The order table always takes 256 bytes, padded with zeros.
  for (size_t i = 0; i < 256; ++i) out.push_back(i < d.orders.size() ? d.orders[i] : 0);
  for (const BuilderPattern& p : d.patterns) {
    std::vector<uint8_t> cells;
    for (const auto& row : p.rows) {
      size_t next = 0;
      for (uint32_t ch = 0; ch < d.channelCount; ++ch) {
        // Takes the row's next event only if it is for this channel, so events must be sorted by
        // channel; a channel without one is written as the lone mask byte.
        const BuilderEvent* e = next < row.size() && row[next].channel == ch ? &row[next++] : nullptr;
        if (e == nullptr) {
          cells.push_back(0x80);
          continue;
        }
        uint8_t mask = 0x80;
        if (e->hasNote) mask |= 0x03;
        if (e->hasVolume) mask |= 0x04;
        // Bit 0x10 is set and the parameter byte written only for a nonzero parameter; for example
        // note 49, instrument 2, effect 15 with parameter 9 gives mask 0x9B, then 49, 2, 15, 9.
        if (e->hasEffect) mask |= e->param ? 0x18 : 0x08;
        cells.push_back(mask);
        if (e->hasNote) {
          cells.push_back(e->note);
          cells.push_back(e->instrument);
        }
        if (e->hasVolume) cells.push_back(e->volume);
        if (e->hasEffect) {
          cells.push_back(e->effect);
          if (e->param) cells.push_back(e->param);
        }
      }
    }
    u32(9);
    out.push_back(0);
    u16(static_cast<uint32_t>(p.rows.size()));
    // The packed size is the byte count of the cells, written before them.
    u16(static_cast<uint32_t>(cells.size()));
    out.insert(out.end(), cells.begin(), cells.end());
  }
  int n = 0;
  for (const BuilderInstrument& inst : d.instruments) {
    u32(263);
    text("instrument " + std::to_string(++n), 22);
    out.push_back(0);
    u16(1);
    u32(40);
    out.insert(out.end(), inst.noteSampleMap.begin(), inst.noteSampleMap.end());
    for (int k = 0; k < 12; ++k) {
      u16(inst.volumeEnvelope.points[k][0]);
      u16(inst.volumeEnvelope.points[k][1]);
    }
    for (int k = 0; k < 12; ++k) {
      u16(inst.panningEnvelope.points[k][0]);
      u16(inst.panningEnvelope.points[k][1]);
    }
    out.push_back(inst.volumeEnvelope.lastPoint);
    out.push_back(1);
    for (int k = 0; k < 6; ++k) out.push_back(0);
    // The volume envelope flag is set only when SynthSong gave the instrument an envelope, since
    // lastPoint stays 0 otherwise.
    out.push_back(inst.volumeEnvelope.lastPoint ? 1 : 0);
    out.push_back(0);
    for (int k = 0; k < 4; ++k) out.push_back(0);
    u16(inst.fadeoutStep);
    for (int k = 0; k < 22; ++k) out.push_back(0);
    const BuilderSample& s = inst.samples[0];
    // Only the first sample is written; its length counts every point including the guard point,
    // and the loop length is endPoint minus loopStart.
    u32(static_cast<uint32_t>(s.points.size()));
    u32(s.loopStart);
    u32(s.endPoint - s.loopStart);
    out.push_back(s.defaultVolume);
    out.push_back(static_cast<uint8_t>(s.pitch & 0x7F));
    out.push_back(s.typeFlags & kSampleForwardLoop ? 1 : 0);
    out.push_back(s.defaultPanning);
    // The pitch is split into its low 7 bits and its quotient by 256, truncated toward zero; -1536
    // gives 0 and -6 (written as 0xFA), 4352 gives 0 and 17.
    out.push_back(static_cast<uint8_t>(s.pitch / 256));
    out.push_back(0);
    text("sample", 22);
    int8_t previous = 0;
    for (int16_t v : s.points) {
      const auto b = static_cast<int8_t>(v);
      // Each byte is the difference from the previous point mod 256; points 10, 12, 9 become 10,
      // 2, 0xFD.
      out.push_back(static_cast<uint8_t>(b - previous));
      previous = b;
    }
  }
  return out;
}

}  // namespace tune::test
