// What the engine folder offers: the loader, the control interface for a
// host, the tick sequencer with its command table, and the per-tick channel
// update.
#pragma once

#include <cstdint>

#include "engine/state.h"
#include "module/pitch.h"

namespace tune {

// ---- loader (main thread, before the streaming thread exists) ----------------

// Binds the engine to `state`, copies and relocates the header, decodes
// delta-coded sample data in place (once: the image's flag is cleared) and
// builds the waveforms. Returns 0 when loaded, 1 when the magic is wrong.
// The image is trusted: run ValidateModuleImage first on anything from outside.
uint32_t LoadModule(PlayerState& state, uint8_t* image);

// Fills state.waveTables: sine, rising ramp, square, falling ramp.
void BuildWaveTables(PlayerState& state);

// The quarter-wave table: 64 x sin(pi k / 128), rounded, k = 0..63.
extern const int8_t kQuarterWave[64];

// ---- control interface (any thread) -----------------------------------------

inline constexpr uint32_t kNoOrder = 0xFFFFFFFFu;

// Starts playback at `order`; ignored while playing and for order kNoOrder.
// From inside a render call (a sync callback) the start waits for the end of
// the tick under way, when RenderAudio calls RunDeferredPlay.
void TunePlay(uint32_t order);
// What TunePlay does to the song's state, on its own: the song at `order`
// with every channel reset and the header's speed, tempo and global volume.
// Touches neither the playing counter, the master volume nor the sync
// callback; the caller owns `state` or holds the render lock.
void ResetPlayback(PlayerState& state, uint32_t order);
// Carries out a TunePlay made inside this render call, if any. RenderAudio
// calls it after each tick, holding the render lock.
void RunDeferredPlay(PlayerState& state);
// Lowers the playing counter when it is nonzero. Safe from a sync callback.
void TuneStop();
// Stores the master volume byte (64 = full), heard from the next tick.
void TuneSetVolume(uint8_t volume);
// The master volume for a percentage: percent / 1.5625 truncated, which is
// percent x 64 / 100 (100 gives 64, 50 gives 32); outside 0..100 the nearer
// end, since above 64 the mixer's volume steps overflow.
inline uint8_t VolumeFromPercent(int32_t percent) {
  const int32_t clamped = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  return static_cast<uint8_t>(clamped * 64 / 100);
}
// (order & 255) << 8 | (row & 255).
uint32_t TuneGetPosition();
uint32_t TuneGetSyncValue();
void TuneSetSyncCallback(SyncCallback callback);

// ---- seeking: a second state beside the bound one ------------------------

// Copies what loading `from` made (header, relocated tables, waveforms) into
// `to`, a state of the caller's that the engine does not see; the rest of
// `to` is cleared and its master volume is `from`'s. Reads only what no
// thread changes after loading: safe while `from` plays.
void CopyLoadedSong(PlayerState& to, const PlayerState& from);

// Makes the bound state `to` take on the playback of `from` (a state copied
// by CopyLoadedSong from it and played on): position, speed, tempo, global
// volume, channels and the tick clock, and sets it playing. Keeps `to`'s
// master volume and sync callback. The caller holds the render lock.
void AdoptPlayback(PlayerState& to, const PlayerState& from);

// tickLength = 56448000 / (2 x tempo).
void SetTempo(PlayerState& state, uint8_t tempo);

// The render lock: RenderAudio holds it for each call; TunePlay takes it, so
// a restart never overlaps a render call. While the calling thread holds it
// (inside a sync callback), RenderLockHeldHere() is true.
void LockRender();
void UnlockRender();
bool RenderLockHeldHere();

// ---- sequencer (streaming thread) -------------------------------------------

// The table: the row-tick handlers of the effects (indexed by effect number),
// their every-tick handlers, then the row-tick and the every-tick handlers of
// the 16 volume-column commands (indexed by the volume byte's high nibble).
inline constexpr uint32_t kTickCommandBase = kEffectCount;
inline constexpr uint32_t kColumnCommandBase = 2 * kEffectCount;
inline constexpr uint32_t kColumnTickCommandBase = kColumnCommandBase + 16;
inline constexpr int kCommandCount = kColumnTickCommandBase + 16;

using CommandHandler = void (*)(PlayerState&, ChannelState&);
extern const CommandHandler CommandTable[kCommandCount];

void ProcessTick(PlayerState& state);
void TriggerNote(PlayerState& state, ChannelState& channel);
void RunCommand(PlayerState& state, ChannelState& channel, uint32_t index);
int32_t ClampPeriod(const PlayerState& state, int32_t period);

// ---- envelopes, auto-vibrato and pitch ----------------------------------------

// The note's period and its step follow the pitch model (module/pitch.h).
void UpdateChannel(PlayerState& state, ChannelState& channel);

}  // namespace tune
