// What the host folder offers: the program's entry and demonstration driver,
// its bindings to the engine, and the numbered memory blocks (blocks.h).
#pragma once

#include <cstdint>
#include <string>

#include "audio/device.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "unpack/unpack.h"

namespace tune {

// ---- services -----------------------------------------------------------------

// What the driver and its bindings reach outside the host folder. The
// defaults are the real ones, except for the packed image, which the program
// supplies; tests put their own functions in place.
struct HostServices {
  const uint8_t* packedImage = nullptr;
  int32_t (*showMessageBox)(WindowHandle, const char*, const char*, uint32_t) = ShowMessageBox;
  WindowHandle (*foregroundWindow)() = ForegroundWindow;
  uint32_t (*unpackData)(const uint8_t*, uint8_t*) = UnpackData;
  int32_t (*tuneInit)(void*, uint8_t*) = TuneInit;
  void (*tuneShutdown)() = TuneShutdown;
  void (*tunePlay)(uint32_t) = TunePlay;
  void (*tuneStop)() = TuneStop;
  void (*tuneSetVolume)(uint8_t) = TuneSetVolume;
};

extern HostServices hostServices;

// ---- entry --------------------------------------------------------------------

// The command line as the system would give it: the program name, in double
// quotes when it contains a blank, and the arguments, joined by blanks.
std::string JoinCommandLine(int argc, const char* const* argv);

// The command line without the program name and the blanks after it. A
// quoted name ends at the closing quote; without one the whole line is the
// tail. An unquoted name ends at the first blank.
const char* CommandTail(const char* commandLine);

// ---- driver -------------------------------------------------------------------

inline constexpr uint32_t kInfoBox = 64;  // information icon, one OK button
inline constexpr int32_t kModuleBlock = 0;
inline constexpr int32_t kModuleBlockSize = 20000;

// The size of block 0 for `packedImage`: the unpacked size its header gives,
// at least kModuleBlockSize; 0 (no block) when that is beyond a block's
// signed 32-bit size.
int32_t ModuleBlockSize(const uint8_t* packedImage);

// Unpacks the module image into block 0, opens the player and walks the three
// boxes: restart at order 1, volume 50, quit. Then closes the player and
// releases the memory. Uses none of its arguments; returns the exit code,
// which is 0 on every path.
int32_t ProgramMain(void* instance, void* previousInstance, const char* commandTail,
                    int32_t showState);

// A blocking box owned by the window in front. The result is the box's.
int32_t ShowMessage(const char* title, const char* text, uint32_t type);

// ---- binding to the player ------------------------------------------------------

// Opens the player on `image` for the window in front: 1 if it opened, else 0.
int32_t MusicOpen(uint8_t* image);
// Playback from order position 0.
void MusicPlay();
// Stops, then plays from `order`: the player ignores a start while playing.
void MusicPlayAt(uint32_t order);
// Master volume on a scale of 0..100 (clamped to it), 100 being the
// engine's full 64.
void MusicSetVolume(int32_t volume);
// Stops playback and shuts the player down; harmless when it never opened.
void MusicClose();

}  // namespace tune
