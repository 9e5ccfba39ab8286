// tune info FILE: a readable summary of a module (packed file, module image
// XM or MOD file), after the same validation that every other command applies.
#include <cstdio>
#include <memory>
#include <string>

#include "module/module.h"
#include "tools/commands.h"
#include "tools/module_file.h"
#include "unpack/pack.h"

namespace tune::tool {

namespace {

const char* KindName(ModuleFileKind kind) {
  switch (kind) {
    case ModuleFileKind::Packed:
      return "packed module image";
    case ModuleFileKind::Image:
      return "module image";
    case ModuleFileKind::Xm:
      return "XM file, converted";
    case ModuleFileKind::Mod:
      return "MOD file, converted";
  }
  return "module";
}

const char* const kWaveNames[4] = {"sine", "rising ramp", "square", "falling ramp"};

// A pitch word in 1/256 semitone, as semitones with two decimals.
std::string Semitones(int16_t pitch) {
  const int value = pitch;
  const int magnitude = value < 0 ? -value : value;
  char text[32];
  std::snprintf(text, sizeof text, "%c%d.%02d", value < 0 ? '-' : '+', magnitude / 256,
                (magnitude % 256) * 100 / 256);
  return text;
}

std::string DescribeEnvelope(const char* which, const uint8_t* env) {
  const uint32_t last = EnvelopeLastPoint(env);
  if (last == 0) return std::string("no ") + which + " envelope";
  std::string text = std::string(which) + " envelope of " + std::to_string(last + 1) + " points";
  if (EnvelopeSustainPoint(env) <= last)
    text += ", sustain at " + std::to_string(EnvelopeSustainPoint(env));
  if (EnvelopeLoopEndPoint(env) < last)
    text += ", loop " + std::to_string(EnvelopeLoopStartPoint(env)) + ".." +
            std::to_string(EnvelopeLoopEndPoint(env));
  return text;
}

void PrintSample(const uint8_t* inst, uint32_t index, bool played) {
  const SampleRecord s = ReadSampleRecord(InstrumentSampleRecord(inst, index));
  std::string loop = "no loop";
  if (s.typeFlags & kSamplePingPong)
    loop = "ping-pong loop " + std::to_string(s.loopStart) + ".." + std::to_string(s.endPoint);
  else if (s.typeFlags & kSampleForwardLoop)
    loop = "forward loop " + std::to_string(s.loopStart) + ".." + std::to_string(s.endPoint);
  std::printf(
      "    sample %u: length %u, %s, %s, volume %u, panning %u, pitch %d (%s semitones)%s\n", index,
      s.endPoint, loop.c_str(), (s.typeFlags & kSample16Bit) ? "16-bit" : "8-bit", s.defaultVolume,
      s.defaultPanning, s.pitch, Semitones(s.pitch).c_str(), played ? "" : ", no note plays it");
}

void PrintInstrument(const uint8_t* image, const ModuleHeader& h, uint32_t number) {
  const uint8_t* inst = image + h.instrumentTable[number - 1];
  const uint32_t sampleCount = InstrumentSampleCount(inst);
  std::string vibrato = "no auto-vibrato";
  if (InstrumentVibratoDepth(inst) != 0)
    vibrato = std::string("auto-vibrato ") + kWaveNames[InstrumentVibratoType(inst)] + " depth " +
              std::to_string(InstrumentVibratoDepth(inst)) + " rate " +
              std::to_string(InstrumentVibratoRate(inst)) + " sweep " +
              std::to_string(InstrumentVibratoSweep(inst));
  std::printf("  instrument %u: %u sample%s, fadeout %u, %s, %s, %s\n", number, sampleCount,
              sampleCount == 1 ? "" : "s", InstrumentFadeoutStep(inst),
              DescribeEnvelope("volume", InstrumentVolumeEnvelope(inst)).c_str(),
              DescribeEnvelope("panning", InstrumentPanningEnvelope(inst)).c_str(),
              vibrato.c_str());
  bool played[256] = {};
  for (uint32_t note = 1; note <= kNotesInMap; ++note)
    played[InstrumentNoteSample(inst, note)] = true;
  for (uint32_t index = 0; index < sampleCount; ++index)
    PrintSample(inst, index, index < 256 && played[index]);
}

void PrintSummary(const std::string& path, const ModuleFile& file) {
  const uint8_t* image = file.image.data();
  ModuleHeader h;
  ReadModuleHeader(image, h);

  std::printf("%s: %s\n", path.c_str(), KindName(file.kind));
  std::string sizes = std::to_string(file.image.size()) + " bytes unpacked";
  if (file.kind == ModuleFileKind::Packed) {
    sizes += ", " + std::to_string(file.fileSize) + " bytes packed";
  } else {
    const std::vector<uint8_t> packed = PackData(image, file.image.size());
    if (!packed.empty()) sizes += ", " + std::to_string(packed.size()) + " bytes packed";
    if (file.kind == ModuleFileKind::Xm)
      sizes += " (XM file " + std::to_string(file.fileSize) + " bytes)";
    if (file.kind == ModuleFileKind::Mod)
      sizes += " (MOD file " + std::to_string(file.fileSize) + " bytes)";
  }
  std::printf("size: %s\n", sizes.c_str());
  std::printf("song length %u, restart %u, channels %u, speed %u, tempo %u\n", h.songLength,
              h.restartPosition, h.channelCount, h.initialSpeed, h.initialTempo);
  std::printf("period range %d..%d%s%s\n", h.minPeriod, h.maxPeriod,
              (h.flags & kFlagDeltaCoded) ? ", delta-coded sample data" : "",
              (h.flags & kFlagKeepChannelPanning) ? ", channels keep their panning" : "");

  std::string orders;
  bool used[kMaxPatterns] = {};
  for (uint32_t i = 0; i < h.songLength; ++i) {
    orders += (i ? " " : "") + std::to_string(h.orderTable[i]);
    used[h.orderTable[i]] = true;
  }
  std::printf("orders: %s\n", orders.c_str());
  int patterns = 0;
  for (bool u : used) patterns += u;
  std::printf("patterns: %d played\n", patterns);
  for (int p = 0; p < kMaxPatterns; ++p)
    if (used[p]) std::printf("  pattern %d: %u rows\n", p, ReadU32(image + h.patternTable[p]));

  std::printf("instruments: %u\n", h.instrumentCount);
  for (uint32_t n = 1; n <= h.instrumentCount; ++n) PrintInstrument(image, h, n);
  for (const std::string& warning : file.warnings) std::printf("warning: %s\n", warning.c_str());
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& exitCode) {
  CLI::App* info =
      app.add_subcommand("info", "Describe a module: a packed file, a module image, an XM or a MOD file");
  auto path = std::make_shared<std::string>();
  info->add_option("FILE", *path, "the module to describe")->required();
  info->callback([path, &exitCode] {
    ModuleFile file;
    std::string error;
    if (!ReadModuleFile(*path, file, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      exitCode = 1;
      return;
    }
    PrintSummary(*path, file);
    exitCode = std::fflush(stdout) == 0 ? 0 : 1;
  });
}

}  // namespace tune::tool
