#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "assets/demo_image.h"
#include "assets/bake/song_sheet.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "unpack/pack.h"
#include "unpack/unpack.h"

// tune demo -o FILE: the packed module image that tunedemo carries, byte for
// byte. With --song DIR it compiles the song sheet DIR/song.txt instead (an
// edited copy of assets/demo, heard without rebuilding tunedemo); --image
// writes the module image unpacked.
namespace tune::tool {

namespace {

struct DemoOptions {
  std::string output;
  std::string songDir;
  bool image = false;
};

int RunDemo(const DemoOptions& o) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!CheckOutputName("", o.output, error)) {
    std::fprintf(stderr, "tune demo: %s\n", error.c_str());
    return 1;
  }
  if (!o.songDir.empty()) {
    std::vector<uint8_t> image;
    if (!song::BuildSongImage(o.songDir, image, error)) {
      std::fprintf(stderr, "tune demo: %s\n", error.c_str());
      return 1;
    }
    bytes = o.image ? image : PackData(image.data(), image.size());
  } else if (o.image) {
    const uint32_t size = PackedSize(kDemoPackedImage);
    bytes.resize(size);
    if (size == 0 || UnpackData(kDemoPackedImage, bytes.data()) != size) {
      std::fprintf(stderr, "tune demo: the carried module image does not unpack\n");
      return 1;
    }
  } else {
    bytes.assign(kDemoPackedImage, kDemoPackedImage + kDemoPackedImageSize);
  }
  if (bytes.empty()) {
    std::fprintf(stderr, "tune demo: no packed image (this build's packer produced nothing)\n");
    return 1;
  }
  if (!WriteWholeFile(o.output, bytes, error)) {
    std::fprintf(stderr, "tune demo: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

void AddDemoCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<DemoOptions>();
  CLI::App* cmd = app.add_subcommand("demo", "Write the demonstration module that tunedemo carries");
  cmd->add_option("-o,--output", options->output, "File to write ('-' for standard output)")->required();
  cmd->add_option("--song", options->songDir, "Compile the song sheet DIR/song.txt instead");
  cmd->add_flag("--image", options->image, "Write the module image unpacked");
  cmd->callback([options, &exitCode] { exitCode = RunDemo(*options); });
}

}  // namespace tune::tool
