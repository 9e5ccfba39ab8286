// bench_packer [--thorough] [FILE...]: packed sizes of module images, XM-like
// data and text against `xz -9e --format=raw` and `zstd -19`, with the
// packer's time (at its default effort; --thorough packs everything with the
// thorough search, as inputs up to 1 MiB are by default) and the unpacker's
// speed. Prints one table row per input; the inputs are
// the project's own (module images from the builder, synthetic XM-like data
// and text, the demonstration song's module image and its song sheet) and
// any files named on the command line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "assets/demo_image.h"
#include "tests/unpack/packer_inputs.h"
#include "unpack/pack.h"
#include "unpack/unpack.h"

namespace {

struct Input {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Size of `command` run on the bytes (written to a temporary file), or -1.
long ExternalSize(const std::vector<uint8_t>& bytes, const std::string& command) {
  char path[] = "/tmp/bench_packer_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  long size = -1;
  if (written) {
    const std::string line = command + " < " + path + " 2>/dev/null | wc -c";
    if (FILE* pipe = popen(line.c_str(), "r")) {
      if (std::fscanf(pipe, "%ld", &size) != 1) size = -1;
      if (pclose(pipe) != 0) size = -1;
    }
  }
  std::remove(path);
  return size;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  using tune::test::LargeModuleImage;
  using tune::test::SmallModuleImage;
  std::vector<Input> inputs;
  inputs.push_back({"module image, small (demo-like)", SmallModuleImage(1)});
  inputs.push_back({"module image, 16 patterns + samples", LargeModuleImage(2)});
  inputs.push_back({"module image, long samples", LargeModuleImage(3, 60000)});
  inputs.push_back({"XM-like bytes (synthetic)", tune::test::XmLikeBytes(4)});
  inputs.push_back({"text (synthetic)", tune::test::TextBytes(100000, 5)});
  // Past the thorough search's default limit: twenty different songs of
  // long samples back to back, about 10 MB.
  std::vector<uint8_t> large;
  for (uint64_t seed = 10; seed < 30; ++seed) {
    const std::vector<uint8_t> image = LargeModuleImage(seed, 60000);
    large.insert(large.end(), image.begin(), image.end());
  }
  inputs.push_back({"module images, 20 songs (large)", std::move(large)});

  // The song the program carries, as the packer packs it, and the text it
  // is written in.
  std::vector<uint8_t> demo(tune::PackedSize(tune::kDemoPackedImage));
  tune::UnpackBounded(tune::kDemoPackedImage, tune::kDemoPackedImageSize, demo.data(), demo.size());
  inputs.push_back({"module image, demonstration song", std::move(demo)});
  inputs.push_back({"song sheet (demonstration song)", ReadFile(TUNE_DEMO_SHEET)});

  tune::PackEffort effort = tune::PackEffort::Auto;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--thorough") {
      effort = tune::PackEffort::Thorough;
      continue;
    }
    inputs.push_back({std::filesystem::path(argv[i]).filename().string(), ReadFile(argv[i])});
  }

  std::printf("%-36s %8s %8s %8s %8s %7s %7s %s\n", "input", "bytes", "packed", "xz -9e", "zstd -19", "ratio",
              "pack s", "unpack MB/s (trusted, bounded)");
  int failures = 0;
  for (const Input& input : inputs) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<uint8_t> packed = tune::PackData(input.bytes.data(), input.bytes.size(), nullptr, nullptr, effort);
    const auto t1 = std::chrono::steady_clock::now();

    // Unpacking speed of both forms, each run for at least 0.2 s.
    std::vector<uint8_t> out(input.bytes.size() + 1);
    bool ok = true;
    auto speed = [&](auto unpack) {
      int rounds = 0;
      const auto start = std::chrono::steady_clock::now();
      auto now = start;
      do {
        ok = ok && unpack() == input.bytes.size();
        ++rounds;
        now = std::chrono::steady_clock::now();
      } while (Seconds(now - start) < 0.2);
      return static_cast<double>(input.bytes.size()) * rounds / Seconds(now - start) / 1e6;
    };
    const double trusted = speed([&] { return tune::UnpackData(packed.data(), out.data()); });
    const double bounded = speed([&] {
      return tune::UnpackBounded(packed.data(), packed.size(), out.data(), input.bytes.size()).size;
    });
    ok = ok && std::equal(input.bytes.begin(), input.bytes.end(), out.begin());
    if (!ok) ++failures;

    const long xz = ExternalSize(input.bytes, "xz -9e --format=raw -c");
    const long zstd = ExternalSize(input.bytes, "zstd -19 -c");
    std::printf("%-36s %8zu %8zu %8ld %8ld %6.1f%% %7.3f %6.0f %6.0f%s\n", input.name.c_str(), input.bytes.size(),
                packed.size(), xz, zstd, 100.0 * static_cast<double>(packed.size()) / static_cast<double>(input.bytes.size()),
                Seconds(t1 - t0), trusted, bounded, ok ? "" : "  ROUND TRIP FAILED");
  }
  return failures == 0 ? 0 : 1;
}
