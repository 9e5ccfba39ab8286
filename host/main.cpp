// tunedemo: plays the module it carries and demonstrates the player's
// controls with three boxes.
#include "assets/demo_image.h"
#include "host/host.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  tune::SilenceSdlLogging();
  const std::string commandLine = tune::JoinCommandLine(argc, argv);
  tune::hostServices.packedImage = tune::kDemoPackedImage;
  return tune::ProgramMain(nullptr, nullptr, tune::CommandTail(commandLine.c_str()), 1);
}
