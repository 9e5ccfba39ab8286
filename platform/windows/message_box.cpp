// Message boxes over the Windows user interface.
#include <windows.h>

#include "platform/message_box.h"

namespace tune {

WindowHandle ForegroundWindow() { return GetForegroundWindow(); }

int32_t ShowMessageBox(WindowHandle owner, const char* title, const char* text, uint32_t type) {
  return MessageBoxA(static_cast<HWND>(owner), text, title, type);
}

}  // namespace tune
