// Any bytes as a module image: the validator decides; whatever it accepts is
// loaded and rendered for a few thousand frames, from order 0 and from a
// second order the input chooses.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/audio.h"
#include "engine/engine.h"
#include "module/module.h"

namespace {
std::unique_ptr<tune::PlayerState> g_state = std::make_unique<tune::PlayerState>();
int32_t g_mix[2 * 4096];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tune::ValidateModuleImage(data, size, nullptr)) return 0;
  std::vector<uint8_t> image(data, data + size);
  std::memset(static_cast<void*>(g_state.get()), 0, sizeof(tune::PlayerState));
  if (tune::LoadModule(*g_state, image.data()) != 0) __builtin_trap();
  tune::TunePlay(0);
  for (int pass = 0; pass < 3; ++pass) tune::RenderAudio(4096, g_mix);
  tune::TuneStop();
  tune::TunePlay(size % 7);
  tune::RenderAudio(3000, g_mix);
  tune::TuneStop();
  return 0;
}
