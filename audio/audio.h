// What the audio folder offers: the channel mixer, the render loop with the
// 16-bit conversion, and (device.h) the device and streaming thread.
#pragma once

#include <cstdint>

#include "engine/state.h"

namespace tune {

inline constexpr uint32_t kMixBufferFrames = 65536;

// Clears `count` frames at `output` and adds every active channel into them.
// Returns output + 2 * count.
int32_t* MixChannels(PlayerState& state, uint32_t count, int32_t* output);

// The channels left out of the mix (bit c: channel c), for a player's mute
// and solo: a muted channel plays on unheard (its position moves on as when
// heard) and the engine's state is not touched. Any thread may set it; each
// MixChannels call reads it once. 0 (none) at the start.
void SetMutedChannels(uint32_t mask);
uint32_t MutedChannels();

// Moves every active channel on by `count` frames exactly as MixChannels
// would (sample ends, loops and ping-pong turns included), writing nothing.
void AdvanceChannels(PlayerState& state, uint32_t count);

// Fills `count` stereo frames (two int32 each) at `output` from the engine's
// state, ticking the sequencer when a tick is due. Holds the render lock for
// the call; renders silence while the engine is not playing. A series of
// RenderToNextTick calls gives the same frames and leaves the same state.
void RenderAudio(uint32_t count, int32_t* output);

// What one step of the render loop did.
struct TickStep {
  uint32_t frames;  // frames rendered (or passed over), 1..count; 0 only for a count of 0
  bool ticked;      // the first of them began a tick: the sequencer ran before them
};

// One step of the render loop: runs the tick when one is due at the next
// frame, then renders at most `count` frames, never past the start of the
// following tick. Holds the render lock for the call; silence while the
// engine is not playing (or stands still on a tick length of 0), with no
// tick. A null `output` moves the clock and runs the ticks without mixing,
// for the song's timing alone: the channels' sample positions stay put.
TickStep RenderToNextTick(uint32_t count, int32_t* output);

// One step of the render loop (as RenderToNextTick) on a state of the
// caller's that no other thread sees, not the bound one: no lock, no tick
// observer, no sync callback (the state's own is left out), no mixing; the
// channels move on as they would when heard (AdvanceChannels). For a seek:
// the song played silently to a point.
TickStep StepUnheard(PlayerState& state, uint32_t count);

// The tick of such a step alone, when one is due: the state stands after the
// tick, before its first frame. Returns whether a tick ran.
bool TickUnheard(PlayerState& state);

// Called by RenderAudio right after each tick it runs (before the tick's
// frames are mixed), on the rendering thread and under the render lock, so
// that it sees the sequencer between two ticks.
// It must return quickly, allocate nothing and call nothing that takes the
// render lock.
using TickObserver = void (*)(const PlayerState& state, void* context);

// Sets the observer for the following RenderAudio calls (null: none). Takes
// the render lock: call it from outside a render call.
void ObserveTicks(TickObserver observer, void* context);

// Converts bytes / 2 values from `source` to little-endian int16 at
// `destination`, clamped to +-32500.
void ClipToPcm16(const int32_t* source, uint8_t* destination, uint32_t bytes);

}  // namespace tune
