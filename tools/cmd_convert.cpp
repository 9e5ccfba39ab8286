// tune convert IN.xm -o OUT: an XM or MOD file to a module image (.tkz) or, for
// .qv or with --pack, to packed data.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "module/builder.h"
#include "tools/commands.h"
#include "tools/module_file.h"
#include "tools/mod_import.h"
#include "unpack/pack.h"

namespace tune::tool {

namespace {

struct ConvertOptions {
  std::string input;
  std::string output;
  bool pack = false;
  bool strict = false;
};

bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& image) { return PackData(image.data(), image.size()); }

// Lays out the image twice, with the sample blocks delta-coded and as they
// are, and keeps the one that packs smaller (delta coding on a tie).
std::vector<uint8_t> BuildBestImage(ModuleDescription description, std::vector<uint8_t>* packedOut) {
  description.flags |= kFlagDeltaCoded;
  std::vector<uint8_t> delta = BuildModuleImage(description);
  description.flags &= static_cast<uint16_t>(~kFlagDeltaCoded);
  std::vector<uint8_t> plain = BuildModuleImage(description);
  std::vector<uint8_t> deltaPacked = Pack(delta);
  std::vector<uint8_t> plainPacked = Pack(plain);
  const bool usePlain = !plainPacked.empty() && plainPacked.size() < deltaPacked.size();
  if (packedOut) *packedOut = usePlain ? std::move(plainPacked) : std::move(deltaPacked);
  return usePlain ? plain : delta;
}

int RunConvert(const ConvertOptions& opt) {
  std::string error;
  std::vector<uint8_t> bytes;
  // XM and MOD files of real songs stay far below the limit of 64 MiB.
  if (!ReadInputFile(opt.input, bytes, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  ModuleDescription description;
  std::vector<std::string> warnings;
  if (!ConvertTrackerModule(bytes.data(), bytes.size(), description, warnings, error)) {
    std::fprintf(stderr, "%s: %s\n", opt.input.c_str(), error.c_str());
    return 1;
  }
  // What the image cannot express, one line per kind; printed once the
  // module is written, so that a conversion that fails later is refused in
  // one line. With --strict the lines are the reason for the refusal.
  auto printWarnings = [&] {
    for (const std::string& w : warnings) std::fprintf(stderr, "%s: warning: %s\n", opt.input.c_str(), w.c_str());
  };
  if (opt.strict && !warnings.empty()) {
    printWarnings();
    std::fprintf(stderr, "%s: not converted: %zu warning%s with --strict\n", opt.input.c_str(), warnings.size(),
                 warnings.size() == 1 ? "" : "s");
    return 1;
  }

  const bool packed = opt.pack || EndsWithNoCase(opt.output, ".qv");
  std::vector<uint8_t> packedImage;
  std::vector<uint8_t> image;
  try {
    image = BuildBestImage(description, &packedImage);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: cannot lay out the module image: %s\n", opt.input.c_str(), e.what());
    return 1;
  }
  const std::vector<uint8_t>& result = packed ? packedImage : image;
  if (result.empty()) {
    std::fprintf(stderr, "%s: packing produced no data\n", opt.input.c_str());
    return 1;
  }

  // What we write must read back as a valid module.
  ModuleFile check;
  if (!ParseModuleBytes(opt.output, result, check, error)) {
    std::fprintf(stderr, "%s: the converted module does not pass validation: %s\n", opt.input.c_str(),
                 error.c_str());
    return 1;
  }
  if (!WriteWholeFile(opt.output, result, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  printWarnings();
  return 0;
}

}  // namespace

void AddConvertCommand(CLI::App& app, int& exitCode) {
  auto opt = std::make_shared<ConvertOptions>();
  CLI::App* cmd = app.add_subcommand(
      "convert", "Convert an XM or MOD file to a module image (.tkz) or packed data (.qv or --pack)");
  cmd->add_option("input", opt->input, "XM or MOD file")->required();
  cmd->add_option("-o,--output", opt->output, "output file (\"-\" for standard output)")->required();
  cmd->add_flag("--pack", opt->pack, "write packed data whatever the output's extension");
  cmd->add_flag("--strict", opt->strict, "refuse the conversion when anything of the song would be lost");
  cmd->callback([opt, &exitCode] { exitCode = RunConvert(*opt); });
}

}  // namespace tune::tool
