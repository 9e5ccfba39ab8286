// A small XM writer for tests: songs described field by field, written in the
// 1.04 layout (patterns, then each instrument with its samples) or the 1.02
// layout (instrument headers, patterns with one-byte row counts, then all
// sample data), with header sizes that can be set to odd values.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tune::test {

struct XmTestSample {
  std::vector<int16_t> points;  // 8-bit samples use -128..127
  std::vector<int16_t> right;   // second channel: makes a stereo sample
  bool wide = false;            // 16-bit points
  uint8_t loopKind = 0;         // 0 none, 1 forward, 2 ping-pong
  uint32_t loopStart = 0;       // in points
  uint32_t loopLength = 0;      // in points
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t panning = 128;
  int8_t relativeNote = 0;
  uint8_t reserved = 0;
  // When set, written as the sample data instead of the coded points, with
  // `length` as the header's length field.
  std::vector<uint8_t> raw;
  uint32_t length = 0;
  std::string name = "sample";
};

struct XmTestEnvelope {
  std::vector<std::pair<uint16_t, uint16_t>> points;  // (tick, value)
  uint8_t sustain = 0;
  uint8_t loopStart = 0;
  uint8_t loopEnd = 0;
  uint8_t type = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
};

struct XmTestInstrument {
  std::array<uint8_t, 96> map{};
  XmTestEnvelope volume;
  XmTestEnvelope panning;
  uint8_t vibratoType = 0;
  uint8_t vibratoSweep = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoRate = 0;
  uint16_t fadeout = 0;
  std::vector<XmTestSample> samples;
  uint32_t headerSize = 263;        // as written in the file; the bytes follow it
  uint32_t sampleHeaderSize = 40;
  std::string name = "instrument";
};

