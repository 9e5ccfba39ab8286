// tune render: renders a module into 16-bit stereo PCM at 44100 Hz, exactly
// as the streaming thread would hand it to the sound device: a fresh engine
// state, LoadModule, the volume, TunePlay, then RenderAudio and ClipToPcm16
// in passes no larger than one device buffer region.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "engine/engine.h"
#include "module/module.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "tools/progress.h"
#include "tools/song_start.h"
#include "inspect/song_walk.h"
#include "inspect/song_watch.h"

namespace tune::tool {

namespace {

// The largest region the streaming thread renders at once: 65504 bytes.
constexpr uint32_t kMaxPassFrames = 65504 / 4;
constexpr uint32_t kWavHeaderSize = 44;
constexpr uint64_t kMaxWavFrames = (0xFFFFFFFFull - (kWavHeaderSize - 8)) / 4;

struct RenderOptions {
  std::string input;
  std::string output;
  std::optional<uint64_t> frames;
  std::optional<double> seconds;
  StartRequest start;
  std::optional<int> volume;
  uint32_t passFrames = kMaxPassFrames;
};

enum class OutputKind { Wav, Raw, Stdout };

std::string DefaultOutputName(const std::string& input) {
  const size_t slash = input.find_last_of('/');
  const size_t dot = input.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? input.substr(0, dot) : input) + ".wav";
}

void PutU16(uint8_t* p, uint16_t v) { WriteU16(p, v); }
void PutU32(uint8_t* p, uint32_t v) { WriteU32(p, v); }

// The standard 44-byte PCM WAVE header for `frames` frames of 44100 Hz,
// 16-bit stereo.
std::vector<uint8_t> WavHeader(uint64_t frames) {
  const uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
  std::vector<uint8_t> h(kWavHeaderSize);
  std::memcpy(h.data(), "RIFF", 4);
  PutU32(h.data() + 4, 36 + dataBytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  PutU32(h.data() + 16, 16);
  PutU16(h.data() + 20, 1);  // PCM
  PutU16(h.data() + 22, 2);
  PutU32(h.data() + 24, kOutputRate);
  PutU32(h.data() + 28, kOutputRate * 4);
  PutU16(h.data() + 32, 4);
  PutU16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  PutU32(h.data() + 40, dataBytes);
  return h;
}

// Where the samples go. A file is written under a temporary name and renamed
// when complete, so that a failure leaves no partial output behind.
class OutputSink {
 public:
  OutputSink(std::string path, OutputKind kind) : path_(std::move(path)), kind_(kind) {}
  ~OutputSink() { Abandon(); }

  bool Open(std::string& error) {
    if (kind_ == OutputKind::Stdout) {
      file_ = stdout;
      return true;
    }
    file_ = CreateTempBeside(path_, temp_);
    if (file_ == nullptr) return Fail(error);
    // Each pass is one large block: written as it stands, in one call,
    // rather than split around a small stream buffer.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    if (kind_ == OutputKind::Wav) return Write(WavHeader(0).data(), kWavHeaderSize, error);
    return true;
  }

  bool Write(const uint8_t* data, size_t size, std::string& error) {
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) return Fail(error);
    return true;
  }

  bool Finish(uint64_t frames, std::string& error) {
    if (kind_ == OutputKind::Stdout) {
      if (std::fflush(stdout) != 0) return Fail(error);
      return true;
    }
    if (kind_ == OutputKind::Wav) {
      const std::vector<uint8_t> header = WavHeader(frames);
      if (std::fseek(file_, 0, SEEK_SET) != 0 || !Write(header.data(), header.size(), error))
        return Fail(error);
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed || std::rename(temp_.c_str(), path_.c_str()) != 0) return Fail(error);
    temp_.clear();
    return true;
  }

 private:
  bool Fail(std::string& error) {
    error = (kind_ == OutputKind::Stdout ? std::string("-: cannot write to standard output")
                                         : path_ + ": cannot write file");
    Abandon();
    return false;
  }

  void Abandon() {
    if (kind_ == OutputKind::Stdout) return;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) std::remove(temp_.c_str());
    temp_.clear();
  }

