#include "audio/device.h"

// Placeholder until the device and the streaming thread land.
namespace tune {
int32_t TuneInit(void*, uint8_t*) { return -1; }
void TuneShutdown() {}
}  // namespace tune
