// render_wav SONG OUT.wav [SECONDS]: renders a song offline, without a sound
// device, into a 16-bit stereo WAVE file at 44100 Hz. SONG is an XM file
// (converted in memory, its warnings printed), packed data or a module
// image. SECONDS defaults to 10; the samples are the ones `tune render
// --seconds` writes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tune/player.h"
#include "tune/xm.h"

namespace {

// Whatever the song file holds, a checked module image (empty on failure).
std::vector<uint8_t> LoadSong(const std::vector<uint8_t>& file, std::string& problem) {
  char line[256] = "";
  std::vector<uint8_t> image;
  if (const uint32_t size = TunePackedSize(file.data(), file.size())) {
    image.resize(size);
    if (TuneUnpack(file.data(), file.size(), image.data(), image.size(), line, sizeof line) != size)
      return problem = line, std::vector<uint8_t>{};
  } else {
    TuneXmImage xm;
    if (TuneConvertXm(file.data(), file.size(), 0, &xm) == 0) {
      std::fputs(xm.warnings, stderr);
      image.assign(xm.image, xm.image + xm.imageSize);
    } else {
      image = file;  // not XM: a module image, or nothing playable
    }
    TuneFreeXmImage(&xm);
  }
  if (TuneCheckImage(image.data(), image.size(), line, sizeof line) != 0)
    return problem = line, std::vector<uint8_t>{};
  return image;
}

void PutLittleEndian(std::ofstream& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: render_wav SONG OUT.wav [SECONDS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  std::string problem = "cannot read the file";
  std::vector<uint8_t> image = in ? LoadSong(file, problem) : std::vector<uint8_t>{};
  if (image.empty() || TuneLoad(image.data()) != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], problem.c_str());
    return 1;
  }

  const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
  const uint32_t frames = static_cast<uint32_t>(std::llround(seconds * TUNE_OUTPUT_RATE));
  std::vector<int16_t> samples(2 * static_cast<size_t>(frames));
  TunePlay(0);
  TuneRender(samples.data(), frames);
  TuneUnload();

  std::ofstream out(argv[2], std::ios::binary);
  const uint32_t bytes = frames * 4;
  out.write("RIFF", 4);
  PutLittleEndian(out, 36 + bytes, 4);
  out.write("WAVEfmt ", 8);
  PutLittleEndian(out, 16, 4);     // format chunk size
  PutLittleEndian(out, 1, 2);      // PCM
  PutLittleEndian(out, 2, 2);      // stereo
  PutLittleEndian(out, TUNE_OUTPUT_RATE, 4);
  PutLittleEndian(out, TUNE_OUTPUT_RATE * 4, 4);
  PutLittleEndian(out, 4, 2);      // bytes per frame
  PutLittleEndian(out, 16, 2);     // bits per sample
  out.write("data", 4);
  PutLittleEndian(out, bytes, 4);
  for (int16_t s : samples) PutLittleEndian(out, static_cast<uint16_t>(s), 2);
  if (!out.flush()) {
    std::fprintf(stderr, "%s: cannot write file\n", argv[2]);
    return 1;
  }
  return 0;
}
