// What the image and XM targets do with an image that the validator accepts:
// load it into a fresh engine state and render a few thousand frames from
// order 0, then from a second order chosen by the input. Loading must not
// fail once the validator has said yes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/audio.h"
#include "engine/engine.h"
#include "module/module.h"

namespace tune::fuzz {

inline void PlayAcceptedImage(std::vector<uint8_t>& image, uint32_t secondOrder) {
  static const std::unique_ptr<PlayerState> state = std::make_unique<PlayerState>();
  static int32_t mix[2 * 4096];
  std::memset(static_cast<void*>(state.get()), 0, sizeof(PlayerState));
  if (LoadModule(*state, image.data()) != 0) __builtin_trap();
  TunePlay(0);
  for (int pass = 0; pass < 3; ++pass) RenderAudio(4096, mix);
  TuneStop();
  TunePlay(secondOrder);
  RenderAudio(3000, mix);
  TuneStop();
}

}  // namespace tune::fuzz