  std::string path_;
  OutputKind kind_;
  std::string temp_;
  std::FILE* file_ = nullptr;
};

// What to write and how much of it, from the options alone.
struct RenderPlan {
  std::string output;
  OutputKind kind = OutputKind::Wav;
  uint64_t limit = inspect::kSongLimitFrames;  // frames at most
  bool songOnce = true;  // no --frames or --seconds: stop where the song ends
};

bool PlanRender(const RenderOptions& options, RenderPlan& plan, std::string& error) {
  plan.output = options.output.empty() ? DefaultOutputName(options.input) : options.output;
  if (plan.output == "-") plan.kind = OutputKind::Stdout;
  else if (EndsWithNoCase(plan.output, ".wav")) plan.kind = OutputKind::Wav;
  else if (EndsWithNoCase(plan.output, ".raw")) plan.kind = OutputKind::Raw;
  else {
    error = plan.output + ": unknown output type (use a .wav or .raw name, or - for standard output)";
    return false;
  }

  plan.songOnce = !options.frames && !options.seconds;
  if (options.frames) plan.limit = *options.frames;
  if (options.seconds) {
    const double s = *options.seconds;
    if (!std::isfinite(s) || s < 0 || s * kOutputRate > static_cast<double>(kMaxWavFrames)) {
      error = "--seconds: " + std::to_string(s) + " is not a length that can be rendered";
      return false;
    }
    plan.limit = static_cast<uint64_t>(std::llround(s * kOutputRate));
  }
  if (plan.kind == OutputKind::Wav && plan.limit > kMaxWavFrames) {
    error = plan.output + ": " + std::to_string(plan.limit) + " frames do not fit in a WAVE file";
    return false;
  }
  return true;
}

// The song as it renders, from the bound engine state.
struct RenderedSong {
  const PlayerState& state;
  std::optional<inspect::SongWatch> watch;  // rendering once through: where the song ends
  bool ended = false;                       // the watch has seen the end
};

// Fills `count` frames at `mix`. With a watch, tick stretch by tick stretch
// up to the tick that ends the song, whose frames are not kept. Returns the
// frames filled.
uint32_t FillPass(RenderedSong& song, uint32_t count, int32_t* mix) {
  if (!song.watch) {
    RenderAudio(count, mix);
    return count;
  }
  uint32_t filled = 0;
  while (filled < count) {
    const TickStep step = RenderToNextTick(count - filled, mix + 2 * static_cast<size_t>(filled));
    if (step.ticked && inspect::TickEndsSong(*song.watch, song.state)) {
      song.ended = true;
      break;
    }
    filled += step.frames;
  }
  return filled;
}

// Renders the song into `sink` in passes of at most `passFrames`, up to the
// plan's limit or the song's end, the progress bar measuring against
// `total`. Returns the frames written, or nothing when the sink failed.
std::optional<uint64_t> RenderPasses(RenderedSong& song, const RenderPlan& plan, uint32_t passFrames, uint64_t total,
                                     OutputSink& sink, std::string& error) {
  std::vector<int32_t> mix(2 * static_cast<size_t>(passFrames));
  std::vector<uint8_t> pcm(4 * static_cast<size_t>(passFrames));
  ProgressBar progress("rendering", total, ProgressBar::Unit::Frames);
  uint64_t done = 0;
  while (done < plan.limit && !song.ended) {
    const uint32_t pass = static_cast<uint32_t>(std::min<uint64_t>(passFrames, plan.limit - done));
    const uint32_t filled = FillPass(song, pass, mix.data());
    ClipToPcm16(mix.data(), pcm.data(), filled * 4);
    if (!sink.Write(pcm.data(), static_cast<size_t>(filled) * 4, error)) {
      progress.Done();
      return std::nullopt;
    }
    done += filled;
    progress.Show(done);
  }
  progress.Done();
  return done;
}

