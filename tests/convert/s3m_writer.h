// A small S3M writer for tests: songs described cell by cell, with the
// samples' points as the file stores them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace tune::test {

struct S3mTestCell {
  uint8_t note = 255;  // high nibble octave, low nibble semitone; 254 cut, 255 none
  uint8_t instrument = 0;
  // Bytes writes the volume byte only when this is 0 or more.
  int volume = -1;     // none
  // Bytes writes command and param when either is nonzero.
  uint8_t command = 0; // A..Z as 1..26
  uint8_t param = 0;
};

struct S3mTestSample {
  std::vector<uint8_t> stored;  // the data as the file holds it
  // Written as given; it is not checked against the size of stored.
  uint32_t length = 0;          // points (a stereo sample's per channel)
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;
  uint8_t flags = 0;            // 1 loop, 2 stereo, 4 16-bit
  uint8_t volume = 64;
  uint32_t c4 = 8363;
};

// An S3M file of `channels` channels (left, right, left, ...), its patterns
// the highest order's number + 1, its cells by (pattern, row, channel).
struct S3mTestSong {
  // Values of 254 and above are left out when counting patterns.
  std::vector<uint8_t> orders = {0};
  uint32_t channels = 4;
  uint16_t flags = 0;
  uint16_t tracker = 0x1320;
  uint16_t sampleFormat = 2;  // unsigned
  uint8_t master = 0x80 | 48;
  std::vector<S3mTestSample> samples;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, S3mTestCell> cells;

  // Little-endian, low 16 bits of v only; `at` must already lie inside b.
  static void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF), Put16(b, at + 2, v >> 16);
  }
  // Zero-pads to the next multiple of 16, for example 97 to 112, because every pointer is stored
  // in 16-byte units.
  static void Align(std::vector<uint8_t>& b) { b.resize((b.size() + 15) & ~size_t{15}, 0); }

  // For example, orders {0, 3, 255} give 4; orders that are empty or hold only 254 and above give
  // 0, so no pattern is written.
  uint32_t Patterns() const {
    uint32_t n = 0;
    for (uint8_t o : orders) {
      if (o < 254) n = std::max<uint32_t>(n, o + 1u);
    }
    return n;
  }

  // Lays the file out in one pass: a 96-byte header, the orders, a table of 16-bit pointers
  // (samples first, then patterns), 80-byte sample headers reserved up front, packed patterns,
  // then sample data. Each sample header's data pointer is filled in last, because the data's
  // position is only known once every pattern is written.
  std::vector<uint8_t> Bytes() const {
    const uint32_t patterns = Patterns();
    const uint32_t count = static_cast<uint32_t>(samples.size());
    std::vector<uint8_t> b(96, 0);
    std::memcpy(b.data(), "s3m test", 8);
    b[28] = 0x1A, b[29] = 16;
    Put16(b, 32, static_cast<uint32_t>(orders.size()));
    Put16(b, 34, count);
    Put16(b, 36, patterns);
    Put16(b, 38, flags);
    Put16(b, 40, tracker);
    Put16(b, 42, sampleFormat);
    std::memcpy(b.data() + 44, "SCRM", 4);
    b[48] = 64, b[49] = 6, b[50] = 125, b[51] = master;
    // Even channels take left settings 0, 1, 2, ... and odd channels take right settings 8, 9,
    // ...; for example, c = 3 gives 8 + 1 = 9. Unused channels get 0xFF.
    for (uint32_t c = 0; c < 32; ++c) b[64 + c] = c < channels ? static_cast<uint8_t>((c & 1) * 8 + c / 2) : 0xFF;
    b.insert(b.end(), orders.begin(), orders.end());
    const size_t pointers = b.size();
    // Zeroed slots, filled in as each header and pattern is placed.
    b.resize(b.size() + 2 * (count + patterns), 0);
    Align(b);
    std::vector<size_t> headers;
    for (uint32_t i = 0; i < count; ++i) {
      Put16(b, pointers + 2 * i, static_cast<uint32_t>(b.size() / 16));
      headers.push_back(b.size());
      b.resize(b.size() + 80, 0);
    }
    for (uint32_t p = 0; p < patterns; ++p) {
      Put16(b, pointers + 2 * (count + p), static_cast<uint32_t>(b.size() / 16));
      const size_t at = b.size();
      // Room for the pattern's packed length, written once its rows are done.
      b.resize(b.size() + 2, 0);
      for (uint32_t r = 0; r < 64; ++r) {
        for (uint32_t c = 0; c < channels; ++c) {
          auto it = cells.find({p, r, c});
          if (it == cells.end()) continue;
          const S3mTestCell& x = it->second;
          uint8_t entry = static_cast<uint8_t>(c);
          // Cells on channels at or above `channels`, or on rows past 63, are never written.
          if (x.note != 255 || x.instrument) entry |= 0x20;
          if (x.volume >= 0) entry |= 0x40;
          if (x.command || x.param) entry |= 0x80;
          b.push_back(entry);
          if (entry & 0x20) b.push_back(x.note), b.push_back(x.instrument);
          if (entry & 0x40) b.push_back(static_cast<uint8_t>(x.volume));
          if (entry & 0x80) b.push_back(x.command), b.push_back(x.param);
        }
        // A zero byte ends each of the 64 rows, including empty ones.
        b.push_back(0);
      }
      // The length counts its own two bytes.
      Put16(b, at, static_cast<uint32_t>(b.size() - at));
      Align(b);
    }
    for (uint32_t i = 0; i < count; ++i) {
      const S3mTestSample& s = samples[i];
      const size_t h = headers[i];
      b[h] = 1;
      std::memcpy(b.data() + h + 1, "sample.raw", 10);
      const uint32_t data = static_cast<uint32_t>(b.size() / 16);
      // The 16-byte data pointer is split: high byte at 13, low word at 14.
      b[h + 13] = static_cast<uint8_t>(data >> 16);
      Put16(b, h + 14, data & 0xFFFF);
      Put32(b, h + 16, s.length);
      Put32(b, h + 20, s.loopStart);
      Put32(b, h + 24, s.loopEnd);
      b[h + 28] = s.volume;
      b[h + 31] = s.flags;
      Put32(b, h + 32, s.c4);
      std::memcpy(b.data() + h + 48, "a sample", 8);
      std::memcpy(b.data() + h + 76, "SCRS", 4);
      b.insert(b.end(), s.stored.begin(), s.stored.end());
      Align(b);
    }
    return b;
  }
};

// 8-bit unsigned points of a looped square wave.
inline S3mTestSample Square(uint32_t n = 64) {
  S3mTestSample s;
  // Flips every 8 points, so one cycle is 16 points, swinging between 0x40 and 0xC0 around the
  // unsigned midpoint 0x80.
  for (uint32_t i = 0; i < n; ++i) s.stored.push_back((i & 8) ? 0xC0 : 0x40);
  s.length = n;
  // The loop spans the whole sample.
  s.loopEnd = n;
  s.flags = 1;
  return s;
}

}  // namespace tune::test
