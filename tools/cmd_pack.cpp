// tune pack IN OUT, tune unpack IN OUT: any file to packed data and back.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/files.h"
#include "tools/progress.h"
#include "unpack/pack.h"
#include "unpack/unpack.h"

namespace tune::tool {
namespace {

int Fail(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

int RunPack(const std::string& in, const std::string& out, PackEffort effort) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!CheckOutputName(in, out, error)) return Fail(error);
  // Files above 64 MiB, the most that unpack makes, are refused as read.
  if (!ReadInputFile(in, bytes, error)) return Fail(error);
  std::vector<uint8_t> packed;
  {
    ProgressBar bar("packing", bytes.size(), ProgressBar::Unit::Bytes);
    packed = PackData(bytes.data(), bytes.size(), ProgressBar::OnPackProgress, &bar, effort);
  }
  if (!WriteWholeFile(out, packed, error)) return Fail(error);
  return 0;
}

int RunUnpack(const std::string& in, const std::string& out) {
  std::vector<uint8_t> packed;
  std::string error;
  if (!CheckOutputName(in, out, error)) return Fail(error);
  // Packed data holds at most 64 MiB, and is larger than what it holds by
  // at most a bit per 256 bytes and a few bytes more; a larger file is
  // refused as read.
  if (!ReadInputFile(in, packed, error, kLargestInput + (kLargestInput >> 8))) return Fail(error);
  // The header first: the unpacked size decides the allocation.
  const uint32_t unpackedSize = packed.size() >= kPackedHeaderSize ? PackedSize(packed.data()) : 0;
  if (unpackedSize > kLargestInput) {
    return Fail(in + ": unpacked size " + std::to_string(unpackedSize) + " above the limit of " + std::to_string(kLargestInput >> 20) + " MiB");
  }
  std::vector<uint8_t> bytes(unpackedSize);
  const UnpackResult result = UnpackBounded(packed.data(), packed.size(), bytes.data(), bytes.size());
  if (result.error != UnpackError::None) return Fail(in + ": " + UnpackErrorText(result.error));
  if (!WriteWholeFile(out, bytes, error)) return Fail(error);
  return 0;
}

}  // namespace

void AddPackCommands(CLI::App& app, int& exitCode) {
  struct Paths {
    std::string in;
    std::string out;
    PackEffort effort = PackEffort::Auto;
  };
  // Owned by the callbacks, which the app keeps as long as it parses.
  auto pack = std::make_shared<Paths>();
  auto unpack = std::make_shared<Paths>();

  CLI::App* packCommand = app.add_subcommand("pack", "Pack any file into packed data (\"QV\" header and stream)");
  packCommand->add_option("FILE", pack->in, "File to pack")->required();
  packCommand->add_option("OUTPUT", pack->out, "Packed file to write (- for standard output)")->required();
  AddEffortOption(*packCommand, pack->effort);
  packCommand->callback([&exitCode, pack] { exitCode = RunPack(pack->in, pack->out, pack->effort); });

  CLI::App* unpackCommand =
      app.add_subcommand("unpack", "Unpack packed data, checking the stream and its checksum");
  unpackCommand->add_option("PACKED", unpack->in, "Packed file to unpack")->required();
  unpackCommand->add_option("OUTPUT", unpack->out, "File to write (- for standard output)")->required();
  unpackCommand->callback([&exitCode, unpack] { exitCode = RunUnpack(unpack->in, unpack->out); });
}

}  // namespace tune::tool
