// The sound device as the streaming code needs it: a device opened on behalf
// of a window, a looping output buffer of 65536 bytes (16-bit stereo at the
// rate its user asks for) with its play position, lock and unlock of a region
// in one or two pieces, the lost-buffer report with its restore, and release.
// A backend is a record of functions; the real one plays through SDL2, a
// simulated one serves the tests.
#pragma once

#include <cstdint>

namespace tune {

inline constexpr uint32_t kSoundBufferBytes = 65536;
inline constexpr uint32_t kSoundFrameBytes = 4;

enum class SoundResult : uint8_t {
  Ok,
  BufferLost,  // the buffer's memory (or the device behind it) is gone: Restore it
  Failed,      // any other failure
};

// The output format record (the platform's WAVEFORMATEX fields).
struct WaveFormat {
  uint16_t formatTag;       // 1: PCM
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};

// 16-bit stereo PCM at `rate` frames per second: the sound the devices play.
constexpr WaveFormat Pcm16StereoFormat(uint32_t rate) {
  return {1, 2, rate, rate * kSoundFrameBytes, kSoundFrameBytes, 16, 0};
}

inline constexpr uint32_t kBufferPrimary = 0x1;          // the device's own buffer
inline constexpr uint32_t kBufferAccuratePosition = 0x10000;
inline constexpr uint32_t kBufferGlobalFocus = 0x8000;   // audible when the window is not in front

struct SoundBufferDescription {
  uint32_t flags;
  uint32_t bytes;             // 0 for the primary buffer
  const WaveFormat* format;   // null for the primary buffer
};

inline constexpr SoundBufferDescription kPrimaryBufferDescription = {kBufferPrimary, 0, nullptr};
// The looping stream buffer, playing `format`.
constexpr SoundBufferDescription StreamBufferDescription(const WaveFormat* format) {
  return {kBufferAccuratePosition | kBufferGlobalFocus, kSoundBufferBytes, format};
}

inline constexpr uint32_t kLockEntireBuffer = 0x2;  // lock flag: offset and length are ignored

// Handles; each backend derives its own records from these.
struct SoundDevice {};
struct SoundBuffer {};

struct SoundBackend {
  // The default output device, for exclusive use on behalf of `window`, with
  // its primary buffer whose format can be set (a refused format is no error).
  SoundResult (*createDevice)(SoundDevice** device);
  SoundResult (*setCooperativeLevel)(SoundDevice* device, void* window);
  SoundResult (*createBuffer)(SoundDevice* device, const SoundBufferDescription& description,
                              SoundBuffer** buffer);
  SoundResult (*setFormat)(SoundBuffer* primary, const WaveFormat& format);
  // Starts the stream buffer playing in a loop from offset 0.
  SoundResult (*play)(SoundBuffer* buffer);
  // The byte offset of the sound being played, taken from the device's own
  // consumption of the buffer.
  SoundResult (*getPosition)(SoundBuffer* buffer, uint32_t* playCursor);
  // Locks `bytes` from `offset` for writing: one piece, or two when the
  // region wraps past the end. On failure both pieces are null.
  SoundResult (*lock)(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, uint8_t** ptr1,
                      uint32_t* bytes1, uint8_t** ptr2, uint32_t* bytes2, uint32_t flags);
  SoundResult (*unlock)(SoundBuffer* buffer, uint8_t* ptr1, uint32_t bytes1, uint8_t* ptr2,
                        uint32_t bytes2);
  SoundResult (*restore)(SoundBuffer* buffer);
  // Releasing the playing buffer ends its sound.
  void (*releaseBuffer)(SoundBuffer* buffer);
  void (*releaseDevice)(SoundDevice* device);
  // Why the latest failing call failed, for a person to read.
  const char* (*lastError)();
};

// The device of this machine, through SDL2's audio in pull mode (Linux).
const SoundBackend& SdlSoundBackend();

// The device of this machine, through DirectSound (Windows).
const SoundBackend& DirectSoundBackend();

// The device the program plays through: DirectSound on Windows, SDL2 on
// Linux.
const SoundBackend& SystemSoundBackend();

}  // namespace tune
