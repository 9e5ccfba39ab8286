// RenderAudio on the embedded image and on a dense 32-channel song (with 8-
// and 16-bit samples, and with 16-bit ones only), the
// channel mixer alone on 32 channels, and the 16-bit conversion. Reported as
// real-time factor (seconds of music per second) and as time per mixed
// channel-frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "assets/demo_image.h"
#include "audio/audio.h"
#include "audio/mix_runs.h"
#include "engine/engine.h"
#include "module/module.h"
#include "tests/support/dense_song.h"
#include "unpack/unpack.h"

namespace tune {
namespace {

constexpr uint32_t kPass = 65504 / 4;  // the streaming thread's largest pass

std::vector<uint8_t> EmbeddedImage() {
  std::vector<uint8_t> image(PackedSize(kDemoPackedImage));
  if (image.empty() || UnpackData(kDemoPackedImage, image.data()) != image.size()) image.clear();
  return image;
}

// Renders passes as the streaming thread does, tick stretch by tick stretch
// so that the channels playing in each stretch can be counted.
void RenderSong(benchmark::State& bench, std::vector<uint8_t> image) {
  auto state = std::make_unique<PlayerState>();
  if (image.size() < kHeaderSize || LoadModule(*state, image.data()) != 0) {
    bench.SkipWithError("image does not load");
    return;
  }
  TunePlay(0);
  std::vector<int32_t> mix(2 * kPass);
  std::vector<uint8_t> pcm(4 * kPass);
  uint64_t frames = 0;
  uint64_t channelFrames = 0;
  for (auto _ : bench) {
    uint32_t filled = 0;
    while (filled < kPass) {
      int32_t* out = mix.data() + 2 * static_cast<size_t>(filled);
      const uint32_t n = RenderToNextTick(kPass - filled, out).frames;
      uint32_t active = 0;
      for (const ChannelState& c : state->channels) active += c.mixActive != 0;
      channelFrames += static_cast<uint64_t>(active) * n;
      filled += n;
    }
    ClipToPcm16(mix.data(), pcm.data(), 4 * kPass);
    benchmark::DoNotOptimize(pcm.data());
    frames += kPass;
  }
  BindEngineState(nullptr);
  bench.counters["realtime_x"] = benchmark::Counter(static_cast<double>(frames) / kOutputRate,
                                                    benchmark::Counter::kIsRate);
  bench.counters["per_chframe"] = benchmark::Counter(static_cast<double>(channelFrames),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  bench.counters["channels"] = static_cast<double>(channelFrames) / static_cast<double>(frames);
}

void BM_RenderEmbedded(benchmark::State& bench) { RenderSong(bench, EmbeddedImage()); }
void BM_RenderDense32(benchmark::State& bench) { RenderSong(bench, BuildModuleImage(test::DenseSong())); }
void BM_RenderDense32x16Bit(benchmark::State& bench) { RenderSong(bench, BuildModuleImage(test::DenseSong(true))); }

// The mixer alone: 32 looping channels at typical steps, half of them with
// 16-bit points, half ping-pong.
void BM_MixChannels32(benchmark::State& bench) {
  std::vector<uint8_t> image = BuildModuleImage(test::DenseSong());
  auto state = std::make_unique<PlayerState>();
  LoadModule(*state, image.data());
  for (int i = 0; i < kMaxChannels; ++i) {
    ChannelState& c = state->channels[i];
    const uint32_t instrument = static_cast<uint32_t>(i % 4);
    const SampleRecord s = ReadSampleRecord(InstrumentSampleRecord(state->instrumentTable[instrument], 0));
    c.mixActive = 1;
    c.sampleData = state->sampleTable[s.sampleNumber];
    c.boundary = static_cast<int32_t>(s.endPoint);
    c.otherBoundary = static_cast<int32_t>(s.loopStart);
    c.sampleFlags = s.typeFlags;
    c.startPosition = 0;
    c.step = static_cast<uint16_t>((150 + 37 * i) & ~1);
    c.mixVolume = static_cast<uint16_t>(60 + 2 * i);
    c.mixPanning = static_cast<uint8_t>(i * 8);
  }
  std::vector<int32_t> mix(2 * kPass);
  for (auto _ : bench) {
    MixChannels(*state, kPass, mix.data());
    benchmark::DoNotOptimize(mix.data());
  }
  BindEngineState(nullptr);
  const double frames = static_cast<double>(bench.iterations()) * kPass;
  bench.counters["realtime_x"] = benchmark::Counter(frames / kOutputRate, benchmark::Counter::kIsRate);
  bench.counters["per_chframe"] =
      benchmark::Counter(frames * kMaxChannels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ClipToPcm16(benchmark::State& bench) {
  std::vector<int32_t> mix(2 * kPass);
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = static_cast<int32_t>((i * 7919) % 90001) - 45000;
  std::vector<uint8_t> pcm(4 * kPass);
  for (auto _ : bench) {
    ClipToPcm16(mix.data(), pcm.data(), 4 * kPass);
    benchmark::DoNotOptimize(pcm.data());
  }
  const double frames = static_cast<double>(bench.iterations()) * kPass;
  bench.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One inner loop alone: a run of 4096 frames over 8-bit or 16-bit points at
// a step of about 1.3 points, in each form (0 scalar, 1 AVX2, 2 AVX-512).
void BM_MixRun(benchmark::State& bench) {
  const bool wide = bench.range(0) != 0;
  const auto level = static_cast<MixLevel>(bench.range(1));
  if (level > BestMixLevel()) {
    bench.SkipWithError("this processor lacks that form");
    return;
  }
  constexpr uint32_t kFrames = 4096;
  std::vector<uint8_t> points(2 * (2 * kFrames + 2));
  for (size_t i = 0; i < points.size(); ++i) points[i] = static_cast<uint8_t>((i * 7919) >> 3);
  std::vector<int32_t> out(2 * kFrames);
  const MixRunFunction run = SelectMixRun(wide, false, level);
  const int64_t delta = int64_t{1330} << 22;  // a step on the mixer's grid of 1/1024 point
  for (auto _ : bench) {
    benchmark::DoNotOptimize(run(points.data(), 0, delta, kFrames, out.data(), 64 * 100, 64 * 155,
                                     static_cast<int64_t>(points.size() / 2 - 1)));
    benchmark::ClobberMemory();
  }
  bench.counters["per_chframe"] = benchmark::Counter(static_cast<double>(bench.iterations()) * kFrames,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_RenderEmbedded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDense32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDense32x16Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixChannels32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipToPcm16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixRun)->ArgNames({"wide", "level"})->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tune

BENCHMARK_MAIN();
