// tune render: renders a module into 16-bit stereo PCM at 44100 Hz as
// render/song_render.h renders it, into a WAV file, raw samples or standard
// output.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "engine/engine.h"
#include "module/module.h"
#include "render/song_render.h"
#include "render/wav.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "tools/progress.h"
#include "tools/song_start.h"
#include "inspect/song_walk.h"

namespace tune::tool {

namespace {

using render::kMaxPassFrames;
using render::kMaxWavFrames;
using render::kWavHeaderSize;
using render::WavHeader;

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
    if (!closed || !CommitTemp(temp_, path_)) return Fail(error);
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
    if (!temp_.empty()) DiscardTemp(temp_);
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
    if (!render::SecondsToFrames(*options.seconds, plan.limit)) {
      error = "--seconds: " + std::to_string(*options.seconds) + " is not a length that can be rendered";
      return false;
    }
  }
  if (plan.kind == OutputKind::Wav && plan.limit > kMaxWavFrames) {
    error = plan.output + ": " + std::to_string(plan.limit) + " frames do not fit in a WAVE file";
    return false;
  }
  return true;
}

// Renders the song into `sink` pass by pass, the progress bar measuring
// against `total`. Returns the frames written, or nothing when the sink
// failed.
std::optional<uint64_t> RenderPasses(render::SongRender& song, uint64_t total, OutputSink& sink, std::string& error) {
  ProgressBar progress("rendering", total, ProgressBar::Unit::Frames);
  while (const uint32_t filled = render::RenderSongPass(song)) {
    if (!sink.Write(song.pcm.data(), static_cast<size_t>(filled) * 4, error)) {
      progress.Done();
      return std::nullopt;
    }
    progress.Show(song.done);
  }
  progress.Done();
  return song.done;
}

// The closing line: the file, its size and how long it plays.
void SayRendered(const std::string& input, const RenderPlan& plan, uint64_t frames) {
  const uint64_t bytes = frames * 4 + (plan.kind == OutputKind::Wav ? kWavHeaderSize : 0);
  SayWritten(input, plan.output, bytes,
             std::string(plan.kind == OutputKind::Wav ? "WAVE" : "raw samples") + ", 16-bit stereo 44100 Hz, " +
                 LengthText(frames));
}

// Starts the loaded song where the options say (its start, an order, a time
// or a subsong), seeking there from the start. Returns the frames the
// progress bar measures against: what is left of the song once through, or
// the plan's limit; nothing when the start is refused.
std::optional<uint64_t> StartRender(const RenderOptions& options, convert::SongFile& module, render::SongRender& song,
                                    const RenderPlan& plan, std::string& error) {
  render::StartedRender started;
  if (!render::SeekSongRender(song, options.input, module.image, options.start, started, error)) return std::nullopt;
  if (started.unreached)
    std::fprintf(stderr, "%s: the song never reaches order %u when played from its start; it starts there with "
                 "its initial speed and tempo\n", options.input.c_str(), *options.start.order);
  return plan.songOnce ? std::min(plan.limit, started.frames) : plan.limit;
}

int RunRender(const RenderOptions& options) {
  std::string error;
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  };

  // Output and length first: they need no input.
  RenderPlan plan;
  if (!PlanRender(options, plan, error) || !CheckOutputName(options.input, plan.output, error)) return fail(error);

  convert::SongFile module;
  if (!ReadSongFile(options.input, module, error)) return fail(error);

  // A freshly initialised engine state, as the player has it after TuneInit.
  render::SongRender song;
  const render::RenderStart start{0, options.volume, plan.limit, plan.songOnce, options.passFrames};
  if (!render::StartSongRender(song, module.image.data(), start)) return fail(options.input + ": not a module image");
  const std::optional<uint64_t> total = StartRender(options, module, song, plan, error);
  if (!total) {
    render::EndSongRender(song);
    return fail(error);
  }

  OutputSink sink(plan.output, plan.kind);
  if (!sink.Open(error)) {
    render::EndSongRender(song);
    return fail(error);
  }
  const std::optional<uint64_t> done = RenderPasses(song, *total, sink, error);
  render::EndSongRender(song);
  if (!done || !sink.Finish(*done, error)) return fail(error);
  if (plan.songOnce && !song.ended)
    std::fprintf(stderr, "%s: the song did not come back to a played position within 30 minutes; stopped there\n",
                 options.input.c_str());
  SayRendered(options.input, plan, *done);
  return 0;
}

}  // namespace

void AddRenderCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<RenderOptions>();
  CLI::App* cmd = app.add_subcommand("render", "Render a module to 16-bit stereo PCM at 44100 Hz");
  cmd->add_option("SONG", options->input, "Packed data, module image, XM, MOD or S3M file")->required();
  cmd->add_option("-o,--output", options->output,
                  "OUTPUT.wav, OUTPUT.raw, or - for raw samples on standard output (default: SONG with .wav)");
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
