// Blocking message boxes: on Linux a dialog when there is a display, a line
// on the console otherwise; on Windows the system's message box.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tune {

// A window of the host system, or null for none.
using WindowHandle = void*;

// Box types, as bits of the type argument.
inline constexpr uint32_t kBoxIconError = 0x10;
inline constexpr uint32_t kBoxIconWarning = 0x30;
inline constexpr uint32_t kBoxIconInformation = 0x40;
inline constexpr uint32_t kBoxIconMask = 0xF0;

// The result of a box dismissed by its OK button (or any other way).
inline constexpr int32_t kBoxOk = 1;

// The window in front at this moment. Null where the system names none; the
// program has no window of its own.
WindowHandle ForegroundWindow();

// Shows a box with `title`, `text` and one OK button, and waits until it is
// dismissed. The icon follows the icon bits of `type`. On Linux, without a
// display or when the dialog cannot be shown, prints "[title] text" and waits
// for one line (or the end) of standard input; the result is kBoxOk. On
// Windows the box is MessageBoxA's, owned by `owner`, and so is the result
// (kBoxOk, or 0 when no box could be shown).
int32_t ShowMessageBox(WindowHandle owner, const char* title, const char* text, uint32_t type);

// The console form (Linux): writes "[title] text" to `out` and reads `in` up
// to the end of a line or of the input. When `interactive` (a person at a terminal),
// the line on `out` is left open for the person's Enter to end it.
int32_t ShowConsoleMessage(std::FILE* in, std::FILE* out, bool interactive, const char* title,
                           const char* text);

}  // namespace tune
