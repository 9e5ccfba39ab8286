// tunedemo for Windows: the command line as the system gives it, without the
// program name, goes to the driver, and the process ends with its exit code.
#include <windows.h>

#include "assets/demo_image.h"
#include "host/host.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const char* commandTail = tune::CommandTail(GetCommandLineA());
  tune::hostServices.packedImage = tune::kDemoPackedImage;
  const int32_t exitCode = tune::ProgramMain(GetModuleHandleA(nullptr), nullptr, commandTail, 1);
  ExitProcess(static_cast<UINT>(exitCode));
}
