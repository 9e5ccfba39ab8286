/*
 * Renders a song offline in passes. StartSongRender loads the image into a fresh state, applies
 * the volume and start order, and sizes the buffers. RenderSongPass fills one pass through
 * FillPass, clips it to 16-bit PCM and counts the frames against the limit. EndSongRender must
 * come last to unbind the state.
 */
#include "render/song_render.h"

#include <algorithm>

#include "audio/audio.h"
#include "engine/engine.h"

namespace tune::render {

namespace {

// Fills `count` frames at `mix`. With a watch, tick stretch by tick stretch
// up to the tick that ends the song, whose frames are not kept. Returns the
// frames filled.
uint32_t FillPass(SongRender& render, uint32_t count, int32_t* mix) {
  // Without a watch, the whole pass is rendered in one call.
  if (!render.watch) {
    RenderAudio(count, mix);
    return count;
  }
  uint32_t filled = 0;
  while (filled < count) {
    // The mix buffer holds two int32 values a frame, hence the offset of 2 * filled.
    const TickStep step = RenderToNextTick(count - filled, mix + 2 * static_cast<size_t>(filled));
    // The loop breaks before adding step.frames, so the frames of the ending tick are not counted.
    if (step.ticked && TickEndsSong(*render.watch, *render.state)) {
      render.ended = true;
      break;
    }
    filled += step.frames;
  }
  return filled;
}

}  // namespace

bool StartSongRender(SongRender& render, uint8_t* image, const RenderStart& start) {
  render = SongRender{};
  render.state = std::make_unique<PlayerState>();
  if (LoadModule(*render.state, image) != 0) {
    // The engine is unbound before the state is freed, so it is not left pointing at freed memory.
    BindEngineState(nullptr);
    render.state.reset();
    return false;
  }
  if (start.volume) TuneSetVolume(VolumeFromPercent(*start.volume));
  TunePlay(start.order);
  if (start.songOnce) render.watch = MakeSongWatch(*render.state);
  render.limit = start.limit;
  // A pass size of 0 becomes 1, and anything above kMaxPassFrames is cut down to it.
  render.passFrames = std::clamp<uint32_t>(start.passFrames, 1, kMaxPassFrames);
  render.mix.resize(2 * static_cast<size_t>(render.passFrames));
  render.pcm.resize(4 * static_cast<size_t>(render.passFrames));
  return true;
}

uint32_t RenderSongPass(SongRender& render) {
  if (!render.state || render.ended || render.done >= render.limit) return 0;
  // For example, with a limit of 100000, 98000 frames done and 16376 per pass, this pass takes
  // 2000 frames.
  const uint32_t pass = static_cast<uint32_t>(std::min<uint64_t>(render.passFrames, render.limit - render.done));
  const uint32_t filled = FillPass(render, pass, render.mix.data());
  ClipToPcm16(render.mix.data(), render.pcm.data(), filled * 4);
  render.done += filled;
  return filled;
}

void EndSongRender(SongRender& render) {
  // The state is unbound only while it is still the engine's, so a state bound since then is left
  // in place.
  if (render.state && EngineState() == render.state.get()) BindEngineState(nullptr);
}

}  // namespace tune::render
