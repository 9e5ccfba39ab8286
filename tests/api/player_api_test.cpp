// The C interface as another program uses it, through tune/player.h alone
// wherever it can.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "assets/demo_image.h"
#include "audio/audio.h"
#include "audio/device.h"
#include "embedded_demo.h"
#include "engine/engine.h"
#include "module/builder.h"
#include "tests/support/sim_sound_device.h"
#include "tests/support/song_text.h"
#include "tune/player.h"

namespace tune {
namespace {

std::vector<uint8_t> SongImage() {
  ModuleDescription d;
  d.initialSpeed = 3;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(200, kSampleForwardLoop)));
  d.patterns.push_back(test::ParsePattern({"C-4 01 | ... .. | G-4 01", "", "E-4 01 ... A04", "", "A-4 01 | C-5 01"}));
  d.orders = {0, 0};
  return BuildModuleImage(d);
}

// The engine's own render of the first `frames` frames from order 0, as the
// device would receive them.
std::vector<int16_t> EngineRender(uint32_t frames) {
  std::vector<uint8_t> image = SongImage();
  auto state = std::make_unique<PlayerState>();
  EXPECT_EQ(LoadModule(*state, image.data()), 0u);
  tune::TunePlay(0);
  std::vector<int32_t> mix(2 * size_t{frames});
  RenderAudio(frames, mix.data());
  std::vector<int16_t> pcm(2 * size_t{frames});
  ClipToPcm16(mix.data(), reinterpret_cast<uint8_t*>(pcm.data()), 4 * frames);
  BindEngineState(nullptr);
  return pcm;
}

TEST(PlayerApi, OfflineRenderIsTheEnginesOwnInAnyChunks) {
  constexpr uint32_t kFrames = 30000;
  const std::vector<int16_t> expected = EngineRender(kFrames);
  std::vector<uint8_t> image = SongImage();
  ASSERT_EQ(::TuneCheckImage(image.data(), image.size(), nullptr, 0), 0);
  ASSERT_EQ(::TuneLoad(image.data()), 0);
  ::TunePlay(0);
  std::vector<int16_t> got(2 * size_t{kFrames});
  uint32_t done = 0;
  for (uint32_t chunk : {1u, 777u, 5000u, 10000u}) {
    ASSERT_EQ(::TuneRender(got.data() + 2 * done, chunk), chunk);
    done += chunk;
  }
  ASSERT_EQ(::TuneRender(got.data() + 2 * done, kFrames - done), kFrames - done);
  EXPECT_EQ(got, expected);
  EXPECT_NE(got, std::vector<int16_t>(got.size(), 0));
  ::TuneUnload();
  EXPECT_EQ(::TuneRender(got.data(), 10), 0u);
  EXPECT_EQ(::TuneGetPosition(), 0u);
}

// The seek's own tests are in tests/audio; here its C face: the results and
// the frames after a seek by order and by time.
TEST(PlayerApi, SeekingLandsWhereThePlayedSongIs) {
  // Order 1 (the pattern again) begins after 5 rows of 3 ticks of 882 frames.
  constexpr uint32_t kOrder1 = 5 * 3 * 882;
  constexpr uint32_t kFrames = 20000;
  const std::vector<int16_t> through = EngineRender(kOrder1 + kFrames);
  const std::vector<int16_t> after(through.begin() + 2 * kOrder1, through.end());
  std::vector<uint8_t> image = SongImage();
  EXPECT_EQ(::TuneSeekOrder(1), -1);  // nothing loaded
  ASSERT_EQ(::TuneLoad(image.data()), 0);
  std::vector<int16_t> got(2 * size_t{kFrames});
  EXPECT_EQ(::TuneSeekOrder(1), 0);
  EXPECT_EQ(::TuneGetPosition(), 0x100u);
  ASSERT_EQ(::TuneRender(got.data(), kFrames), kFrames);
  EXPECT_EQ(got, after);
  EXPECT_EQ(::TuneSeekFrame(kOrder1), 0);
  ASSERT_EQ(::TuneRender(got.data(), kFrames), kFrames);
  EXPECT_EQ(got, after);
  const uint32_t position = ::TuneGetPosition();
  EXPECT_EQ(::TuneSeekOrder(2), -1);
  EXPECT_EQ(::TuneSeekFrame(2 * kOrder1), -1);  // the song's end
  EXPECT_EQ(::TuneGetPosition(), position);     // untouched by a refusal
  ::TuneUnload();
}

