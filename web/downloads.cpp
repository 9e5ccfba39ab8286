// The files the page hands out for the song it read last: the Windows
// program that plays it and its WAV file, made by the same code as `tune
// program` and `tune render`, so that they are the same bytes.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "inspect/song_walk.h"
#include "program/program_file.h"
#include "program/program_song.h"
#include "render/song_render.h"
#include "render/song_start.h"
#include "render/wav.h"
#include "web/web_api.h"
#include "web/web_song.h"

namespace {

// A WAV file being rendered, pass by pass between calls.
struct WavRender {
  std::vector<uint8_t> image;  // the song's own copy, made playable in place
  tune::render::SongRender song;
  bool songOnce = false;
  bool running = false;
};

// The largest WAV file the page makes: the file is built in the engine's
// memory and copied out whole (an hour and 41 minutes).
constexpr uint64_t kLargestWavBytes = uint64_t{1} << 30;

WavRender g_wav;
std::vector<uint8_t> g_output;  // the latest program or WAV file

void StopWav() {
  if (g_wav.running) tune::render::EndSongRender(g_wav.song);
  g_wav = WavRender{};
}

}  // namespace

extern "C" {

int32_t TuneWebProgram(const char* programName, const uint8_t* program, size_t size) {
  StopWav();
  g_output.clear();
  const tune::web::WebSong& song = tune::web::CurrentSong();
  const std::string name = programName != nullptr ? programName : "";
  std::string& error = tune::web::WebError();
  if (song.file.image.empty()) {
    error = name + ": no song to carry";
    return -1;
  }
  if (!tune::convert::ImageFitsReading(song.name, song.file.image.size(), error)) return -1;
  const std::vector<uint8_t> packed = tune::exe::ProgramSong(song.file, song.packed);
  const std::vector<uint8_t> original(program, program + (program != nullptr ? size : 0));
  std::string problem;
  if (!tune::exe::ReplaceProgramSong(original, packed, g_output, problem)) {
    g_output.clear();
    error = name + ": " + problem;
    return -1;
  }
  return 0;
}

int32_t TuneWebWavStart(double seconds, uint32_t order) {
  StopWav();
  g_output.clear();
  const tune::web::WebSong& song = tune::web::CurrentSong();
  std::string& error = tune::web::WebError();
  if (song.file.image.empty()) {
    error = "no song to render";
    return -1;
  }
  // As `tune render`: --seconds S, or the song once through.
  uint64_t limit = tune::inspect::kSongLimitFrames;
  g_wav.songOnce = seconds < 0;
  if (!g_wav.songOnce && !tune::render::SecondsToFrames(seconds, limit)) {
    error = "--seconds: " + std::to_string(seconds) + " is not a length that can be rendered";
    return -1;
  }
  if (tune::render::kWavHeaderSize + 4 * limit > kLargestWavBytes) {
    error = song.name + ": a WAV file of " + std::to_string(limit) + " frames is more than the page can hold";
    return -1;
  }
  g_wav.image = song.file.image;
  // Started as `tune render` starts it: from the song's start, then seeking
  // to the order with the song's state there.
  const tune::render::RenderStart start{0, std::nullopt, limit, g_wav.songOnce, tune::render::kMaxPassFrames};
  if (!tune::render::StartSongRender(g_wav.song, g_wav.image.data(), start)) {
    error = song.name + ": not a module image";
    g_wav = WavRender{};
    return -1;
  }
  tune::render::StartRequest request;
  if (order > 0) request.order = order;
  tune::render::StartedRender started;
  if (!tune::render::SeekSongRender(g_wav.song, song.name, g_wav.image, request, started, error)) {
    tune::render::EndSongRender(g_wav.song);
    g_wav = WavRender{};
    return -1;
  }
  const uint64_t total = g_wav.songOnce ? std::min(limit, started.frames) : limit;
  g_wav.running = true;
  const std::vector<uint8_t> header = tune::render::WavHeader(0);
  g_output.reserve(static_cast<size_t>(tune::render::kWavHeaderSize + 4 * total));
  g_output.assign(header.begin(), header.end());
  return static_cast<int32_t>(total);
}

int32_t TuneWebWavStep(uint32_t passes) {
  if (!g_wav.running) return -1;
  for (uint32_t i = 0; i < passes; ++i) {
    const uint32_t filled = tune::render::RenderSongPass(g_wav.song);
    if (filled == 0) {
      const std::vector<uint8_t> header = tune::render::WavHeader(g_wav.song.done);
      std::copy(header.begin(), header.end(), g_output.begin());
      const bool stoppedAtLimit = g_wav.songOnce && !g_wav.song.ended;
      StopWav();
      return stoppedAtLimit ? 2 : 1;
    }
    g_output.insert(g_output.end(), g_wav.song.pcm.begin(), g_wav.song.pcm.begin() + 4 * size_t{filled});
  }
  return 0;
}

uint32_t TuneWebWavFrames(void) { return static_cast<uint32_t>(g_wav.running ? g_wav.song.done : 0); }

const uint8_t* TuneWebOutput(void) { return g_output.data(); }
size_t TuneWebOutputSize(void) { return g_output.size(); }

}  // extern "C"
