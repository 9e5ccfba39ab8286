// tune info FILE: a readable summary of a module (packed file, module image
// XM, MOD or S3M file), after the same validation that every other command applies;
// --json prints the same for scripts.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "tools/commands.h"
#include "tools/files.h"
#include "tools/info_file.h"
#include "tools/progress.h"
#include "inspect/song_info.h"

namespace tune::tool {

namespace {

// Holds the command-line settings: the file path, whether to print JSON, and whether to pack the
// image to report its packed size.
struct InfoOptions {
  std::string path;
  bool json = false;
  bool packedSize = false;
};

// Gives the label printed after the path on the first line.
const char* KindName(convert::SongFileKind kind) {
  switch (kind) {
    case convert::SongFileKind::Packed:
      return "packed module image";
    case convert::SongFileKind::Image:
      return "module image";
    case convert::SongFileKind::Xm:
      return "XM file, converted";
    case convert::SongFileKind::Mod:
      return "MOD file, converted";
    case convert::SongFileKind::S3m:
      return "S3M file, converted";
    case convert::SongFileKind::Unread:
      return "tracker file, not read";
  }
  // Reached only for a value outside the listed kinds.
  return "module";
}

// Indexed by the vibrato type masked to its low two bits, so every type value maps to a name.
const char* const kWaveNames[4] = {"sine", "rising ramp", "square", "falling ramp"};

// A pitch word in 1/256 semitone, as semitones with two decimals.
std::string Semitones(int16_t pitch) {
  // Widening to int first lets -32768 be negated without overflow.
  const int value = pitch;
  const int magnitude = value < 0 ? -value : value;
  char text[32];
  // The fraction is truncated, not rounded. Pitch -384 gives magnitude 384 = 1 × 256 + 128, and
  // 128 × 100 / 256 = 50, so the text is "-1.50". Pitch 1 gives "+0.00".
  std::snprintf(text, sizeof text, "%c%d.%02d", value < 0 ? '-' : '+', magnitude / 256,
                (magnitude % 256) * 100 / 256);
  return text;
}

std::string DescribeEnvelope(const char* which, const inspect::EnvelopeInfo& env) {
  if (env.points == 0) return std::string("no ") + which + " envelope";
  std::string text = std::string(which) + " envelope of " + std::to_string(env.points) + " points";
  // A negative sustain or loop start means that envelope has none.
  if (env.sustain >= 0) text += ", sustain at " + std::to_string(env.sustain);
  if (env.loopStart >= 0)
    text += ", loop " + std::to_string(env.loopStart) + ".." + std::to_string(env.loopEnd);
  return text;
}

// An empty name adds nothing. Otherwise the name is quoted with a leading space, ready to append
// after a number.
std::string Quoted(const std::string& name) { return name.empty() ? "" : " \"" + name + "\""; }

void PrintSample(const inspect::SampleInfo& s) {
  // A loop is shown as running from its start to the sample length.
  std::string loop = "no loop";
  if (s.loop != inspect::LoopKind::None)
    loop = std::string(inspect::LoopName(s.loop)) + " loop " + std::to_string(s.loopStart) + ".." +
           std::to_string(s.length);
  std::printf("    sample %u%s: length %u, %s, %u-bit, volume %u, panning %u, pitch %d (%s semitones)%s\n",
              s.index, Quoted(s.name).c_str(), s.length, loop.c_str(), s.bits, s.volume, s.panning, s.pitch,
              Semitones(static_cast<int16_t>(s.pitch)).c_str(), s.played ? "" : ", no note plays it");
}

void PrintInstrument(const inspect::InstrumentInfo& inst) {
  std::string vibrato = "no auto-vibrato";
  if (inst.vibratoDepth != 0)
    vibrato = std::string("auto-vibrato ") + kWaveNames[inst.vibratoType & 3] + " depth " +
              std::to_string(inst.vibratoDepth) + " rate " + std::to_string(inst.vibratoRate) + " sweep " +
              std::to_string(inst.vibratoSweep);
  // The count decides the plural in the line below.
  const size_t n = inst.samples.size();
  std::printf("  instrument %u%s: %zu sample%s, fadeout %u, %s, %s, %s\n", inst.number, Quoted(inst.name).c_str(), n,
              n == 1 ? "" : "s", inst.fadeout, DescribeEnvelope("volume", inst.volumeEnvelope).c_str(),
              DescribeEnvelope("panning", inst.panningEnvelope).c_str(), vibrato.c_str());
  for (const inspect::SampleInfo& s : inst.samples) PrintSample(s);
}

std::string InstrumentList(const inspect::ChannelInfo& c) {
  std::string list;
  // Space-separated instrument numbers, with no leading space.
  for (uint32_t n : c.instruments) list += (list.empty() ? "" : " ") + std::to_string(n);
  return list;
}

// The songs behind the order list, for `tune render` and `tune play`'s
// --subsong: where each starts and how long it lasts.
void PrintSubsongs(const inspect::SongInfo& info) {
  std::printf("subsongs: %zu\n", info.subsongs.size());
  // With fewer than two subsongs only the count is printed, since a single subsong is the whole
  // song.
  if (info.subsongs.size() < 2) return;
  for (size_t i = 0; i < info.subsongs.size(); ++i) {
    const inspect::SubsongInfo& subsong = info.subsongs[i];
    // Subsongs are numbered from 1 here, while startOrder is printed as stored.
    std::printf("  subsong %zu: order %u, %s%s\n", i + 1, subsong.startOrder,
                inspect::FormatDuration(subsong.frames).c_str(), subsong.ends ? "" : " and on");
  }
}

void PrintText(const inspect::SongInfo& info, const std::vector<std::string>& asSaved) {
  std::printf("%s: %s\n", info.path.c_str(), KindName(info.kind));
  if (!info.title.empty()) std::printf("title: %s\n", info.title.c_str());
  if (!info.tracker.empty()) std::printf("tracker: %s\n", info.tracker.c_str());
  // The file as the musician knows it, then the image it became.
  for (const std::string& line : asSaved) std::printf("%s\n", line.c_str());
  // The heading appears only when tracker lines came before it, to separate the two descriptions.
  if (!asSaved.empty()) std::printf("the module image:\n");
  std::string sizes = std::to_string(info.unpackedBytes) + " bytes unpacked";
  // The packed size is printed only when present. RunInfo asks for it only with --packed-size.
  if (info.packedBytes) sizes += ", " + std::to_string(*info.packedBytes) + " bytes packed";
  // The original file size is shown only for formats that were converted.
  if (info.kind == convert::SongFileKind::Xm) sizes += " (XM file " + std::to_string(info.fileBytes) + " bytes)";
  if (info.kind == convert::SongFileKind::Mod) sizes += " (MOD file " + std::to_string(info.fileBytes) + " bytes)";
  if (info.kind == convert::SongFileKind::S3m) sizes += " (S3M file " + std::to_string(info.fileBytes) + " bytes)";
  std::printf("size: %s\n", sizes.c_str());
  std::printf("length: %s%s\n", inspect::FormatDuration(info.frames).c_str(),
              info.ends ? "" : " and on (the song does not end within 30 minutes)");
  PrintSubsongs(info);
  std::printf("song length %u, restart %u, channels %u, speed %u, tempo %u\n", info.songLength, info.restart,
              info.channelCount, info.speed, info.tempo);
  // The periods past which pitch slides stop, as the notes they sound at
  // on a sample of pitch word 0.
  std::printf("pitch slides stop at %s and %s%s%s\n", PeriodAsNote(info.maxPeriod).c_str(),
              PeriodAsNote(info.minPeriod).c_str(), info.deltaCoded ? ", delta-coded sample data" : "",
              info.keepChannelPanning ? ", channels keep their panning" : "");

  std::string orders;
  for (size_t i = 0; i < info.orders.size(); ++i) orders += (i ? " " : "") + std::to_string(info.orders[i]);
  std::printf("orders: %s\n", orders.c_str());
  std::printf("patterns: %zu played\n", info.patterns.size());
  for (const inspect::PatternInfo& p : info.patterns) std::printf("  pattern %u: %u rows\n", p.number, p.rows);

  std::printf("instruments: %zu\n", info.instruments.size());
  for (const inspect::InstrumentInfo& inst : info.instruments) PrintInstrument(inst);

  uint32_t used = 0;
  // Counts the channels with at least one note, adding 1 for each true comparison.
  for (const inspect::ChannelInfo& c : info.channels) used += c.notes != 0;
  std::printf("channels: %u of %zu play notes\n", used, info.channels.size());
  for (const inspect::ChannelInfo& c : info.channels) {
    if (c.notes == 0)
      std::printf("  channel %u: no notes\n", c.number);
    else
      std::printf("  channel %u: %u notes, instruments %s\n", c.number, c.notes, InstrumentList(c).c_str());
  }
  for (const std::string& rewrite : info.rewrites) std::printf("rewritten: %s\n", rewrite.c_str());
  for (const std::string& change : info.adjustments) std::printf("adjusted: %s\n", change.c_str());
  for (const std::string& warning : info.warnings) std::printf("warning: %s\n", warning.c_str());
}

// The file as its tracker saved it: read once more (the conversion keeps
// only what the image needs).
std::vector<std::string> AsSaved(const std::string& path, convert::SongFileKind kind) {
  // Only XM and MOD files are described as saved. Every other kind gets no lines.
  if (kind != convert::SongFileKind::Xm && kind != convert::SongFileKind::Mod) return {};
  std::vector<uint8_t> bytes;
  std::string error;
  // A read failure here yields no lines instead of an error, since the file was already read once
  // for the summary.
  if (!ReadInputFile(path, bytes, error)) return {};
  return DescribeTrackerFile(bytes);
}

int RunInfo(const InfoOptions& o) {
  convert::SongFile file;
  std::string error;
  // ReadSongFile applies the same validation as the other commands and fails before anything is
  // printed.
  if (!ReadSongFile(o.path, file, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Packing a large image takes a while: a progress bar on a terminal.
  std::optional<ProgressBar> bar;
  inspect::PackSizeRequest packing;
  if (o.packedSize) {
    bar.emplace("packing", file.image.size(), ProgressBar::Unit::Bytes);
    // packing holds a pointer into the optional, so bar must stay alive until DescribeSong
    // returns.
    packing = {ProgressBar::OnPackProgress, &*bar};
  }
  const inspect::SongInfo info = inspect::DescribeSong(o.path, file, o.packedSize ? &packing : nullptr);
  // Destroys the bar once packing is done, before the description is printed.
  bar.reset();
  if (o.json)
    std::fputs(inspect::SongInfoJson(info).c_str(), stdout);
  else
    PrintText(info, AsSaved(o.path, file.kind));
  // A failed flush of standard output, for example a write error, turns into exit status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& exitCode) {
  // Shared ownership keeps the options alive inside the callback after this function returns.
  // exitCode is captured by reference, so it must outlive command-line parsing.
  auto o = std::make_shared<InfoOptions>();
  CLI::App* info =
      app.add_subcommand("info", "Describe a module: a packed file, a module image, an XM, a MOD or an S3M file");
  info->add_option("SONG", o->path, "the module to describe")->required();
  info->add_flag("--json", o->json, "print the description as one JSON object");
  info->add_flag("--packed-size", o->packedSize, "pack the image to tell its packed size (takes a while)");
  info->callback([o, &exitCode] { exitCode = RunInfo(*o); });
}

}  // namespace tune::tool
