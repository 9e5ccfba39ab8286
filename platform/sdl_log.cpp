/*
 * Routes SDL's log to a function that drops every message, and does nothing when SDL2 cannot be
 * loaded.
 */
#include "platform/platform.h"
#include "platform/sdl_library.h"

namespace tune {

namespace {
void SDLCALL DiscardLogMessage(void*, int, SDL_LogPriority, const char*) {}
}  // namespace

void SilenceSdlLogging() {
  if (const SdlLibrary* sdl = Sdl()) sdl->LogSetOutputFunction(DiscardLogMessage, nullptr);
}

}  // namespace tune
