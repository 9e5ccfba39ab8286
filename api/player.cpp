// The C interface of tune/player.h over the engine, the render loop, the
// device and the unpacker. Besides passing calls on, it keeps the two ways
// of playing apart: the engine has one bound state per process, so a song
// on the device and a song offline cannot share it.
#include "tune/player.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "audio/device.h"
#include "audio/seek.h"
#include "engine/engine.h"
#include "module/module.h"
#include "unpack/unpack.h"

namespace {

static_assert(TUNE_OUTPUT_RATE == tune::kOutputRate, "the public rate is the pitch model's");

// Frames rendered per step of TuneRender; the output does not depend on it.
constexpr uint32_t kRenderChunkFrames = 4096;

// Which way the engine plays, if any. Written by the main thread only.
enum class Mode : uint8_t { None, Device, Offline };
std::atomic<Mode> g_mode{Mode::None};

tune::PlayerState g_offline;
int32_t g_mix[2 * kRenderChunkFrames];

void CopyLine(const std::string& line, char* problem, size_t problemSize) {
  if (problem == nullptr || problemSize == 0) return;
  const size_t n = std::min(line.size(), problemSize - 1);
  std::memcpy(problem, line.data(), n);
  problem[n] = '\0';
}

}  // namespace

extern "C" {

int32_t TuneCheckImage(const uint8_t* image, size_t size, char* problem, size_t problemSize) {
  std::string line;
  if (image == nullptr) {
    CopyLine("no image", problem, problemSize);
    return -1;
  }
  if (tune::ValidateModuleImage(image, size, &line)) {
    CopyLine("", problem, problemSize);
    return 0;
  }
  CopyLine(line, problem, problemSize);
  return -1;
}

uint32_t TunePackedSize(const uint8_t* packed, size_t size) {
  if (packed == nullptr || size < tune::kPackedHeaderSize) return 0;
  return tune::PackedSize(packed);
}

uint32_t TuneUnpack(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t capacity,
                    char* problem, size_t problemSize) {
  if (packed == nullptr || (out == nullptr && capacity != 0)) {
    CopyLine("no data", problem, problemSize);
    return 0;
  }
  const tune::UnpackResult r = tune::UnpackBounded(packed, packedSize, out, capacity);
  CopyLine(r.error == tune::UnpackError::None ? "" : tune::UnpackErrorText(r.error), problem,
           problemSize);
  return r.size;
}

int32_t TuneInit(void* window, uint8_t* image) {
  // A second TuneInit would clear the state under the running thread.
  if (image == nullptr || g_mode.load() != Mode::None) return -1;
  if (tune::TuneInit(window, image) != 0) return -1;
  g_mode.store(Mode::Device);
  return 0;
}

void TuneShutdown(void) {
  if (g_mode.load() != Mode::Device) return;
  tune::TuneShutdown();
  g_mode.store(Mode::None);
}

const char* TuneDeviceError(void) { return tune::AudioDeviceError(); }

void TunePlay(uint32_t order) { tune::TunePlay(order); }
void TuneStop(void) { tune::TuneStop(); }
void TuneSetVolume(uint8_t volume) { tune::TuneSetVolume(volume); }
// Unsigned here: every value above 100 (up to 0xFFFFFFFF) is 100.
uint8_t TuneVolumeFromPercent(uint32_t percent) {
  return tune::VolumeFromPercent(static_cast<int32_t>(percent > 100 ? 100 : percent));
}
uint32_t TuneGetPosition(void) { return tune::TuneGetPosition(); }
uint32_t TuneGetSyncValue(void) { return tune::TuneGetSyncValue(); }
void TuneSetSyncCallback(TuneSyncCallback callback) { tune::TuneSetSyncCallback(callback); }

int32_t TuneSeekOrder(uint32_t order) {
  if (g_mode.load() == Mode::None) return -1;
  const tune::SeekPlan plan = tune::PlanSeekToOrder(order);
  if (!tune::ApplySeek(plan)) return -1;
  return plan.outcome == tune::SeekOutcome::kReached ? 0 : 1;
}

int32_t TuneSeekFrame(uint32_t frame) {
  if (g_mode.load() == Mode::None) return -1;
  return tune::ApplySeek(tune::PlanSeekToFrame(frame)) ? 0 : -1;
}

int32_t TuneLoad(uint8_t* image) {
  if (image == nullptr || g_mode.load() == Mode::Device) return -1;
  g_mode.store(Mode::None);
  std::memset(static_cast<void*>(&g_offline), 0, sizeof g_offline);
  if (tune::LoadModule(g_offline, image) != 0) {
    tune::BindEngineState(nullptr);
    return -1;
  }
  g_mode.store(Mode::Offline);
  return 0;
}

uint32_t TuneRender(int16_t* frames, uint32_t count) {
  if (frames == nullptr || g_mode.load() != Mode::Offline) return 0;
  // The device receives little-endian samples; on the machines this builds
  // for, that is int16_t as it lies in memory.
  uint8_t* out = reinterpret_cast<uint8_t*>(frames);
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(kRenderChunkFrames, count - done);
    tune::RenderAudio(n, g_mix);
    tune::ClipToPcm16(g_mix, out + 4 * static_cast<size_t>(done), 4 * n);
    done += n;
  }
  return count;
}

void TuneUnload(void) {
  if (g_mode.load() != Mode::Offline) return;
  tune::BindEngineState(nullptr);
  g_mode.store(Mode::None);
}

}  // extern "C"
