// The platform of the WebAssembly build, which renders offline only (the
// page's audio worklet calls TuneRender for each block): no sound device and
// no threads. Opening the device fails with a line that says so, and no
// streaming thread is ever started.
#include "platform/platform.h"
#include "platform/sound_device.h"
#include "platform/thread.h"

namespace tune {

namespace {

constexpr const char* kNoDevice = "no sound device in the WebAssembly build: render offline";

SoundResult NoDevice(SoundDevice** device) {
  *device = nullptr;
  return SoundResult::Failed;
}
SoundResult Fail(SoundDevice*, void*) { return SoundResult::Failed; }
SoundResult FailBuffer(SoundDevice*, const SoundBufferDescription&, SoundBuffer** buffer) {
  *buffer = nullptr;
  return SoundResult::Failed;
}
SoundResult FailFormat(SoundBuffer*, const WaveFormat&) { return SoundResult::Failed; }
SoundResult FailPlay(SoundBuffer*) { return SoundResult::Failed; }
SoundResult FailPosition(SoundBuffer*, uint32_t* playCursor) {
  *playCursor = 0;
  return SoundResult::Failed;
}
SoundResult FailLock(SoundBuffer*, uint32_t, uint32_t, uint8_t** ptr1, uint32_t* bytes1, uint8_t** ptr2,
                     uint32_t* bytes2, uint32_t) {
  *ptr1 = *ptr2 = nullptr;
  *bytes1 = *bytes2 = 0;
  return SoundResult::Failed;
}
SoundResult FailUnlock(SoundBuffer*, uint8_t*, uint32_t, uint8_t*, uint32_t) { return SoundResult::Failed; }
void ReleaseBuffer(SoundBuffer*) {}
void ReleaseDevice(SoundDevice*) {}
const char* LastError() { return kNoDevice; }

constexpr SoundBackend kNoBackend = {NoDevice, Fail,     FailBuffer, FailFormat,    FailPlay,      FailPosition,
                                     FailLock, FailUnlock, FailPlay, ReleaseBuffer, ReleaseDevice, LastError};

}  // namespace

void SilenceSdlLogging() {}

const SoundBackend& SystemSoundBackend() { return kNoBackend; }

ThreadHandle StartThread(ThreadFunction, void*, uint32_t* threadId) {
  if (threadId != nullptr) *threadId = 0;
  return nullptr;
}
void RaiseThreadPriority(ThreadHandle) {}
void SleepMilliseconds(uint32_t) {}
bool WaitForThread(ThreadHandle, uint32_t, uint32_t* exitCode) {
  if (exitCode != nullptr) *exitCode = 0;
  return true;
}
void CloseThread(ThreadHandle) {}

}  // namespace tune
