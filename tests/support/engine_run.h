// Runs the engine's sequencer on a module built from pattern text, tick by
// tick, and shows the engine's state in between.
//
//   EngineRun run(SongOf({ParsePattern({"C-4 01 ... A02", "..."})}));
//   std::vector<ChannelState> trace = run.Trace(0, 12);  // after each tick
//   EXPECT_EQ(Field(trace, &ChannelState::volume), (Values{48, 46, ...}));
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "module/builder.h"

namespace tune::test {

// The default instruments of SongOf: each one a looping 8-bit ramp sample of
// 64 points with flat envelopes (so no volume envelope: a key off cuts) and
// no fadeout step.
//   1: defaultVolume 48, defaultPanning 80, pitch 0
//   2: defaultVolume 32, defaultPanning 200, pitch 256 (a semitone up)
inline constexpr uint8_t kVolume1 = 48;
inline constexpr uint8_t kPanning1 = 80;
inline constexpr uint8_t kVolume2 = 32;
inline constexpr uint8_t kPanning2 = 200;
inline constexpr int16_t kPitch2 = 256;

// A song of the given patterns played in order (orders 0, 1, ...), four
// channels, speed 6, tempo 125, the two default instruments.
ModuleDescription SongOf(std::vector<BuilderPattern> patterns);

// A pattern of `rows` rows whose channel 0 carries a sync command with the
// mark (id << 5 | row) on every row; `others` gives the text of channels 1
// and up for chosen rows. Rows below 32 and ids below 8 keep marks apart.
BuilderPattern MarkedPattern(uint8_t id, uint32_t rows, const std::map<uint32_t, std::string>& others = {});
inline uint8_t Mark(uint8_t id, uint32_t row) { return static_cast<uint8_t>(id << 5 | row); }

struct RowVisit {
  uint32_t order;
  uint32_t row;
  uint8_t mark;  // syncValue after the row was read
  bool operator==(const RowVisit&) const = default;
};
std::ostream& operator<<(std::ostream& out, const RowVisit& visit);

// The module image and a heap-allocated PlayerState loaded from it, started
// with TunePlay(startOrder).
class EngineRun {
 public:
  explicit EngineRun(const ModuleDescription& song, uint32_t startOrder = 0);

  PlayerState& state() { return *state_; }
  ChannelState& channel(int c) { return state_->channels[c]; }

  // One ProcessTick. Afterwards a requested sample start is taken as the
  // mixer takes it (startPosition back to -1), so a trace shows each request
  // on the tick that made it.
  void Tick();
  void Ticks(int count);
  // Runs `ticks` ticks and returns channel c after each of them.
  std::vector<ChannelState> Trace(int c, int ticks);
  // Runs until `rows` rows have been read and returns where each was read.
  std::vector<RowVisit> PlayRows(int rows);

 private:
  std::vector<uint8_t> image_;
  std::unique_ptr<PlayerState> state_;
};

using Values = std::vector<int64_t>;

// One field of every state of a trace, as plain numbers.
template <typename T>
Values Field(const std::vector<ChannelState>& trace, T ChannelState::*member) {
  Values values;
  for (const ChannelState& c : trace) values.push_back(static_cast<int64_t>(c.*member));
  return values;
}

// The ticks (counted from 0 in the trace) on which a sample start was requested.
Values StartTicks(const std::vector<ChannelState>& trace);

}  // namespace tune::test
