/*
 * Opens the SDL2 shared library at run time and fills one static table of its entry points. Load
 * hands the table out only when all nine symbols resolve; otherwise it closes the library and
 * yields null. Sdl keeps the first result in a function-local static, so later calls return the
 * same pointer or null without retrying the load.
 */
#include "platform/sdl_library.h"

#include <dlfcn.h>

namespace tune {

namespace {

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  // Writes the address into the caller's field, so the lookups chain with && and stop at the first
  // missing symbol.
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

const SdlLibrary* Load() {
  static SdlLibrary sdl;
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  const bool complete = Find(library, "SDL_InitSubSystem", sdl.InitSubSystem) &&
                        Find(library, "SDL_QuitSubSystem", sdl.QuitSubSystem) &&
                        Find(library, "SDL_GetError", sdl.GetError) &&
                        Find(library, "SDL_LogSetOutputFunction", sdl.LogSetOutputFunction) &&
                        Find(library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) &&
                        Find(library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) &&
                        Find(library, "SDL_GetAudioDeviceStatus", sdl.GetAudioDeviceStatus) &&
                        Find(library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice) &&
                        Find(library, "SDL_ShowSimpleMessageBox", sdl.ShowSimpleMessageBox);
  if (!complete) {
    dlclose(library);
    return nullptr;
  }
  // Never closed: SDL's threads and atexit handlers may outlive any caller.
  return &sdl;
}

}  // namespace

const SdlLibrary* Sdl() {
  static const SdlLibrary* const loaded = Load();
  return loaded;
}

}  // namespace tune
