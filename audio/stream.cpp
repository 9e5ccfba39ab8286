// Opening and closing the sound device, and the streaming thread that keeps
// its looping buffer filled with music.
#include <atomic>
#include <cstring>

#include "audio/device.h"
#include "engine/engine.h"
#include "module/pitch.h"

namespace tune {

namespace {

EngineBlock g_block;

const SoundBackend* g_backend = nullptr;  // null: the system's device
ThreadStarter g_starter = nullptr;        // null: StartThread
bool g_deviceFailed = false;              // the latest TuneInit failed at the device

constexpr uint32_t kPassMilliseconds = 25;
constexpr uint32_t kShutdownWaitMilliseconds = 1000;
constexpr uint32_t kStepMask = ~uint32_t{31};
// A lost buffer is restored and the pass retried at most this often; then
// the pass is given up, so that a device that cannot be restored neither
// spins the thread nor keeps it from seeing quitCount in time.
constexpr uint32_t kRestoresPerPass = 4;

// The device plays what the mixer makes: 16-bit stereo at the output rate.
constexpr WaveFormat kOutputFormat = Pcm16StereoFormat(kOutputRate);
constexpr SoundBufferDescription kStreamBufferDescription = StreamBufferDescription(&kOutputFormat);

const SoundBackend& Backend() { return g_backend ? *g_backend : SystemSoundBackend(); }

uint32_t QuitCount(const AudioDevice& d) {
  return AtomicRef<uint32_t>(const_cast<uint32_t&>(d.quitCount)).load(std::memory_order_acquire);
}

}  // namespace

void UseAudioPlatform(const SoundBackend* backend, ThreadStarter starter) {
  g_backend = backend;
  g_starter = starter;
}

const char* AudioDeviceError() {
  if (!g_deviceFailed) return "";
  const char* reason = Backend().lastError();
  return reason != nullptr && reason[0] != '\0' ? reason : "the sound device failed";
}

const EngineBlock& TuneEngineBlock() { return g_block; }

int32_t TuneInit(void* window, uint8_t* image) {
  std::memset(static_cast<void*>(&g_block), 0, sizeof g_block);
  g_deviceFailed = false;
  AudioDevice& d = g_block.device;
  const SoundBackend& b = Backend();

  if (LoadModule(g_block.player, image) != 0) {
    TuneShutdown();
    return -1;
  }

  bool ok = b.createDevice(&d.directSound) == SoundResult::Ok &&
            b.setCooperativeLevel(d.directSound, window) == SoundResult::Ok &&
            b.createBuffer(d.directSound, kPrimaryBufferDescription, &d.primaryBuffer) == SoundResult::Ok &&
            b.createBuffer(d.directSound, kStreamBufferDescription, &d.secondaryBuffer) == SoundResult::Ok;
  if (ok) {
    d.outputFormat = kOutputFormat;
    b.setFormat(d.primaryBuffer, d.outputFormat);  // a refused format is no error
    ok = b.lock(d.secondaryBuffer, 0, 0, &d.lockPtr1, &d.lockBytes1, &d.lockPtr2, &d.lockBytes2,
                kLockEntireBuffer) == SoundResult::Ok;
    if (ok) {
      if (d.lockPtr1) std::memset(d.lockPtr1, 0, d.lockBytes1);
      if (d.lockPtr2) std::memset(d.lockPtr2, 0, d.lockBytes2);
      ok = b.unlock(d.secondaryBuffer, d.lockPtr1, d.lockBytes1, d.lockPtr2, d.lockBytes2) ==
               SoundResult::Ok &&
           b.play(d.secondaryBuffer) == SoundResult::Ok;
    }
  }
  if (!ok) {
    g_deviceFailed = true;
    TuneShutdown();
    return -1;
  }

  // A thread that cannot be created goes unnoticed: the buffer plays its
  // silence, and TuneShutdown finds no thread to wait for.
  d.thread = (g_starter ? g_starter : StartThread)(StreamThread, nullptr, &d.threadId);
  RaiseThreadPriority(d.thread);
  return 0;
}

void TuneShutdown() {
  AudioDevice& d = g_block.device;
  AtomicRef<uint32_t>(d.quitCount).fetch_add(1, std::memory_order_release);
  if (d.thread != nullptr) {
    WaitForThread(d.thread, kShutdownWaitMilliseconds);
    CloseThread(d.thread);
    d.thread = nullptr;
  }
  // Released in this order, each once: the fields go to null as they go.
  const SoundBackend& b = Backend();
  if (d.secondaryBuffer != nullptr) {
    b.releaseBuffer(d.secondaryBuffer);
    d.secondaryBuffer = nullptr;
  }
  if (d.primaryBuffer != nullptr) {
    b.releaseBuffer(d.primaryBuffer);
    d.primaryBuffer = nullptr;
  }
  if (d.directSound != nullptr) {
    b.releaseDevice(d.directSound);
    d.directSound = nullptr;
  }
}

uint32_t StreamThread(void*) {
  AudioDevice& d = g_block.device;
  const SoundBackend& b = Backend();
  for (;;) {
    if (QuitCount(d) != 0) return 0;
    SleepMilliseconds(kPassMilliseconds);
    d.lockPtr1 = nullptr;
    d.lockPtr2 = nullptr;

    // Find the stretch played since the last pass and lock it; a lost buffer
    // is restored and the position asked again.
    uint32_t count = 0;
    bool render = false;
    for (uint32_t restores = 0;; ++restores) {
      if (b.getPosition(d.secondaryBuffer, &d.playCursor) != SoundResult::BufferLost) {
        const uint32_t position = d.playCursor & kStepMask;
        int32_t bytes = static_cast<int32_t>(position) - static_cast<int32_t>(d.writeCursor);
        if (bytes < 0) bytes += static_cast<int32_t>(kSoundBufferBytes);
        count = static_cast<uint32_t>(bytes);
        const uint32_t from = d.writeCursor;
        d.writeCursor = position;  // moves on whatever the Lock reports
        if (b.lock(d.secondaryBuffer, from, count, &d.lockPtr1, &d.lockBytes1, &d.lockPtr2,
                   &d.lockBytes2, 0) != SoundResult::BufferLost) {
          render = true;
          break;
        }
      }
      // A restore may take long: once shutdown has begun, the thread must
      // end within its wait, before the device is released under it.
      if (restores == kRestoresPerPass || QuitCount(d) != 0) break;
      b.restore(d.secondaryBuffer);
    }
    if (!render) continue;

    // Render even when no piece was locked: the music keeps the device's time.
    RenderAudio(count / kSoundFrameBytes, g_block.mixBuffer);
    const int32_t* source = g_block.mixBuffer;
    if (d.lockPtr1 != nullptr) {
      ClipToPcm16(source, d.lockPtr1, d.lockBytes1);
      source += d.lockBytes1 / 2;  // two int32 source values per 4 bytes written
    }
    if (d.lockPtr2 != nullptr) ClipToPcm16(source, d.lockPtr2, d.lockBytes2);
    b.unlock(d.secondaryBuffer, d.lockPtr1, d.lockBytes1, d.lockPtr2, d.lockBytes2);
  }
}

}  // namespace tune
