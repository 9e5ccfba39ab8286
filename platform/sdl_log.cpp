#include <SDL.h>

#include "platform/platform.h"

namespace tune {

namespace {
void DiscardLogMessage(void*, int, SDL_LogPriority, const char*) {}
}  // namespace

void SilenceSdlLogging() { SDL_LogSetOutputFunction(DiscardLogMessage, nullptr); }

}  // namespace tune
