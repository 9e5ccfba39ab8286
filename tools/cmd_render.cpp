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
#include "inspect/song_walk.h"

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
  uint32_t order = 0;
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

int RunRender(const RenderOptions& options) {
  std::string error;
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  };

  // Output and length first: they need no input.
  const std::string output = options.output.empty() ? DefaultOutputName(options.input) : options.output;
  OutputKind kind;
  if (output == "-") kind = OutputKind::Stdout;
  else if (EndsWithNoCase(output, ".wav")) kind = OutputKind::Wav;
  else if (EndsWithNoCase(output, ".raw")) kind = OutputKind::Raw;
  else return fail(output + ": unknown output type (use a .wav or .raw name, or - for standard output)");

  const bool songOnce = !options.frames && !options.seconds;
  uint64_t limit = inspect::kSongLimitFrames;
  if (options.frames) limit = *options.frames;
  if (options.seconds) {
    const double s = *options.seconds;
    if (!std::isfinite(s) || s < 0 || s * kOutputRate > static_cast<double>(kMaxWavFrames))
      return fail("--seconds: " + std::to_string(s) + " is not a length that can be rendered");
    limit = static_cast<uint64_t>(std::llround(s * kOutputRate));
  }
  if (kind == OutputKind::Wav && limit > kMaxWavFrames)
    return fail(output + ": " + std::to_string(limit) + " frames do not fit in a WAVE file");

  convert::SongFile module;
  if (!ReadSongFile(options.input, module, error)) return fail(error);

  // A freshly initialised engine state, as the player has it after TuneInit.
  auto state = std::make_unique<PlayerState>();
  if (LoadModule(*state, module.image.data()) != 0) return fail(options.input + ": not a module image");
  if (options.volume) TuneSetVolume(VolumeFromPercent(*options.volume));
  TunePlay(options.order);

  OutputSink sink(output, kind);
  if (!sink.Open(error)) return fail(error);

  std::vector<int32_t> mix(2 * static_cast<size_t>(options.passFrames));
  std::vector<uint8_t> pcm(4 * static_cast<size_t>(options.passFrames));
  inspect::TickWatch watch(*state);
  // A song rendered once through ends where its walk ends; the bar measures
  // against that length.
  const uint64_t total = songOnce ? inspect::WalkSong(module.image, options.order, limit).frames : limit;
  ProgressBar progress("rendering", total, ProgressBar::Unit::Frames);

  uint64_t done = 0;
  bool ended = false;
  while (done < limit && !ended) {
    const uint32_t pass = static_cast<uint32_t>(std::min<uint64_t>(options.passFrames, limit - done));
    uint32_t filled = 0;
    while (filled < pass) {
      int32_t* out = mix.data() + 2 * static_cast<size_t>(filled);
      if (!songOnce) {
        RenderAudio(pass - filled, out);
        filled = pass;
      } else if (state->tickPhase < 256) {
        // The next frame starts a tick: run it with that one frame and keep
        // the frame only if the tick does not end the song.
        watch.Before();
        RenderAudio(1, out);
        if (watch.After()) {
          ended = true;
          break;
        }
        filled += 1;
      } else {
        const uint32_t n = std::min(state->tickPhase >> 8, pass - filled);
        RenderAudio(n, out);
        filled += n;
      }
    }
    ClipToPcm16(mix.data(), pcm.data(), filled * 4);
    if (!sink.Write(pcm.data(), static_cast<size_t>(filled) * 4, error)) {
      progress.Done();
      return fail(error);
    }
    done += filled;
    progress.Show(done);
  }
  progress.Done();
  BindEngineState(nullptr);

  if (!sink.Finish(done, error)) return fail(error);
  if (songOnce && !ended)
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
  cmd->add_option("--order", options->order, "Order position to start at")->check(CLI::Range(0, 255));
  cmd->add_option("--volume", options->volume, "Master volume 0..100 (default: full)")->check(CLI::Range(0, 100));
  // Frames per render call; the output does not depend on it (for tests).
  cmd->add_option("--pass-frames", options->passFrames)->check(CLI::Range(1u, kMaxPassFrames))->group("");
  cmd->callback([options, &exitCode] { exitCode = RunRender(*options); });
}

}  // namespace tune::tool
