#include <cstring>

#include "engine/engine.h"
#include "platform/lock.h"

namespace tune {

namespace {
ExclusiveLock g_renderLock;

struct RenderGuard {
  RenderGuard() { LockRender(); }
  ~RenderGuard() { UnlockRender(); }
  RenderGuard(const RenderGuard&) = delete;
  RenderGuard& operator=(const RenderGuard&) = delete;
};

// A TunePlay made inside a render call (from a sync callback), waiting for
// the end of the tick under way; kNoOrder when none. Only touched by the
// thread that holds the render lock.
uint32_t g_deferredOrder = kNoOrder;

// The body of TunePlay; the caller holds the render lock.
void StartPlayback(PlayerState& state, uint32_t order) {
  g_deferredOrder = kNoOrder;
  if (LoadShared(state.playing) != 0) return;
  ResetPlayback(state, order);
  StoreShared(state.playing, static_cast<uint8_t>(LoadShared(state.playing) + 1));
}

}  // namespace

void ResetPlayback(PlayerState& state, uint32_t order) {
  PlayerState* s = &state;
  s->nextOrder = static_cast<int32_t>(order);
  StoreShared(s->order, order);
  StoreShared(s->row, 0u);
  std::memset(static_cast<void*>(s->channels), 0, sizeof(s->channels));
  for (int i = 0; i < kMaxChannels; ++i) s->channels[i].panning = s->header.channelPanning[i];
  s->globalVolume = 64;
  s->nextRow = 0;
  StoreShared(s->syncValue, uint8_t{0});
  s->speed = s->header.initialSpeed;
  s->tick = static_cast<uint8_t>(s->speed - 1);
  // A header tempo of 0 cannot occur in a valid image; keep the old tick
  // length rather than divide by zero (RenderAudio stands still on a zero
  // tick length).
  if (s->header.initialTempo != 0) SetTempo(*s, s->header.initialTempo);
}

void LockRender() { AcquireLock(g_renderLock); }

void UnlockRender() { ReleaseLock(g_renderLock); }

bool RenderLockHeldHere() { return LockHeldHere(g_renderLock); }

void SetTempo(PlayerState& state, uint8_t tempo) {
  state.tickLength = 56448000u / (2u * tempo);
}

void TunePlay(uint32_t order) {
  PlayerState* s = EngineState();
  if (s == nullptr || order == kNoOrder) return;
  // From inside a render call (a sync callback, where a host jumps at a
  // sync mark with TuneStop and TunePlay) a restart now would rewrite the
  // state under the running tick: it waits for the end of that tick.
  if (RenderLockHeldHere()) {
    g_deferredOrder = order;
    return;
  }
  RenderGuard guard;
  StartPlayback(*s, order);
}

void RunDeferredPlay(PlayerState& state) {
  if (g_deferredOrder != kNoOrder) StartPlayback(state, g_deferredOrder);
}

void TuneStop() {
  PlayerState* s = EngineState();
  if (s == nullptr) return;
  AtomicRef<uint8_t> playing(s->playing);
  uint8_t value = playing.load(std::memory_order_relaxed);
  while (value != 0 &&
         !playing.compare_exchange_weak(value, static_cast<uint8_t>(value - 1),
                                        std::memory_order_relaxed)) {
  }
}

void TuneSetVolume(uint8_t volume) {
  if (PlayerState* s = EngineState()) StoreShared(s->masterVolume, volume);
}

uint32_t TuneGetPosition() {
  PlayerState* s = EngineState();
  if (s == nullptr) return 0;
  return ((LoadShared(s->order) & 255u) << 8) | (LoadShared(s->row) & 255u);
}

uint32_t TuneGetSyncValue() {
  PlayerState* s = EngineState();
  return s ? LoadShared(s->syncValue) : 0u;
}

void TuneSetSyncCallback(SyncCallback callback) {
  if (PlayerState* s = EngineState()) StoreShared(s->syncCallback, callback);
}

}  // namespace tune
