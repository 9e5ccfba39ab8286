// The control operations against the streaming thread, for a few seconds:
// restarts, stops, volume, the position and sync queries and the callback
// setter from the main thread and a second one, while the thread renders a
// song full of sync commands whose callback itself stops, restarts (refused
// inside a render call) and sets the volume. Run under ThreadSanitizer, no
// report may stand; anywhere, nothing may hang or misuse the device. And the
// end-of-song watch that `tune play` has the render loop run, against its
// restarts from the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/device.h"
#include "audio/seek.h"
#include "engine/engine.h"
#include "inspect/song_watch.h"
#include "module/builder.h"
#include "module/module.h"
#include "tests/support/sim_sound_device.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

std::vector<uint8_t> SyncSong() {
  ModuleDescription d;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(300, kSampleForwardLoop)));
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(120, kSample16Bit)));
  d.patterns.push_back(test::ParsePattern({
      "C-4 01 ... F01 | E-4 02 ... EF1 | G-4 01 ... FFF",
      "... .. ... EF2 | ... .. ... 0C0",
      "D-4 02 ... EF3 | ... .. ... E60 | C-3 01 ... 300",
      "... .. ... EF4 | ... .. ... E62",
      "=== .. ... EF5 | A-4 01 ... 4A4",
      "C-5 01 ... EF6",
      "... .. ... EF7 | ... .. ... EE1",
      "... .. ... B01",
  }));
  d.patterns.push_back(test::ParsePattern({
      "E-4 01 v40 EF8 | C-4 02 ... 1F0",
      "... .. ... EF9 | ... .. ... A0F",
      "G-4 02 ... EFA | === .. ... ...",
      "... .. ... D00",
  }));
  d.orders = {0, 1, 0, 1};
  return BuildModuleImage(d);
}


std::atomic<uint32_t> g_syncCalls{0};

void OnSync(uint32_t value) {
  g_syncCalls.fetch_add(1, std::memory_order_relaxed);
  if (value & 1) TuneStop();
  TunePlay(value & 3);  // refused inside a render call
  TuneSetVolume(static_cast<uint8_t>(value * 8));
  (void)TuneGetPosition();
  (void)TuneGetSyncValue();
}

TEST(StreamStress, ControlOperationsAgainstTheStreamingThread) {
  sim::Reset();
  UseAudioPlatform(&sim::SimSoundBackend());
  // 2048 frames a pass: the engine runs at about three times real time.
  sim::FreeRun(0, 8192);
  std::vector<uint8_t> image = SyncSong();
  ASSERT_EQ(TuneInit(nullptr, image.data()), 0);
  TuneSetSyncCallback(OnSync);
  TunePlay(0);

  std::atomic<bool> done{false};
  std::thread reader([&done] {
    uint32_t sum = 0;
    while (!done.load()) {
      sum += TuneGetPosition() + TuneGetSyncValue();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_LT(sum, 0xFFFFFFFFu);
  });

  std::mt19937 random(6);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  uint32_t operations = 0;
  while (std::chrono::steady_clock::now() < end) {
    switch (random() % 7) {
      case 0: TunePlay(random() % 4); break;
      case 1: TuneStop(); break;
      case 2: TuneStop(); TunePlay(random() % 4); break;
      case 3: TuneSetVolume(static_cast<uint8_t>(random() % 65)); break;
      case 4: (void)TuneGetPosition(); break;
      case 5: (void)TuneGetSyncValue(); break;
      case 6: TuneSetSyncCallback(random() % 4 ? OnSync : nullptr); break;
    }
    ++operations;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 100));
  }
  done = true;
  reader.join();
  TuneShutdown();
  UseAudioPlatform(nullptr);

  uint32_t passes = 0;
  for (const sim::SimCall& c : sim::Calls()) passes += c.op == sim::SimOp::Lock;
  EXPECT_GT(passes, 20u);
  EXPECT_GT(operations, 1000u);
  EXPECT_GT(g_syncCalls.load(), 0u);
  EXPECT_EQ(sim::LiveObjects(), 0);
  EXPECT_EQ(sim::Misuse(), std::vector<std::string>{});
}

TEST(StreamStress, SongWatchInTheRenderLoopAgainstRestarts) {
  sim::Reset();
  UseAudioPlatform(&sim::SimSoundBackend());
  sim::FreeRun(0, 8192);
  // Five rows of about 10 ms, the last a jump back.
  ModuleDescription d;
  d.initialSpeed = 1;
  d.initialTempo = 255;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(300, kSampleForwardLoop)));
  d.patterns.push_back(test::ParsePattern({"C-4 01", "", "E-4 01 | ... .. ... E60", "| ... .. ... E61", "B00"}));
  d.orders = {0, 0};
  std::vector<uint8_t> image = BuildModuleImage(d);
  ASSERT_EQ(TuneInit(nullptr, image.data()), 0);
  inspect::SongRounds rounds;
  inspect::StartWatching(rounds);
  TunePlay(0);

  // Left alone, the song ends again and again.
  const auto alone = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < alone && rounds.ends.load() < 3)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(rounds.ends.load(), 3u);

  std::mt19937 random(9);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  uint32_t seen = 0;
  while (std::chrono::steady_clock::now() < end) {
    switch (random() % 4) {
      case 0: seen = inspect::RestartSong(rounds, random() % 2); break;
      case 1: TuneStop(); break;
      case 2: TunePlay(random() % 2); break;
      case 3: seen = std::max(seen, rounds.ends.load()); break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
  }
  inspect::StopWatching();
  TuneShutdown();
  UseAudioPlatform(nullptr);
  EXPECT_GE(seen, 3u);
  EXPECT_EQ(sim::LiveObjects(), 0);
  EXPECT_EQ(sim::Misuse(), std::vector<std::string>{});
}

TEST(StreamStress, SeeksAndMutesAgainstTheStreamingThread) {
  sim::Reset();
  UseAudioPlatform(&sim::SimSoundBackend());
  sim::FreeRun(0, 8192);
  ModuleDescription d;
  d.initialSpeed = 1;
  d.initialTempo = 255;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(300, kSampleForwardLoop)));
  d.patterns.push_back(test::ParsePattern({"C-4 01 ... F02", "", "E-4 01 | C-4 01", "", "B00"}));
  d.orders = {0, 0, 0};
  std::vector<uint8_t> image = BuildModuleImage(d);
  ASSERT_EQ(TuneInit(nullptr, image.data()), 0);
  inspect::SongRounds rounds;
  inspect::StartWatching(rounds);
  TunePlay(0);

  // Seeks planned while the song plays on, taken over under the render
  // lock; mutes set from this thread while the mixer reads them.
  std::mt19937 random(11);
  uint32_t seeks = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < end) {
    switch (random() % 4) {
      case 0: {
        SeekPlan plan = PlanSeekToOrder(static_cast<uint32_t>(random() % 3));
        seeks += inspect::SeekSong(rounds, plan).has_value();
        break;
      }
      case 1: {
        SeekPlan plan = PlanSeekToFrame(random() % 3000);
        seeks += inspect::SeekSong(rounds, plan).has_value();
        break;
      }
      case 2: SetMutedChannels(static_cast<uint32_t>(random())); break;
      case 3: TuneStop(); break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
  }
  SetMutedChannels(0);
  inspect::StopWatching();
  TuneShutdown();
  UseAudioPlatform(nullptr);
  EXPECT_GT(seeks, 100u);
  EXPECT_EQ(sim::LiveObjects(), 0);
  EXPECT_EQ(sim::Misuse(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tune
