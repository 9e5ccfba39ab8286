// The sound device over SDL2 audio in pull mode.
//
// The stream buffer is our own 65536-byte ring. SDL's audio thread calls
// Pull for each period and copies the next bytes of the ring from the play
// position, which only Pull advances; the position therefore counts the
// bytes the device has actually taken. The streaming thread writes only the
// stretch behind that position (Lock/Unlock hand out pieces of the ring), so
// Pull reads ahead of it. Should Pull ever come round to a locked stretch
// (the writer stalled for a whole buffer length), the two sides meet through
// a pair of sequentially consistent flags: Pull publishes the stretch it is
// about to read and then looks at the locked stretch, Lock publishes its
// stretch and then looks at what Pull reads. At least one of them sees the
// other: Pull plays silence in place of a locked stretch, and a Lock that
// would overlap a read in progress fails, so no byte is ever read and written
// at once.
//
// A device that SDL reports stopped (removed, or failed) makes the position
// query and Lock answer BufferLost; Restore reopens the device, and playing
// resumes at the same position of the ring.
#include <SDL.h>
#include <cstdio>
#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "platform/sdl_library.h"
#include "platform/sound_device.h"

namespace tune {

namespace {

// Frames per device period; smaller periods underrun on busy machines.
constexpr Uint16 kPeriodFrames = 2048;
constexpr uint32_t kRingMask = kSoundBufferBytes - 1;

struct SdlDevice : SoundDevice {
  void* window = nullptr;
};

struct SdlBuffer : SoundBuffer {
  bool primary = false;
  WaveFormat format{};
  // Stream buffer only.
  uint8_t* bytes = nullptr;
  SDL_AudioDeviceID device = 0;
  bool playing = false;
  std::atomic<uint32_t> playPosition{0};  // advanced by Pull alone
  std::atomic<uint64_t> locked{0};        // stretch under Lock, or 0
  std::atomic<uint64_t> reading{0};       // stretch Pull is copying, or 0
};

thread_local char t_lastError[256] = "";

void SetError(const char* what) {
  const char* reason = Sdl() != nullptr ? Sdl()->GetError() : nullptr;
  if (reason != nullptr && reason[0] != '\0')
    std::snprintf(t_lastError, sizeof t_lastError, "%s: %s", what, reason);
  else
    std::snprintf(t_lastError, sizeof t_lastError, "%s", what);
}

// A stretch of the ring as one word: offset in the high half, length (1 to
// 65536) in the low half, so that 0 means none.
uint64_t Stretch(uint32_t offset, uint32_t bytes) { return (uint64_t{offset} << 32) | bytes; }

bool Overlap(uint64_t a, uint64_t b) {
  const uint32_t aOffset = static_cast<uint32_t>(a >> 32), aBytes = static_cast<uint32_t>(a);
  const uint32_t bOffset = static_cast<uint32_t>(b >> 32), bBytes = static_cast<uint32_t>(b);
  return ((bOffset - aOffset) & kRingMask) < aBytes || ((aOffset - bOffset) & kRingMask) < bBytes;
}

void SDLCALL Pull(void* userdata, Uint8* out, int length) {
  SdlBuffer* buffer = static_cast<SdlBuffer*>(userdata);
  uint32_t position = buffer->playPosition.load(std::memory_order_relaxed);
  uint32_t left = static_cast<uint32_t>(length);
  while (left > 0) {
    const uint32_t n = left < 16384 ? left : 16384;
    const uint64_t stretch = Stretch(position, n);
    buffer->reading.store(stretch, std::memory_order_seq_cst);
    const uint64_t locked = buffer->locked.load(std::memory_order_seq_cst);
    if (locked != 0 && Overlap(stretch, locked)) {
      std::memset(out, 0, n);
    } else {
      const uint32_t first = n < kSoundBufferBytes - position ? n : kSoundBufferBytes - position;
      std::memcpy(out, buffer->bytes + position, first);
      std::memcpy(out + first, buffer->bytes, n - first);
    }
    buffer->reading.store(0, std::memory_order_release);
    position = (position + n) & kRingMask;
    buffer->playPosition.store(position, std::memory_order_release);
    out += n;
    left -= n;
  }
}

bool OpenStream(SdlBuffer* buffer) {
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(buffer->format.samplesPerSec);
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = kPeriodFrames;
  want.callback = Pull;
  want.userdata = buffer;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware takes.
  buffer->device = Sdl()->OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (buffer->device == 0) {
    SetError("cannot open the sound device");
    return false;
  }
  if (buffer->playing) Sdl()->PauseAudioDevice(buffer->device, 0);
  return true;
}

bool Lost(const SdlBuffer* buffer) {
  if (buffer->device != 0 && Sdl()->GetAudioDeviceStatus(buffer->device) != SDL_AUDIO_STOPPED) return false;
  std::snprintf(t_lastError, sizeof t_lastError, "the sound device was lost");
  return true;
}

SdlBuffer* Stream(SoundBuffer* buffer) {
  SdlBuffer* b = static_cast<SdlBuffer*>(buffer);
  return b != nullptr && !b->primary ? b : nullptr;
}

void SDLCALL NoLog(void*, int, SDL_LogPriority, const char*) {}
void NoAlsaError(const char*, int, const char*, int, const char*, ...) {}

// SDL's log and ALSA's error printer write to the terminal on their own (a
// missing sound card alone gives a screenful); failures are reported through
// the results and lastError instead.
void Quieten() {
  Sdl()->LogSetOutputFunction(NoLog, nullptr);
  if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD)) {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (void* set = dlsym(alsa, "snd_lib_error_set_handler"))
      reinterpret_cast<SetHandler>(set)(NoAlsaError);
    dlclose(alsa);
  }
}

