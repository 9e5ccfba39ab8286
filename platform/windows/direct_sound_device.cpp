// The sound device over DirectSound. The device and buffer handles are the
// IDirectSound and IDirectSoundBuffer objects themselves; every call passes
// its arguments straight on and reports DS_OK as success, DSERR_BUFFERLOST as
// a lost buffer and anything else as a failure.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <atomic>

#include "platform/sound_device.h"

namespace tune {

namespace {

// Flag words go to DirectSound untranslated, so each portable constant has to equal its
// DirectSound counterpart, and these checks enforce that at compile time.
static_assert(kBufferPrimary == DSBCAPS_PRIMARYBUFFER);
static_assert(kBufferAccuratePosition == DSBCAPS_GETCURRENTPOSITION2);
static_assert(kBufferGlobalFocus == DSBCAPS_GLOBALFOCUS);
static_assert(kLockEntireBuffer == DSBLOCK_ENTIREBUFFER);

// A handle is the COM interface pointer itself, reinterpreted. No wrapper record exists, so
// releasing the handle releases the interface.
IDirectSound* DeviceOf(SoundDevice* device) { return reinterpret_cast<IDirectSound*>(device); }
IDirectSoundBuffer* BufferOf(SoundBuffer* buffer) {
  return reinterpret_cast<IDirectSoundBuffer*>(buffer);
}

// The message of the latest failing call: one of the constant texts below,
// so that either thread may set it without formatting or a buffer to share.
std::atomic<const char*> g_lastError{""};

// Records the caller's fixed message on any failure. A success leaves the previous message in
// place.
SoundResult Result(HRESULT result, const char* failure) {
  if (result == DS_OK) return SoundResult::Ok;
  g_lastError.store(failure, std::memory_order_relaxed);
  return result == DSERR_BUFFERLOST ? SoundResult::BufferLost : SoundResult::Failed;
}

// Copies field by field into the system record. cbSize comes from extraSize, which is 0 in formats
// built by Pcm16StereoFormat.
WAVEFORMATEX WaveFormatOf(const WaveFormat& format) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = format.formatTag;
  wave.nChannels = format.channels;
  wave.nSamplesPerSec = format.samplesPerSec;
  wave.nAvgBytesPerSec = format.avgBytesPerSec;
  wave.nBlockAlign = format.blockAlign;
  wave.wBitsPerSample = format.bitsPerSample;
  wave.cbSize = format.extraSize;
  return wave;
}

SoundResult CreateDevice(SoundDevice** device) {
  IDirectSound* directSound = nullptr;
  const HRESULT result = DirectSoundCreate(nullptr, &directSound, nullptr);
  *device = reinterpret_cast<SoundDevice*>(directSound);
  return Result(result, "DirectSound: DirectSoundCreate failed");
}

SoundResult SetCooperativeLevel(SoundDevice* device, void* window) {
  return Result(DeviceOf(device)->SetCooperativeLevel(static_cast<HWND>(window), DSSCL_EXCLUSIVE),
                "DirectSound: SetCooperativeLevel failed");
}

SoundResult CreateBuffer(SoundDevice* device, const SoundBufferDescription& description,
                         SoundBuffer** buffer) {
  // The five-field form of the description.
  WAVEFORMATEX format{};
  if (description.format != nullptr) format = WaveFormatOf(*description.format);
  // dwSize taken from DSBUFFERDESC1 tells DirectSound which layout it is reading. The cast below
  // only changes the pointer type.
  DSBUFFERDESC1 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = description.flags;
  desc.dwBufferBytes = description.bytes;
  desc.dwReserved = 0;
  desc.lpwfxFormat = description.format != nullptr ? &format : nullptr;
  IDirectSoundBuffer* created = nullptr;
  const HRESULT result = DeviceOf(device)->CreateSoundBuffer(
      reinterpret_cast<const DSBUFFERDESC*>(&desc), &created, nullptr);
  *buffer = reinterpret_cast<SoundBuffer*>(created);
  return Result(result, "DirectSound: CreateSoundBuffer failed");
}

SoundResult SetFormat(SoundBuffer* primary, const WaveFormat& format) {
  const WAVEFORMATEX wave = WaveFormatOf(format);
  return Result(BufferOf(primary)->SetFormat(&wave), "DirectSound: SetFormat failed");
}

SoundResult Play(SoundBuffer* buffer) {
  // DSBPLAY_LOOPING makes the buffer wrap back to offset 0 at its end, which the ring of the
  // streaming code needs. The first two arguments must be 0.
  return Result(BufferOf(buffer)->Play(0, 0, DSBPLAY_LOOPING), "DirectSound: Play failed");
}

SoundResult GetPosition(SoundBuffer* buffer, uint32_t* playCursor) {
  // A failed query may leave the position as it was.
  DWORD position = *playCursor;
  const HRESULT result = BufferOf(buffer)->GetCurrentPosition(&position, nullptr);
  *playCursor = position;
  return Result(result, "DirectSound: GetCurrentPosition failed");
}

SoundResult Lock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, uint8_t** ptr1,
                 uint32_t* bytes1, uint8_t** ptr2, uint32_t* bytes2, uint32_t flags) {
  void* piece1 = nullptr;
  void* piece2 = nullptr;
  DWORD length1 = 0;
  DWORD length2 = 0;
  const HRESULT result =
      BufferOf(buffer)->Lock(offset, bytes, &piece1, &length1, &piece2, &length2, flags);
  // Pieces are forced to null and 0 on failure, whatever Lock left in them, to keep the
  // interface's promise of null pieces on failure.
  if (result != DS_OK) {
    piece1 = piece2 = nullptr;
    length1 = length2 = 0;
  }
  *ptr1 = static_cast<uint8_t*>(piece1);
  *bytes1 = length1;
  *ptr2 = static_cast<uint8_t*>(piece2);
  *bytes2 = length2;
  return Result(result, "DirectSound: Lock failed");
}

SoundResult Unlock(SoundBuffer* buffer, uint8_t* ptr1, uint32_t bytes1, uint8_t* ptr2,
                   uint32_t bytes2) {
  // Takes the same pointers and lengths that Lock handed out, including a null second piece when
  // the region did not wrap.
  return Result(BufferOf(buffer)->Unlock(ptr1, bytes1, ptr2, bytes2), "DirectSound: Unlock failed");
}

SoundResult Restore(SoundBuffer* buffer) {
  // Restore regains only the buffer's memory, not its contents, so the buffer has to be written
  // again after it succeeds.
  return Result(BufferOf(buffer)->Restore(), "DirectSound: Restore failed");
}

void ReleaseBuffer(SoundBuffer* buffer) { BufferOf(buffer)->Release(); }

void ReleaseDevice(SoundDevice* device) { DeviceOf(device)->Release(); }

const char* LastError() { return g_lastError.load(std::memory_order_relaxed); }

constexpr SoundBackend kDirectSoundBackend = {
    CreateDevice, SetCooperativeLevel, CreateBuffer, SetFormat, Play,          GetPosition,
    Lock,         Unlock,              Restore,      ReleaseBuffer, ReleaseDevice, LastError,
};

}  // namespace

const SoundBackend& DirectSoundBackend() { return kDirectSoundBackend; }
// On Windows the system backend is this same record, the one DirectSoundBackend returns.
const SoundBackend& SystemSoundBackend() { return kDirectSoundBackend; }

}  // namespace tune
