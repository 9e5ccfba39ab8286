// A song rendered offline into 16-bit stereo PCM at 44100 Hz, exactly as the
// streaming thread would hand it to the sound device: a fresh engine state,
// LoadModule, the volume, TunePlay, then RenderAudio and ClipToPcm16 in
// passes no larger than one device buffer region. Rendered once through, it
// stops at the tick that ends the song (audio/song_end.h), whose frames
// are not kept. `tune render` writes these passes to its file; the web page
// gathers them into a WAV file in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/state.h"
#include "audio/song_end.h"

namespace tune::render {

// The largest region the streaming thread renders at once: 65504 bytes.
inline constexpr uint32_t kMaxPassFrames = 65504 / 4;

struct SongRender {
  std::unique_ptr<PlayerState> state;       // bound as the engine's while rendering
  std::optional<SongWatch> watch;           // rendering once through: where the song ends
  uint64_t limit = 0;                       // frames at most
  uint64_t done = 0;                        // frames rendered so far
  uint32_t passFrames = kMaxPassFrames;     // frames per pass, 1..kMaxPassFrames
  bool ended = false;                       // the watch has seen the end
  std::vector<int32_t> mix;                 // one pass, 2 x int32 a frame
  std::vector<uint8_t> pcm;                 // one pass, 2 x int16 (little-endian) a frame
};

struct RenderStart {
  uint32_t order = 0;               // order position to start at
  std::optional<int> volume;        // master volume 0..100; none: full
  uint64_t limit = 0;               // frames at most
  bool songOnce = false;            // stop where the song ends, too
  uint32_t passFrames = kMaxPassFrames;
};

// Loads `image` (a validated module image, made playable in place: it must
// outlive the render) into a fresh engine state bound as the engine's, and
// starts it. False when the engine refuses the image.
bool StartSongRender(SongRender& render, uint8_t* image, const RenderStart& start);

// Renders the next pass into render.pcm: at most passFrames frames, up to the
// limit or the song's end. Returns the frames rendered, 0 once finished.
uint32_t RenderSongPass(SongRender& render);

// Unbinds the render's engine state.
void EndSongRender(SongRender& render);

}  // namespace tune::render