SoundResult CreateDevice(SoundDevice** device) {
  *device = nullptr;
  if (Sdl() == nullptr) {
    std::snprintf(t_lastError, sizeof t_lastError, "cannot load SDL2 (libSDL2-2.0.so.0)");
    return SoundResult::Failed;
  }
  Quieten();
  if (Sdl()->InitSubSystem(SDL_INIT_AUDIO) != 0) {
    SetError("cannot start SDL audio");
    return SoundResult::Failed;
  }
  Quieten();  // SDL has loaded its drivers' libraries now
  *device = new SdlDevice;
  return SoundResult::Ok;
}

SoundResult SetCooperativeLevel(SoundDevice* device, void* window) {
  if (device == nullptr) return SoundResult::Failed;
  // SDL shares the device and plays whatever window is in front.
  static_cast<SdlDevice*>(device)->window = window;
  return SoundResult::Ok;
}

bool SameFormat(const WaveFormat& a, const WaveFormat& b) {
  return a.formatTag == b.formatTag && a.channels == b.channels &&
         a.samplesPerSec == b.samplesPerSec && a.avgBytesPerSec == b.avgBytesPerSec &&
         a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample;
}

// SDL converts 16-bit stereo PCM of any rate to what the hardware takes.
bool Playable(const WaveFormat& format) {
  return format.samplesPerSec != 0 && SameFormat(format, Pcm16StereoFormat(format.samplesPerSec));
}

SoundResult CreateBuffer(SoundDevice* device, const SoundBufferDescription& description,
                         SoundBuffer** out) {
  *out = nullptr;
  if (device == nullptr) return SoundResult::Failed;
  if (description.flags & kBufferPrimary) {
    SdlBuffer* primary = new SdlBuffer;
    primary->primary = true;
    *out = primary;
    return SoundResult::Ok;
  }
  if (description.bytes != kSoundBufferBytes || description.format == nullptr ||
      !Playable(*description.format)) {
    std::snprintf(t_lastError, sizeof t_lastError, "unsupported stream buffer");
    return SoundResult::Failed;
  }
  SdlBuffer* buffer = new SdlBuffer;
  buffer->format = *description.format;
  buffer->bytes = new uint8_t[kSoundBufferBytes]();
  if (!OpenStream(buffer)) {
    delete[] buffer->bytes;
    delete buffer;
    return SoundResult::Failed;
  }
  *out = buffer;
  return SoundResult::Ok;
}

