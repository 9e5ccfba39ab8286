// What the platform folder offers: the services the program needs of its
// host system, over SDL2 and the C library on Linux (the .cpp files here) and
// over the Windows API and DirectSound on Windows (windows/).
//
// - heap.h: private heaps of zero-filled blocks, released all at once.
// - message_box.h: blocking information boxes (a dialog with a display, the
//   console without one) and the foreground window.
// - the sound device and its thread.
#pragma once

namespace tune {

// Routes SDL's own log output nowhere: failures of the program are silent.
// Call before the first use of SDL; calling again does no harm. Linux only.
void SilenceSdlLogging();

}  // namespace tune