// Starts the loaded song where the options say (its start, an order, a time
// or a subsong), seeking there from the start. Returns the frames the
// progress bar measures against: what is left of the song once through (its
// walk), or the plan's limit; nothing when the start is refused.
std::optional<uint64_t> StartRender(const RenderOptions& options, convert::SongFile& module, RenderedSong& song,
                                    const RenderPlan& plan, std::string& error) {
  SongStart start;
  if (!ResolveStart(options.input, module.image, options.start, start, error)) return std::nullopt;
  SeekPlan seek = PlanStart(options.start, start);
  if (!ApplySeek(seek)) {
    error = options.input + ": the song cannot start there";
    return std::nullopt;
  }
  if (seek.outcome == SeekOutcome::kUnreached)
    std::fprintf(stderr, "%s: the song never reaches order %u when played from its start; it starts there with "
                 "its initial speed and tempo\n", options.input.c_str(), *options.start.order);
  if (plan.songOnce) song.watch = std::move(seek.watch);
  return plan.songOnce ? std::min(plan.limit, start.songFrames - std::min(start.songFrames, seek.frame)) : plan.limit;
}

int RunRender(const RenderOptions& options) {
  std::string error;
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  };

  // Output and length first: they need no input.
  RenderPlan plan;
  if (!PlanRender(options, plan, error)) return fail(error);

  convert::SongFile module;
  if (!ReadSongFile(options.input, module, error)) return fail(error);

  // A freshly initialised engine state, as the player has it after TuneInit.
  auto state = std::make_unique<PlayerState>();
  if (LoadModule(*state, module.image.data()) != 0) return fail(options.input + ": not a module image");
  if (options.volume) TuneSetVolume(VolumeFromPercent(*options.volume));
  RenderedSong song{*state, std::nullopt};
  std::optional<uint64_t> total = StartRender(options, module, song, plan, error);
  if (!total) {
    BindEngineState(nullptr);
    return fail(error);
  }

  OutputSink sink(plan.output, plan.kind);
  if (!sink.Open(error)) return fail(error);
  const std::optional<uint64_t> done = RenderPasses(song, plan, options.passFrames, *total, sink, error);
  BindEngineState(nullptr);
  if (!done || !sink.Finish(*done, error)) return fail(error);
  if (plan.songOnce && !song.ended)
    std::fprintf(stderr, "%s: the song did not come back to a played position within 30 minutes; stopped there\n",
                 options.input.c_str());
  return 0;
}

}  // namespace

void AddRenderCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<RenderOptions>();
  CLI::App* cmd = app.add_subcommand("render", "Render a module to 16-bit stereo PCM at 44100 Hz");
  cmd->add_option("INPUT", options->input, "Packed data, module image, XM or MOD file")->required();
  cmd->add_option("-o,--output", options->output,
                  "OUTPUT.wav, OUTPUT.raw, or - for raw samples on standard output (default: INPUT with .wav)");
  CLI::Option* frames = cmd->add_option("--frames", options->frames, "Render exactly N frames");
  CLI::Option* seconds = cmd->add_option("--seconds", options->seconds, "Render S seconds (rounded to frames)");
  frames->excludes(seconds);
  AddStartOptions(*cmd, options->start);
  cmd->add_option("--volume", options->volume, "Master volume 0..100 (default: full)")->check(CLI::Range(0, 100));
  // Frames per render call; the output does not depend on it (for tests).
  cmd->add_option("--pass-frames", options->passFrames)->check(CLI::Range(1u, kMaxPassFrames))->group("");
  cmd->callback([options, &exitCode] { exitCode = RunRender(*options); });
}

}  // namespace tune::tool