SoundResult SetFormat(SoundBuffer* primary, const WaveFormat& format) {
  SdlBuffer* b = static_cast<SdlBuffer*>(primary);
  if (b == nullptr || !b->primary || !Playable(format)) return SoundResult::Failed;
  b->format = format;
  return SoundResult::Ok;
}

SoundResult Play(SoundBuffer* buffer) {
  SdlBuffer* b = Stream(buffer);
  if (b == nullptr) return SoundResult::Failed;
  if (Lost(b)) return SoundResult::BufferLost;
  b->playing = true;
  Sdl()->PauseAudioDevice(b->device, 0);
  return SoundResult::Ok;
}

SoundResult GetPosition(SoundBuffer* buffer, uint32_t* playCursor) {
  SdlBuffer* b = Stream(buffer);
  if (b == nullptr) return SoundResult::Failed;
  if (Lost(b)) return SoundResult::BufferLost;
  *playCursor = b->playPosition.load(std::memory_order_acquire);
  return SoundResult::Ok;
}

SoundResult Lock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, uint8_t** ptr1,
                 uint32_t* bytes1, uint8_t** ptr2, uint32_t* bytes2, uint32_t flags) {
  *ptr1 = nullptr;
  *ptr2 = nullptr;
  *bytes1 = 0;
  *bytes2 = 0;
  SdlBuffer* b = Stream(buffer);
  if (b == nullptr) return SoundResult::Failed;
  if (Lost(b)) return SoundResult::BufferLost;
  if (flags & kLockEntireBuffer) {
    offset = 0;
    bytes = kSoundBufferBytes;
  }
  if (offset >= kSoundBufferBytes || bytes > kSoundBufferBytes) return SoundResult::Failed;
  if (bytes == 0) return SoundResult::Ok;
  const uint64_t stretch = Stretch(offset, bytes);
  b->locked.store(stretch, std::memory_order_seq_cst);
  const uint64_t reading = b->reading.load(std::memory_order_seq_cst);
  if (reading != 0 && Overlap(stretch, reading)) {
    b->locked.store(0, std::memory_order_release);
    return SoundResult::Failed;
  }
  const uint32_t first = bytes < kSoundBufferBytes - offset ? bytes : kSoundBufferBytes - offset;
  *ptr1 = b->bytes + offset;
  *bytes1 = first;
  if (bytes > first) {
    *ptr2 = b->bytes;
    *bytes2 = bytes - first;
  }
  return SoundResult::Ok;
}

SoundResult Unlock(SoundBuffer* buffer, uint8_t*, uint32_t, uint8_t*, uint32_t) {
  SdlBuffer* b = Stream(buffer);
  if (b == nullptr) return SoundResult::Failed;
  b->locked.store(0, std::memory_order_release);
  return SoundResult::Ok;
}

SoundResult Restore(SoundBuffer* buffer) {
  SdlBuffer* b = Stream(buffer);
  if (b == nullptr) return SoundResult::Failed;
  if (!Lost(b)) return SoundResult::Ok;
  if (b->device != 0) Sdl()->CloseAudioDevice(b->device);
  b->device = 0;
  return OpenStream(b) ? SoundResult::Ok : SoundResult::Failed;
}

void ReleaseBuffer(SoundBuffer* buffer) {
  SdlBuffer* b = static_cast<SdlBuffer*>(buffer);
  if (b == nullptr) return;
  if (b->device != 0) Sdl()->CloseAudioDevice(b->device);  // waits for Pull to return
  delete[] b->bytes;
  delete b;
}

void ReleaseDevice(SoundDevice* device) {
  if (device == nullptr) return;
  delete static_cast<SdlDevice*>(device);
  Sdl()->QuitSubSystem(SDL_INIT_AUDIO);
}

const char* LastError() { return t_lastError; }

const SoundBackend kSdlBackend = {
    CreateDevice, SetCooperativeLevel, CreateBuffer, SetFormat,    Play,          GetPosition, Lock,
    Unlock,       Restore,             ReleaseBuffer, ReleaseDevice, LastError,
};

}  // namespace

const SoundBackend& SdlSoundBackend() { return kSdlBackend; }
const SoundBackend& SystemSoundBackend() { return kSdlBackend; }

}  // namespace tune