struct XmTestCell {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct XmTestPattern {
  uint32_t rows = 64;
  // cells[row] lists the row's cells by channel; missing ones are empty.
  std::vector<std::vector<XmTestCell>> cells;
  bool packed = true;  // false: every cell as five plain bytes
  uint32_t headerSize = 0;  // as written in the file, padded with zeros; 0: the usual 9 (8 in 1.02)
};

struct XmTestSong {
  std::string title = "test song";
  uint16_t version = 0x0104;
  uint32_t headerSize = 276;
  int songLength = -1;  // -1: orders.size()
  uint16_t restart = 0;
  uint16_t channels = 4;
  uint16_t flags = 1;  // linear frequency table
  uint16_t speed = 6;
  uint16_t bpm = 125;
  std::vector<uint8_t> orders{0};
  std::vector<XmTestPattern> patterns;
  std::vector<XmTestInstrument> instruments;
};

namespace xm_writer_detail {

inline void Put8(std::vector<uint8_t>& o, uint32_t v) { o.push_back(static_cast<uint8_t>(v)); }
inline void Put16(std::vector<uint8_t>& o, uint32_t v) {
  Put8(o, v);
  Put8(o, v >> 8);
}
inline void Put32(std::vector<uint8_t>& o, uint32_t v) {
  Put16(o, v);
  Put16(o, v >> 16);
}
inline void PutText(std::vector<uint8_t>& o, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) Put8(o, i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}
// Writes `bytes` padded with zeros or cut to `size`.
inline void PutSized(std::vector<uint8_t>& o, std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
  o.insert(o.end(), bytes.begin(), bytes.end());
}

inline void DeltaCode(std::vector<uint8_t>& o, const std::vector<int16_t>& points, bool wide) {
  int prev = 0;
  for (int16_t p : points) {
    const int d = p - prev;
    prev = p;
    if (wide) {
      Put16(o, static_cast<uint16_t>(d));
    } else {
      Put8(o, static_cast<uint8_t>(d));
    }
  }
}

inline std::vector<uint8_t> SampleData(const XmTestSample& s) {
  if (!s.raw.empty()) return s.raw;
  std::vector<uint8_t> o;
  DeltaCode(o, s.points, s.wide);
  if (!s.right.empty()) DeltaCode(o, s.right, s.wide);
  return o;
}

inline uint32_t FrameBytes(const XmTestSample& s) { return (s.wide ? 2u : 1u) * (s.right.empty() ? 1u : 2u); }

inline std::vector<uint8_t> SampleHeader(const XmTestSample& s, uint32_t size) {
  std::vector<uint8_t> h;
  const uint32_t length = s.raw.empty() ? static_cast<uint32_t>(SampleData(s).size()) : s.length;
  Put32(h, length);
  Put32(h, s.loopStart * FrameBytes(s));
  Put32(h, s.loopLength * FrameBytes(s));
  Put8(h, s.volume);
  Put8(h, static_cast<uint8_t>(s.finetune));
  Put8(h, s.loopKind | (s.wide ? 0x10u : 0u) | (s.right.empty() ? 0u : 0x20u));
  Put8(h, s.panning);
  Put8(h, static_cast<uint8_t>(s.relativeNote));
  Put8(h, s.reserved);
  PutText(h, s.name, 22);
  h.resize(size, 0);
  return h;
}

inline void PutEnvelopePoints(std::vector<uint8_t>& h, const XmTestEnvelope& e) {
  for (size_t k = 0; k < 12; ++k) {
    Put16(h, k < e.points.size() ? e.points[k].first : 0);
    Put16(h, k < e.points.size() ? e.points[k].second : 0);
  }
}

inline std::vector<uint8_t> InstrumentHeaders(const XmTestInstrument& inst) {
  std::vector<uint8_t> h;
  Put32(h, inst.headerSize);
  PutText(h, inst.name, 22);
  Put8(h, 0);
  Put16(h, static_cast<uint32_t>(inst.samples.size()));
  Put32(h, inst.sampleHeaderSize);
  for (uint8_t m : inst.map) Put8(h, m);
  PutEnvelopePoints(h, inst.volume);
  PutEnvelopePoints(h, inst.panning);
  Put8(h, static_cast<uint32_t>(inst.volume.points.size()));
  Put8(h, static_cast<uint32_t>(inst.panning.points.size()));
  Put8(h, inst.volume.sustain);
  Put8(h, inst.volume.loopStart);
  Put8(h, inst.volume.loopEnd);
  Put8(h, inst.panning.sustain);
  Put8(h, inst.panning.loopStart);
  Put8(h, inst.panning.loopEnd);
  Put8(h, inst.volume.type);
  Put8(h, inst.panning.type);
  Put8(h, inst.vibratoType);
  Put8(h, inst.vibratoSweep);
  Put8(h, inst.vibratoDepth);
  Put8(h, inst.vibratoRate);
  Put16(h, inst.fadeout);
  h.resize(inst.headerSize, 0);  // the usual 263 bytes, or cut or padded
  for (const XmTestSample& s : inst.samples) {
    // A size of 0 in the file stands for the usual 40 bytes.
    const std::vector<uint8_t> sh = SampleHeader(s, inst.sampleHeaderSize ? inst.sampleHeaderSize : 40);
    h.insert(h.end(), sh.begin(), sh.end());
  }
  return h;
}

inline std::vector<uint8_t> PatternBytes(const XmTestPattern& p, uint16_t channels, bool oneByteRows) {
  std::vector<uint8_t> data;
  for (uint32_t r = 0; r < p.rows; ++r) {
    for (uint16_t c = 0; c < channels; ++c) {
      XmTestCell x;
      if (r < p.cells.size() && c < p.cells[r].size()) x = p.cells[r][c];
      if (!p.packed) {
        for (uint8_t b : {x.note, x.instrument, x.volume, x.effect, x.param}) Put8(data, b);
        continue;
      }
      uint8_t mask = 0x80;
      const uint8_t fields[5] = {x.note, x.instrument, x.volume, x.effect, x.param};
      for (int b = 0; b < 5; ++b)
        if (fields[b]) mask |= static_cast<uint8_t>(1 << b);
      Put8(data, mask);
      for (int b = 0; b < 5; ++b)
        if (fields[b]) Put8(data, fields[b]);
    }
  }
  std::vector<uint8_t> o;
  const uint32_t headerSize = p.headerSize ? p.headerSize : (oneByteRows ? 8 : 9);
  Put32(o, headerSize);
  Put8(o, 0);
  if (oneByteRows) {
    Put8(o, p.rows - 1);
  } else {
    Put16(o, p.rows);
  }
  Put16(o, static_cast<uint32_t>(data.size()));
  o.resize(headerSize, 0);
  o.insert(o.end(), data.begin(), data.end());
  return o;
}

}  // namespace xm_writer_detail

inline std::vector<uint8_t> WriteXm(const XmTestSong& song) {
  using namespace xm_writer_detail;
  std::vector<uint8_t> o;
  PutText(o, "Extended Module: ", 17);
  PutText(o, song.title, 20);
  Put8(o, 0x1A);
  PutText(o, "xm_writer", 20);
  Put16(o, song.version);
  std::vector<uint8_t> h;
  Put16(h, song.songLength < 0 ? static_cast<uint32_t>(song.orders.size()) : static_cast<uint32_t>(song.songLength));
  Put16(h, song.restart);
  Put16(h, song.channels);
  Put16(h, static_cast<uint32_t>(song.patterns.size()));
  Put16(h, static_cast<uint32_t>(song.instruments.size()));
  Put16(h, song.flags);
  Put16(h, song.speed);
  Put16(h, song.bpm);
  std::vector<uint8_t> orders = song.orders;
  orders.resize(256, 0);
  h.insert(h.end(), orders.begin(), orders.end());
  Put32(o, song.headerSize);
  PutSized(o, h, song.headerSize - 4);

  const bool old = song.version < 0x0104;
  auto patterns = [&] {
    for (const XmTestPattern& p : song.patterns) {
      const std::vector<uint8_t> b = PatternBytes(p, song.channels, song.version <= 0x0102);
      o.insert(o.end(), b.begin(), b.end());
    }
  };
  if (!old) patterns();
  for (const XmTestInstrument& inst : song.instruments) {
    const std::vector<uint8_t> b = InstrumentHeaders(inst);
    o.insert(o.end(), b.begin(), b.end());
    if (old) continue;
    for (const XmTestSample& s : inst.samples) {
      const std::vector<uint8_t> d = SampleData(s);
      o.insert(o.end(), d.begin(), d.end());
    }
  }
  if (old) {
    patterns();
    for (const XmTestInstrument& inst : song.instruments)
      for (const XmTestSample& s : inst.samples) {
        const std::vector<uint8_t> d = SampleData(s);
        o.insert(o.end(), d.begin(), d.end());
      }
  }
  return o;
}

// A looping 8-bit sine of `period` points and amplitude `amplitude`.
inline XmTestSample SineSample(uint32_t period = 64, int amplitude = 100) {
  XmTestSample s;
  for (uint32_t i = 0; i < period; ++i) {
    const double v = std::sin(6.283185307179586 * i / period);
    s.points.push_back(static_cast<int16_t>(std::lround(amplitude * v)));
  }
  s.loopKind = 1;
  s.loopLength = period;
  return s;
}

// An instrument whose one sample plays every note.
inline XmTestInstrument OneSampleInstrument(XmTestSample s) {
  XmTestInstrument inst;
  inst.samples.push_back(std::move(s));
  return inst;
}

// A song of one pattern with `rows` rows on `channels` channels.
inline XmTestSong OnePatternSong(std::vector<std::vector<XmTestCell>> cells, uint32_t rows = 16,
                                 uint16_t channels = 4) {
  XmTestSong song;
  song.channels = channels;
  XmTestPattern p;
  p.rows = rows;
  p.cells = std::move(cells);
  song.patterns.push_back(std::move(p));
  return song;
}

}  // namespace tune::test
