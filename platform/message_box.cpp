#include "platform/message_box.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/sdl_library.h"

namespace tune {

namespace {

constexpr int kDialogAttempts = 3;

bool HaveDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

uint32_t DialogFlags(uint32_t type) {
  switch (type & kBoxIconMask) {
    case kBoxIconError:
      return SDL_MESSAGEBOX_ERROR;
    case kBoxIconWarning:
      return SDL_MESSAGEBOX_WARNING;
    default:
      return SDL_MESSAGEBOX_INFORMATION;
  }
}

}  // namespace

WindowHandle ForegroundWindow() { return nullptr; }

int32_t ShowConsoleMessage(std::FILE* in, std::FILE* out, bool interactive, const char* title,
                           const char* text) {
  std::fprintf(out, interactive ? "[%s] %s " : "[%s] %s\n", title, text);
  std::fflush(out);
  int c;
  do {
    c = std::fgetc(in);
  } while (c != '\n' && c != EOF);
  if (c == EOF && interactive) {
    std::fputc('\n', out);
    std::fflush(out);
  }
  return kBoxOk;
}

int32_t ShowMessageBox(WindowHandle, const char* title, const char* text, uint32_t type) {
  SilenceSdlLogging();
  // The owner is not an SDL window (the program has none), so the dialog
  // stands on its own.
  //
  // SDL builds its X11 dialog in a child process, and on a busy machine that
  // child now and then gives up before its window is up (the box was never
  // seen, so showing it again is safe). A few tries before the console.
  if (HaveDisplay() && Sdl() != nullptr) {
    for (int attempt = 0; attempt < kDialogAttempts; ++attempt) {
      if (Sdl()->ShowSimpleMessageBox(DialogFlags(type), title, text, nullptr) == 0) return kBoxOk;
      usleep(100 * 1000);
    }
  }
  return ShowConsoleMessage(stdin, stdout, isatty(STDIN_FILENO) == 1, title, text);
}

}  // namespace tune
