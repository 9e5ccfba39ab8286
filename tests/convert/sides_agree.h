// The tracker test files that play the case under test on the left and the
// tracker's answer on the right: a conversion that plays the case as the
// tracker does sounds the same on both sides. SidesAgree renders the
// converted file with every channel panned fully to its side and gives the
// correlation of the two sides' loudness (50 ms windows).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "engine/engine.h"
#include "module/builder.h"
#include "module/module.h"
#include "tests/convert/xm_converted.h"
#include "tools/files.h"

namespace tune::test {

inline double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= static_cast<double>(n), mb /= static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Correlation of the loudness of the left and right side over `seconds`.
inline double SidesAgree(const std::filesystem::path& path, double seconds) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(tool::ReadWholeFile(path.string(), bytes, error)) << error;
  ModuleDescription d;
  std::vector<std::string> warnings;
  EXPECT_TRUE(ConvertSongParts(bytes.data(), bytes.size(), d, warnings, error)) << error;
  for (uint32_t c = 0; c < d.channelCount; ++c) d.channelPanning[c] = d.channelPanning[c] < 128 ? 0 : 255;
  std::vector<uint8_t> image = BuildModuleImage(d);
  auto state = std::make_unique<PlayerState>();
  EXPECT_EQ(LoadModule(*state, image.data()), 0u);
  TunePlay(0);
  constexpr uint32_t kWindow = 2205;  // 50 ms
  std::vector<int32_t> frames(2 * kWindow);
  std::vector<double> left, right;
  for (double t = 0; t < seconds; t += 0.05) {
    RenderAudio(kWindow, frames.data());
    double l = 0, r = 0;
    for (uint32_t i = 0; i < kWindow; ++i) {
      l += static_cast<double>(frames[2 * i]) * frames[2 * i];
      r += static_cast<double>(frames[2 * i + 1]) * frames[2 * i + 1];
    }
    left.push_back(std::sqrt(l / kWindow));
    right.push_back(std::sqrt(r / kWindow));
  }
  TuneStop();
  BindEngineState(nullptr);
  return Correlation(left, right);
}

}  // namespace tune::test
