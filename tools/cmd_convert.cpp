// tune convert IN -o OUT: an XM file to a module image (.tkz) or, for .qv or
// with --pack, to packed data. A module image or packed data given as IN is
// checked and written in the form asked for.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "module/builder.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "tools/progress.h"
#include "unpack/pack.h"

namespace tune::tool {

namespace {

struct ConvertOptions {
  std::string input;
  std::string output;
  bool pack = false;
  bool strict = false;
  PackEffort effort = PackEffort::Auto;
};

// Packs an image with a progress bar on a terminal.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& image, const char* label, PackEffort effort) {
  ProgressBar bar(label, image.size(), ProgressBar::Unit::Bytes);
  return PackData(image.data(), image.size(), ProgressBar::OnPackProgress, &bar, effort);
}

// The image to write: with its sample blocks delta-coded, unless packed data
// is written. Then it is laid out twice, with the blocks delta-coded and as
// they are, and the one that packs smaller is kept (delta coding on a tie):
// `packedOut` receives it packed.
std::vector<uint8_t> BuildImage(ModuleDescription description, std::vector<uint8_t>* packedOut, PackEffort effort) {
  description.flags |= kFlagDeltaCoded;
  std::vector<uint8_t> delta = BuildModuleImage(description);
  if (packedOut == nullptr) return delta;
  description.flags &= static_cast<uint16_t>(~kFlagDeltaCoded);
  std::vector<uint8_t> plain = BuildModuleImage(description);
  std::vector<uint8_t> deltaPacked = Pack(delta, "packing (1 of 2)", effort);
  std::vector<uint8_t> plainPacked = Pack(plain, "packing (2 of 2)", effort);
  const bool usePlain = !plainPacked.empty() && plainPacked.size() < deltaPacked.size();
  *packedOut = usePlain ? std::move(plainPacked) : std::move(deltaPacked);
  return usePlain ? plain : delta;
}

// What to write, from the output's name as render takes it: .tkz a module
// image, .qv packed data, - (standard output) either, by --pack.
bool ChooseOutput(const ConvertOptions& opt, bool& packed, std::string& error) {
  if (!CheckOutputName(opt.input, opt.output, error)) return false;
  if (opt.output == "-") {
    packed = opt.pack;
  } else if (EndsWithNoCase(opt.output, ".qv")) {
    packed = true;
  } else if (EndsWithNoCase(opt.output, ".tkz")) {
    if (opt.pack) {
      error = opt.output + ": --pack writes packed data; name the output .qv";
      return false;
    }
    packed = false;
  } else {
    error = opt.output + ": unknown output type (use a .tkz name for a module image, .qv for packed data, or - for standard output)";
    return false;
  }
  return true;
}

// The closing line: what was written, and how long it plays.
void SayConverted(const ConvertOptions& opt, size_t bytes, bool packed, const std::vector<uint8_t>& image) {
  SayWritten(opt.input, opt.output, bytes, std::string(packed ? "packed module image, " : "module image, ") +
                                    SongLengthText(image));
}

// A module image or packed data: checked like any input, then written as an
// image or packed (the build's song embedding takes all three kinds).
int RewriteModule(const ConvertOptions& opt, const std::vector<uint8_t>& bytes, bool packed) {
  convert::SongFile module;
  std::string error;
  if (!convert::OpenSongBytes(opt.input, bytes, module, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::vector<uint8_t> result = packed ? Pack(module.image, "packing", opt.effort) : module.image;
  if (result.empty()) {
    std::fprintf(stderr, "%s: packing produced no data\n", opt.input.c_str());
    return 1;
  }
  if (!WriteWholeFile(opt.output, result, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  SayConverted(opt, result.size(), packed, module.image);
  return 0;
}

int RunConvert(const ConvertOptions& opt) {
  std::string error;
  bool packed = false;
  if (!ChooseOutput(opt, packed, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes;
  // XM, MOD and S3M files of real songs stay far below the limit of 64 MiB.
  if (!ReadInputFile(opt.input, bytes, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const convert::FileKind kind = convert::RecogniseFile(bytes.data(), bytes.size());
  if (!convert::IsTrackerFile(kind)) return RewriteModule(opt, bytes, packed);
  convert::Conversion conversion;
  if (!convert::ConvertSong(kind, bytes.data(), bytes.size(), conversion, error)) {
    std::fprintf(stderr, "%s: %s\n", opt.input.c_str(), error.c_str());
    return 1;
  }
  // What the image cannot express, one line per kind; printed once the
  // module is written, so that a conversion that fails later is refused in
  // one line. With --strict the lines are the reason for the refusal.
  const std::vector<std::string>& warnings = conversion.warnings;
  auto printWarnings = [&] {
    for (const std::string& w : warnings) std::fprintf(stderr, "%s: warning: %s\n", opt.input.c_str(), w.c_str());
  };
  if (opt.strict && !warnings.empty()) {
    printWarnings();
    std::fprintf(stderr, "%s: not converted: %zu warning%s with --strict\n", opt.input.c_str(), warnings.size(),
                 warnings.size() == 1 ? "" : "s");
    return 1;
  }

  std::vector<uint8_t> packedImage;
  std::vector<uint8_t> image;
  try {
    // What tune writes it must read back: the size is known before packing.
    if (!convert::ImageFitsReading(opt.input, BuildModuleImage(conversion.description).size(), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    image = BuildImage(conversion.description, packed ? &packedImage : nullptr, opt.effort);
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
  convert::SongFile check;
  if (!convert::OpenSongBytes(opt.output, result, check, error)) {
    std::fprintf(stderr, "%s: the converted module does not pass validation: %s\n", opt.input.c_str(),
                 error.c_str());
    return 1;
  }
  if (!WriteWholeFile(opt.output, result, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const std::string& r : conversion.rewrites) std::fprintf(stderr, "%s: rewritten: %s\n", opt.input.c_str(), r.c_str());
  printWarnings();
  SayConverted(opt, result.size(), packed, image);
  return 0;
}

}  // namespace

void AddConvertCommand(CLI::App& app, int& exitCode) {
  auto opt = std::make_shared<ConvertOptions>();
  CLI::App* cmd = app.add_subcommand(
      "convert", "Convert an XM, MOD or S3M file (or a module image, or packed data) to a module image (.tkz) or packed data (.qv or --pack)");
  cmd->add_option("SONG", opt->input, "XM, MOD or S3M file, module image or packed data")->required();
  cmd->add_option("-o,--output", opt->output, "OUTPUT.tkz (module image), OUTPUT.qv (packed), or - for standard output")->required();
  cmd->add_flag("--pack", opt->pack, "with -o -: write packed data");
  cmd->add_flag("--strict", opt->strict, "refuse the conversion when anything of the song would be lost");
  AddEffortOption(*cmd, opt->effort);
  cmd->callback([opt, &exitCode] { exitCode = RunConvert(*opt); });
}

}  // namespace tune::tool
