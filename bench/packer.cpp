// bench_packer [FILE...]: packed sizes of module images, XM-like data and
// text against `xz -9e --format=raw` and `zstd -19`, with the packer's time
// and the unpacker's speed. Prints one table row per input; the inputs are
// built in (module images from the builder, synthetic XM-like data, text),
// the XM songs and the text in ../shared next to the project when present,
// and any files named on the command line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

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

  const std::filesystem::path shared =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared";
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(shared / "xm" / "songs")) {
    for (const auto& entry : std::filesystem::directory_iterator(shared / "xm" / "songs")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
  }
  if (std::filesystem::exists(shared / "spec.md")) files.push_back(shared / "spec.md");
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
  for (const auto& path : files) inputs.push_back({path.filename().string(), ReadFile(path)});

  std::printf("%-38s %9s %9s %9s %9s %8s %9s %10s\n", "input", "bytes", "packed", "xz -9e", "zstd -19",
              "ratio", "pack s", "unpack MB/s");
  int failures = 0;
  for (const Input& input : inputs) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<uint8_t> packed = tune::PackData(input.bytes.data(), input.bytes.size());
    const auto t1 = std::chrono::steady_clock::now();

    std::vector<uint8_t> out(input.bytes.size() + 1);
    int rounds = 0;
    const auto t2 = std::chrono::steady_clock::now();
    auto t3 = t2;
    uint32_t result = 0;
    do {
      result = tune::UnpackData(packed.data(), out.data());
      ++rounds;
      t3 = std::chrono::steady_clock::now();
    } while (Seconds(t3 - t2) < 0.2);
    out.resize(input.bytes.size());
    const bool ok = result == input.bytes.size() && out == input.bytes;
    if (!ok) ++failures;

    const long xz = ExternalSize(input.bytes, "xz -9e --format=raw -c");
    const long zstd = ExternalSize(input.bytes, "zstd -19 -c");
    std::printf("%-38s %9zu %9zu %9ld %9ld %7.1f%% %9.3f %10.0f%s\n", input.name.c_str(), input.bytes.size(),
                packed.size(), xz, zstd, 100.0 * static_cast<double>(packed.size()) / static_cast<double>(input.bytes.size()),
                Seconds(t1 - t0), static_cast<double>(input.bytes.size()) * rounds / Seconds(t3 - t2) / 1e6,
                ok ? "" : "  ROUND TRIP FAILED");
  }
  return failures == 0 ? 0 : 1;
}
