// Muting at the mixing step: a muted channel is left out of the mix and
// plays on unheard, so that the song is the same once it is heard again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/audio.h"
#include "engine/engine.h"
#include "module/builder.h"
#include "tests/support/song_text.h"

namespace tune {
namespace {

std::vector<int32_t> Render(const ModuleDescription& song, uint32_t mutedFrames, uint32_t muted, uint32_t frames) {
  std::vector<uint8_t> image = BuildModuleImage(song);
  auto state = std::make_unique<PlayerState>();
  EXPECT_EQ(LoadModule(*state, image.data()), 0u);
  TunePlay(0);
  std::vector<int32_t> out(2 * size_t{frames});
  SetMutedChannels(muted);
  RenderAudio(mutedFrames, out.data());
  SetMutedChannels(0);
  RenderAudio(frames - mutedFrames, out.data() + 2 * size_t{mutedFrames});
  BindEngineState(nullptr);
  return out;
}

ModuleDescription TwoChannels(const char* second) {
  ModuleDescription d;
  d.channelCount = 2;
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(3000)));
  d.instruments.push_back(test::SingleSampleInstrument(test::RampSample(90, kSamplePingPong, 30)));
  d.patterns.push_back(test::ParsePattern({std::string("C-4 01 ... F03 | ") + second, "", "D-4 .. | ... .. ... A02", ""}));
  return d;
}

TEST(Mute, AMutedChannelPlaysOnUnheard) {
  constexpr uint32_t kFrames = 12000;
  constexpr uint32_t kMuted = 5000;
  const std::vector<int32_t> heard = Render(TwoChannels("E-4 02"), 0, 0, kFrames);
  const std::vector<int32_t> muted = Render(TwoChannels("E-4 02"), kMuted, 1u << 1, kFrames);
  // While muted: what the song sounds like without the channel's note.
  const std::vector<int32_t> without = Render(TwoChannels("..."), 0, 0, kMuted);
  EXPECT_TRUE(std::equal(without.begin(), without.end(), muted.begin()));
  // Heard again: where it would be had it been heard all along.
  EXPECT_TRUE(std::equal(heard.begin() + 2 * kMuted, heard.end(), muted.begin() + 2 * kMuted));
  EXPECT_NE(heard, muted);
}

}  // namespace
}  // namespace tune
