// Where a song starts when it is rendered or played: at an order position, a
// time or a subsong, reached by seeking (audio/seek.h), so that the song has
// there the speed, tempo, volumes and channels it has when played from its
// start. `tune render`, `tune play` and the web page's WAV files start songs
// this way, so that all of them give the same samples.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/seek.h"
#include "inspect/subsongs.h"
#include "render/song_render.h"

namespace tune::render {

struct StartRequest {
  std::optional<uint32_t> order;    // order position
  std::optional<uint64_t> frame;    // time, in frames after the (sub)song's start
  std::optional<uint32_t> subsong;  // from 1
};

// The time as the options take it, "m:ss.t".
std::string StartTimeText(uint64_t frames);

// "N orders", "1 order".
std::string Counted(uint64_t n, const char* noun);

// Where a song starts and how long it lasts from there.
struct SongStart {
  std::vector<inspect::Subsong> subsongs;
  size_t subsong = 0;       // index of the subsong that plays
  uint64_t songFrames = 0;  // that subsong's length, from its start
  bool songEnds = true;     // false: it plays on past 30 minutes
};

// Checks `request` against the song in `image` (already made playable) and
// finds its subsongs; false with one line naming `path` and the problem.
// Binds the engine for a while (the song walk): call it before the engine
// plays.
bool ResolveStart(const std::string& path, std::vector<uint8_t>& image, const StartRequest& request,
                  SongStart& start, std::string& error);

// Plans the seek to the start in the bound engine's song.
SeekPlan PlanStart(const StartRequest& request, const SongStart& start);

// The seek to the first order of subsong `index`.
SeekPlan PlanSubsong(const SongStart& start, size_t index);

// A render started where `request` says.
struct StartedRender {
  uint64_t frames = 0;     // what is left of the (sub)song once through from there
  bool unreached = false;  // an order the song never reaches by playing: it starts
                           // there with the song's initial speed and tempo
};

// Seeks the started `render` (StartSongRender with its song at the start) to
// where `request` says; once through, the render then ends where the song
// played from its start ends. `image` is the render's image. False with one
// line naming `path` when the request is beyond the song.
bool SeekSongRender(SongRender& render, const std::string& path, std::vector<uint8_t>& image,
                    const StartRequest& request, StartedRender& started, std::string& error);

}  // namespace tune::render