TEST(PlayerApi, ThePlayerOnTheDeviceAndOfflineExcludeEachOther) {
  sim::Reset();
  sim::FreeRun(0, 4096);
  UseAudioPlatform(&sim::SimSoundBackend());
  std::vector<uint8_t> image = SongImage();
  std::vector<uint8_t> other = SongImage();
  ASSERT_EQ(::TuneInit(nullptr, image.data()), 0);
  // A second TuneInit would clear the state under the running thread.
  EXPECT_EQ(::TuneInit(nullptr, other.data()), -1);
  EXPECT_EQ(::TuneLoad(other.data()), -1);
  int16_t frames[8];
  EXPECT_EQ(::TuneRender(frames, 4), 0u);
  ::TuneShutdown();
  ::TuneShutdown();  // again: nothing happens
  EXPECT_EQ(sim::LiveObjects(), 0);
  EXPECT_EQ(sim::Misuse(), std::vector<std::string>{});
  UseAudioPlatform(nullptr);

  ASSERT_EQ(::TuneLoad(other.data()), 0);
  EXPECT_EQ(::TuneInit(nullptr, image.data()), -1);
  ::TuneUnload();
}

TEST(PlayerApi, RefusalsSayWhyInTheCallersBuffer) {
  std::vector<uint8_t> image = SongImage();
  image.resize(image.size() - 1);
  char problem[256];
  EXPECT_EQ(::TuneCheckImage(image.data(), image.size(), problem, sizeof problem), -1);
  EXPECT_GT(std::strlen(problem), 10u);
  char tiny[8];
  EXPECT_EQ(::TuneCheckImage(image.data(), image.size(), tiny, sizeof tiny), -1);
  EXPECT_EQ(std::strlen(tiny), 7u);
  EXPECT_EQ(std::strncmp(tiny, problem, 7), 0);
  EXPECT_EQ(::TuneLoad(reinterpret_cast<uint8_t*>(problem)), -1);  // no magic

  // The demonstration song, packed: its size, the bounded unpack, and the
  // refusals of a short buffer and damaged data.
  const uint32_t size = ::TunePackedSize(kDemoPackedImage, kDemoPackedImageSize);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> unpacked(size);
  EXPECT_EQ(::TuneUnpack(kDemoPackedImage, kDemoPackedImageSize, unpacked.data(), size, problem, sizeof problem),
            size);
  EXPECT_STREQ(problem, "");
  EXPECT_EQ(::TuneCheckImage(unpacked.data(), size, nullptr, 0), 0);
  EXPECT_EQ(::TuneUnpack(kDemoPackedImage, kDemoPackedImageSize, unpacked.data(), size - 1, problem, sizeof problem),
            0u);
  EXPECT_GT(std::strlen(problem), 0u);
  std::vector<uint8_t> damaged(kDemoPackedImage, kDemoPackedImage + kDemoPackedImageSize);
  damaged[damaged.size() / 2] ^= 0x40;
  EXPECT_EQ(::TuneUnpack(damaged.data(), damaged.size(), unpacked.data(), size, problem, sizeof problem), 0u);
  EXPECT_GT(std::strlen(problem), 0u);
  EXPECT_EQ(::TunePackedSize(kDemoPackedImage, 9), 0u);
}

TEST(PlayerApi, VolumeFromPercent) {
  EXPECT_EQ(::TuneVolumeFromPercent(100), 64);
  EXPECT_EQ(::TuneVolumeFromPercent(50), 32);
  EXPECT_EQ(::TuneVolumeFromPercent(1), 0);
  EXPECT_EQ(::TuneVolumeFromPercent(99), 63);
  EXPECT_EQ(::TuneVolumeFromPercent(1000), 64);
  // Values that a signed percentage would read as negative are above 100 too.
  EXPECT_EQ(::TuneVolumeFromPercent(0x7FFFFFFFu), 64);
  EXPECT_EQ(::TuneVolumeFromPercent(0x80000000u), 64);
  EXPECT_EQ(::TuneVolumeFromPercent(0xFFFFFFFFu), 64);
  EXPECT_EQ(::TuneVolumeFromPercent(0), 0);
}

TEST(EmbedSong, TheBuildCarriesTheSongPackedAsTunedemoCarriesIt) {
  // tune_embed_song of the demonstration song's packed data: the same bytes.
  ASSERT_EQ(embedded_demo_size, kDemoPackedImageSize);
  EXPECT_EQ(std::memcmp(embedded_demo, kDemoPackedImage, kDemoPackedImageSize), 0);
  std::vector<uint8_t> image(::TunePackedSize(embedded_demo, embedded_demo_size));
  ASSERT_EQ(::TuneUnpack(embedded_demo, embedded_demo_size, image.data(), image.size(), nullptr, 0), image.size());
  EXPECT_EQ(::TuneCheckImage(image.data(), image.size(), nullptr, 0), 0);
}

}  // namespace
}  // namespace tune
