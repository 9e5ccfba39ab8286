// What `tune info` tells about a module, gathered once and printed as text
// or as JSON, so that both say the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/song_file.h"
#include "unpack/pack.h"

namespace tune::inspect {

enum class LoopKind { None, Forward, PingPong };
const char* LoopName(LoopKind loop);  // "no", "forward", "ping-pong"

struct SampleInfo {
  uint32_t index = 0;  // within the instrument, from 0
  std::string name;
  uint32_t length = 0;  // points
  LoopKind loop = LoopKind::None;
  uint32_t loopStart = 0;  // the loop runs to `length`
  uint32_t bits = 8;       // 8 or 16
  uint32_t volume = 0;     // 0..64
  uint32_t panning = 0;    // 0..255
  int32_t pitch = 0;       // 1/256 semitone
  bool played = false;     // some note of the instrument's map plays it
};

struct EnvelopeInfo {
  uint32_t points = 0;  // 0: no envelope
  int32_t sustain = -1;  // -1: none
  int32_t loopStart = -1, loopEnd = -1;  // -1: no loop
};

struct InstrumentInfo {
  uint32_t number = 0;  // from 1
  std::string name;
  uint32_t fadeout = 0;
  EnvelopeInfo volumeEnvelope, panningEnvelope;
  uint32_t vibratoType = 0, vibratoDepth = 0, vibratoRate = 0, vibratoSweep = 0;
  std::vector<SampleInfo> samples;
};

struct PatternInfo {
  uint32_t number = 0;
  uint32_t rows = 0;
};

struct ChannelInfo {
  uint32_t number = 0;  // from 1
  uint32_t notes = 0;   // notes started in the patterns of the order list
  std::vector<uint32_t> instruments;  // instrument numbers those patterns name
};

// One of the songs behind the order list (subsongs.h).
struct SubsongInfo {
  uint32_t startOrder = 0;  // order position it starts at
  uint64_t frames = 0;      // its length at 44100 Hz
  bool ends = true;         // false: still playing after 30 minutes
};

struct SongInfo {
  std::string path;
  convert::SongFileKind kind = convert::SongFileKind::Image;
  std::string title, tracker;
  size_t fileBytes = 0, unpackedBytes = 0;
  std::optional<size_t> packedBytes;
  uint64_t frames = 0;  // the song's length at 44100 Hz, from its walk
  bool ends = true;     // false: still playing after 30 minutes
  std::vector<SubsongInfo> subsongs;  // at least one: the song from order 0
  uint32_t songLength = 0, restart = 0, channelCount = 0, speed = 0, tempo = 0;
  int32_t minPeriod = 0, maxPeriod = 0;
  bool deltaCoded = false, keepChannelPanning = false;
  std::vector<uint32_t> orders;
  std::vector<PatternInfo> patterns;  // those the order list plays, by number
  std::vector<InstrumentInfo> instruments;
  std::vector<ChannelInfo> channels;
  std::vector<std::string> rewrites;     // what the conversion restructured to keep the song's path
  std::vector<std::string> adjustments;  // what it changed so that notes sound as the tracker played them
  std::vector<std::string> warnings;
};

// How to find the packed size of an image that was not read packed: by
// packing it, which takes a while for a large image; `progress` (may be
// null) hears how far the packer has come, with `context`.
struct PackSizeRequest {
  PackProgress progress = nullptr;
  void* context = nullptr;
};

// Describes a song opened by OpenSongBytes. The packed size is known for
// packed files, and found by packing the image when `packSize` is given.
// Walks the song, which makes the image in `file` playable in place.
SongInfo DescribeSong(const std::string& path, convert::SongFile& file, const PackSizeRequest* packSize = nullptr);

// The description as one JSON object, with a newline at the end.
std::string SongInfoJson(const SongInfo& info);

// Frames at 44100 Hz as "m:ss.t".
std::string FormatDuration(uint64_t frames);

}  // namespace tune::inspect
