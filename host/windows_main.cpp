// tunedemo for Windows: the program's own entry point, with no C runtime
// before or after it. The command line as the system gives it, without the
// program name, goes to the driver, and the process ends with its exit code.
#include <windows.h>

#include "assets/demo_image.h"
#include "host/host.h"

// Named as the entry point at link time (host/CMakeLists.txt).
extern "C" [[noreturn]] void TunedemoEntry() {
  const char* commandTail = tune::CommandTail(GetCommandLineA());
  tune::hostServices.packedImage = tune::kDemoPackedImage;
  const int32_t exitCode = tune::ProgramMain(GetModuleHandleA(nullptr), nullptr, commandTail, 1);
  ExitProcess(static_cast<UINT>(exitCode));
}
