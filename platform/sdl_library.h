// SDL2, loaded when the program first needs a sound device or a dialog.
//
// The system's SDL2 links some fifty libraries (X11, Wayland, PulseAudio,
// codecs...). Loading them at start-up costs every run of a command that
// never opens a device or a window about 20 ms of CPU time, more than
// rendering a whole short song; so nothing links SDL2, and the few entry
// points we call are looked up here on first use. Without the library the
// callers take the paths they take when SDL itself fails: no sound device,
// the console in place of a dialog.
#pragma once

#include <SDL.h>

namespace tune {

struct SdlLibrary {
  decltype(&::SDL_InitSubSystem) InitSubSystem;
  decltype(&::SDL_QuitSubSystem) QuitSubSystem;
  decltype(&::SDL_GetError) GetError;
  decltype(&::SDL_LogSetOutputFunction) LogSetOutputFunction;
  decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&::SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
  decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&::SDL_ShowSimpleMessageBox) ShowSimpleMessageBox;
};

// The library's entry points, or nullptr when it cannot be loaded. The
// first call loads it (thread-safe); it stays loaded until the process ends.
const SdlLibrary* Sdl();

}  // namespace tune
