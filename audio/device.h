// The engine's global block (AudioDevice, PlayerState, MixBuffer), the
// device's opening and closing, and the streaming thread.
#pragma once

#include <cstdint>

#include "audio/audio.h"
#include "platform/sound_device.h"
#include "platform/thread.h"

namespace tune {

// The output side of the engine: the device objects, the streaming thread
// and its cursors. Once the thread runs, it alone writes the lock fields and
// the cursors; the main thread writes quitCount (atomically) and thread.
struct AudioDevice {
  SoundBuffer* secondaryBuffer;  // the looping stream buffer of 65536 bytes
  SoundBuffer* primaryBuffer;    // only used to set the output format
  SoundDevice* directSound;      // the device
  uint32_t quitCount;            // raised by TuneShutdown; read through atomic_ref
  ThreadHandle thread;           // null until the thread is created
  uint8_t* lockPtr1;
  uint32_t lockBytes1;
  uint8_t* lockPtr2;             // the piece that wraps to the buffer's start
  uint32_t lockBytes2;
  uint32_t playCursor;           // latest play position reported
  uint32_t writeCursor;          // where the next fill begins; a multiple of 32
  uint32_t threadId;
  WaveFormat outputFormat;
};

// The engine's whole state, statically allocated and zeroed by TuneInit.
struct EngineBlock {
  AudioDevice device;
  PlayerState player;
  int32_t mixBuffer[2 * kMixBufferFrames];
};

// Zeroes the global block, loads `image`, opens the sound device on behalf of
// `window`, starts the looping buffer and the streaming thread. 0 on
// success, -1 on failure (everything created is released again).
int32_t TuneInit(void* window, uint8_t* image);

// Stops the streaming thread (waiting at most 1000 ms) and releases the
// device objects. A second call releases nothing twice.
void TuneShutdown();

// The body of the streaming thread; the parameter is ignored. Returns 0.
uint32_t StreamThread(void* parameter);

// How TuneInit starts the streaming thread.
using ThreadStarter = ThreadHandle (*)(ThreadFunction function, void* parameter, uint32_t* threadId);

// Selects the sound device and the thread starter that the next TuneInit
// uses; null selects the defaults (SystemSoundBackend and StartThread). For
// tests, which use a simulated device; call it only while the player is
// closed.
void UseAudioPlatform(const SoundBackend* backend, ThreadStarter starter = nullptr);

// Why the device could not be opened, after a failed TuneInit (empty when the
// module did not load).
const char* AudioDeviceError();

// The global block. Read the streaming thread's fields only while it is not
// running.
const EngineBlock& TuneEngineBlock();

}  // namespace tune
