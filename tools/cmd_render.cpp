// tune render: renders a module into 16-bit stereo PCM at 44100 Hz, exactly
// as the streaming thread would hand it to the sound device: a fresh engine
// state, LoadModule, the volume, TunePlay, then RenderAudio and ClipToPcm16
// in passes no larger than one device buffer region.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "audio/audio.h"
#include "engine/engine.h"
#include "module/module.h"
#include "tools/commands.h"
#include "tools/module_file.h"

namespace tune::tool {

namespace {

constexpr uint32_t kSampleRate = 44100;
// The largest region the streaming thread renders at once: 65504 bytes.
constexpr uint32_t kMaxPassFrames = 65504 / 4;
constexpr uint64_t kSongLimitFrames = 30ull * 60 * kSampleRate;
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

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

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
  PutU32(h.data() + 24, kSampleRate);
  PutU32(h.data() + 28, kSampleRate * 4);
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

// Notices when the sequencer first comes back to a place (order position and
// row) that it has already played: the end of the order list, or a jump
// back. The repeats of a pattern loop do not count. Before() and After()
// bracket the render call that runs one tick.
class SongWatch {
 public:
  explicit SongWatch(const PlayerState& state) : state_(state) {}

  void Before() {
    nextOrder_ = state_.nextOrder;
    order_ = state_.order;
    row_ = state_.row;
    patternRows_ = state_.patternRows;
    looping_ = false;
    const uint32_t channels = std::min<uint32_t>(state_.header.channelCount, kMaxChannels);
    for (uint32_t c = 0; c < channels; ++c) looping_ = looping_ || state_.channels[c].loopCount != 0;
  }

  // True when the tick just run starts a row that ends the song.
  bool After() {
    if (state_.rowTick == 0) return false;
    // Mirrors the sequencer's choice between the next row of the pattern
    // and a change of order position.
    const bool switched = nextOrder_ != -1 || row_ + 1 >= patternRows_;
    const uint32_t target = nextOrder_ != -1 ? static_cast<uint32_t>(nextOrder_) : order_ + 1;
    if (switched && started_ && target >= state_.header.songLength) return true;
    started_ = true;
    // A loop jump stays in the order position and keeps the loop counters;
    // rows played again under a running loop are repeats, not a return.
    const bool loopRepeat = looping_ && !(switched && target != order_);
    const uint64_t place = (static_cast<uint64_t>(state_.order) << 32) | state_.row;
    const bool fresh = visited_.insert(place).second;
    return !fresh && !loopRepeat;
  }

 private:
  const PlayerState& state_;
  std::unordered_set<uint64_t> visited_;
  bool started_ = false;
  int32_t nextOrder_ = -1;
  uint32_t order_ = 0;
  uint32_t row_ = 0;
  uint32_t patternRows_ = 0;
  bool looping_ = false;
};

class ProgressBar {
 public:
  ProgressBar(uint64_t total, bool songOnce)
      : total_(total), songOnce_(songOnce), enabled_(isatty(fileno(stderr)) != 0) {}

  void Show(uint64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    shown_ = true;
    last_ = now;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(static_cast<double>(done) / static_cast<double>(total_) * kWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\rrendering [%s] %7.1f s%s", bar.c_str(),
                 static_cast<double>(done) / kSampleRate, songOnce_ ? " (up to 30 min)" : "");
    std::fflush(stderr);
  }

  void Done() {
    if (enabled_ && shown_) std::fprintf(stderr, "\r%60s\r", "");
  }

 private:
  uint64_t total_;
  bool songOnce_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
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
  uint64_t limit = kSongLimitFrames;
  if (options.frames) limit = *options.frames;
  if (options.seconds) {
    const double s = *options.seconds;
    if (!std::isfinite(s) || s < 0 || s * kSampleRate > static_cast<double>(kMaxWavFrames))
      return fail("--seconds: " + std::to_string(s) + " is not a length that can be rendered");
    limit = static_cast<uint64_t>(std::llround(s * kSampleRate));
  }
  if (kind == OutputKind::Wav && limit > kMaxWavFrames)
    return fail(output + ": " + std::to_string(limit) + " frames do not fit in a WAVE file");

  ModuleFile module;
  if (!ReadModuleFile(options.input, module, error)) return fail(error);

  // A freshly initialised engine state, as the player has it after TuneInit.
  auto state = std::make_unique<PlayerState>();
  if (LoadModule(*state, module.image.data()) != 0) return fail(options.input + ": not a module image");
  if (options.volume) TuneSetVolume(static_cast<uint8_t>(static_cast<int>(*options.volume / 1.5625)));
  TunePlay(options.order);

  OutputSink sink(output, kind);
  if (!sink.Open(error)) return fail(error);

  std::vector<int32_t> mix(2 * static_cast<size_t>(options.passFrames));
  std::vector<uint8_t> pcm(4 * static_cast<size_t>(options.passFrames));
  SongWatch watch(*state);
  ProgressBar progress(limit, songOnce);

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
