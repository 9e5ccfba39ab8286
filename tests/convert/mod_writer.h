// A small MOD writer for tests, and the conversion helpers the MOD tests
// share: songs described cell by cell, written as 31-sample files under a
// signature or in the 15-sample form.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "module/builder.h"
#include "tests/convert/xm_converted.h"

namespace tune::test {

struct ModTestCell {
  uint32_t period = 0;
  uint8_t sample = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct ModTestSample {
  std::vector<int8_t> points;  // an even number
  uint8_t volume = 64;
  uint8_t finetune = 0;
  uint32_t loopStart = 0;  // bytes
  uint32_t loopLength = 0;  // bytes; 0 or 2 for none
  std::vector<uint8_t> stored;  // when set, the data as stored for the points
};

// A MOD file: 31 samples and a signature, or the 15-sample form when the
// signature is empty. `cells` maps (pattern, row, channel) to a cell; the
// patterns are stored as `fileChannels` channels of 64 rows.
struct ModTestSong {
  std::string signature = "M.K.";
  uint32_t fileChannels = 4;
  std::vector<uint8_t> orders = {0};
  uint8_t extraByte = 127;
  uint8_t soundtrackerTempo = 0x78;  // the same byte in a 15-sample file
  std::vector<ModTestSample> samples;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, ModTestCell> cells;

  std::vector<uint8_t> Bytes() const {
    const bool old = signature.empty();
    const uint32_t sampleCount = old ? 15 : 31;
    std::vector<uint8_t> b(20, 0);
    std::memcpy(b.data(), "test song", 9);
    for (uint32_t i = 0; i < sampleCount; ++i) {
      std::vector<uint8_t> h(30, 0);
      std::memcpy(h.data(), "sample", 6);
      if (i < samples.size()) {
        const ModTestSample& s = samples[i];
        const uint32_t words = static_cast<uint32_t>(s.points.size() / 2);
        const uint32_t start = old ? s.loopStart : s.loopStart / 2;
        const uint32_t loop = std::max<uint32_t>(s.loopLength / 2, 1);
        h[22] = static_cast<uint8_t>(words >> 8), h[23] = static_cast<uint8_t>(words);
        h[24] = s.finetune, h[25] = s.volume;
        h[26] = static_cast<uint8_t>(start >> 8), h[27] = static_cast<uint8_t>(start);
        h[28] = static_cast<uint8_t>(loop >> 8), h[29] = static_cast<uint8_t>(loop);
      } else {
        h[29] = 1;
      }
      b.insert(b.end(), h.begin(), h.end());
    }
    b.push_back(static_cast<uint8_t>(orders.size()));
    b.push_back(old ? soundtrackerTempo : extraByte);
    std::vector<uint8_t> table(128, 0);
    std::copy(orders.begin(), orders.end(), table.begin());
    b.insert(b.end(), table.begin(), table.end());
    if (!old) b.insert(b.end(), signature.begin(), signature.end());
    if (signature.rfind("FA0", 0) == 0) b.insert(b.end(), {0x00, 0x40, 0x00, 0x00});  // Digital Tracker's 4 more bytes
    uint32_t patterns = 0;
    for (uint8_t o : orders) patterns = std::max<uint32_t>(patterns, o + 1u);
    if (signature == "FLT8" || signature == "EXO8") patterns += patterns & 1;  // whole pairs
    for (uint32_t p = 0; p < patterns; ++p) {
      for (uint32_t r = 0; r < 64; ++r) {
        for (uint32_t c = 0; c < fileChannels; ++c) {
          ModTestCell x;
          if (auto it = cells.find({p, r, c}); it != cells.end()) x = it->second;
          b.push_back(static_cast<uint8_t>((x.sample & 0xF0) | (x.period >> 8)));
          b.push_back(static_cast<uint8_t>(x.period));
          b.push_back(static_cast<uint8_t>((x.sample & 15) << 4 | x.effect));
          b.push_back(x.param);
        }
      }
    }
    for (const ModTestSample& s : samples) {
      if (!s.stored.empty()) {
        b.insert(b.end(), s.stored.begin(), s.stored.end());
        continue;
      }
      for (int8_t v : s.points) b.push_back(static_cast<uint8_t>(v));
    }
    return b;
  }
};

inline ModTestSample Square(uint32_t n = 64, uint8_t volume = 64) {
  ModTestSample s;
  for (uint32_t i = 0; i < n; ++i) s.points.push_back(static_cast<int8_t>((i & 8) ? 60 : -60));
  s.volume = volume;
  s.loopLength = n;
  return s;
}

inline ModTestSong OneNote(std::string signature = "M.K.", uint32_t channels = 4) {
  ModTestSong song;
  song.signature = std::move(signature);
  song.fileChannels = channels;
  song.samples = {Square()};
  song.cells[{0, 0, 0}] = {428, 1, 0, 0};
  return song;
}

struct Converted {
  bool ok = false;
  ModuleDescription d;
  std::vector<std::string> warnings;
  std::string error;
};

inline Converted Convert(const std::vector<uint8_t>& bytes) {
  Converted c;
  c.ok = ConvertSongParts(bytes.data(), bytes.size(), c.d, c.warnings, c.error);
  return c;
}

inline bool HasWarning(const Converted& c, const std::string& text) {
  for (const std::string& w : c.warnings)
    if (w.find(text) != std::string::npos) return true;
  return false;
}

inline const BuilderEvent* EventAt(const ModuleDescription& d, size_t p, size_t row, uint8_t ch) {
  for (const BuilderEvent& e : d.patterns.at(p).rows.at(row))
    if (e.channel == ch) return &e;
  return nullptr;
}

}  // namespace tune::test
