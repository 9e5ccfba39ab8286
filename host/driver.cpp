#include "host/blocks.h"
#include "host/host.h"

namespace tune {

HostServices hostServices;

namespace {
constexpr size_t kRuntimeHeapInitialSize = 4000;
}  // namespace

int32_t ProgramMain(void*, void*, const char*, int32_t) {
  runtimeHeap = CreateHeap(kRuntimeHeapInitialSize);
  InitBlocks();
  // UnpackData writes as much as the packed header says, unchecked: block 0
  // takes that size, and never less than the usual 20000 bytes.
  uint8_t* image = AllocateBlock(kModuleBlock, ModuleBlockSize(hostServices.packedImage));
  // A missing block 0 ends like a damaged image: UnpackData yields 0.
  const uint32_t length = hostServices.unpackData(hostServices.packedImage, image);
  if (length != 0 && MusicOpen(image) != 0) {
    MusicPlay();
    ShowMessage("Info", "Click to change the position", kInfoBox);
    MusicPlayAt(1);
    ShowMessage("Info", "Click to change the volume", kInfoBox);
    MusicSetVolume(50);
    ShowMessage("Info", "Click to quit", kInfoBox);
  }
  MusicClose();
  // Only now: the streaming thread read the image in block 0 until the
  // player was shut down.
  ReleaseBlocks();
  DestroyHeap(runtimeHeap);
  runtimeHeap = nullptr;
  return 0;
}

int32_t ModuleBlockSize(const uint8_t* packedImage) {
  const uint32_t unpacked = PackedSize(packedImage);
  if (unpacked <= static_cast<uint32_t>(kModuleBlockSize)) return kModuleBlockSize;
  // Beyond what a block can be: no block, and so no unpack.
  if (unpacked > static_cast<uint32_t>(INT32_MAX)) return 0;
  return static_cast<int32_t>(unpacked);
}

int32_t ShowMessage(const char* title, const char* text, uint32_t type) {
  return hostServices.showMessageBox(hostServices.foregroundWindow(), title, text, type);
}

int32_t MusicOpen(uint8_t* image) {
  return hostServices.tuneInit(hostServices.foregroundWindow(), image) == 0 ? 1 : 0;
}

void MusicPlay() { hostServices.tunePlay(0); }

void MusicPlayAt(uint32_t order) {
  hostServices.tuneStop();
  hostServices.tunePlay(order);
}

void MusicSetVolume(int32_t volume) {
  // The engine stores its volume byte unchecked: the conversion keeps the
  // host's scale within 0..100.
  hostServices.tuneSetVolume(VolumeFromPercent(volume));
}

void MusicClose() {
  hostServices.tuneStop();
  hostServices.tuneShutdown();
}

}  // namespace tune
