/*
 * Drives the engine's sequencer for tests. SongOf turns patterns into a song with two default
 * instruments, and MarkedPattern writes patterns whose channel 0 tags every row with a sync mark.
 * EngineRun builds the module image, loads it into a heap PlayerState and steps ProcessTick. After
 * every tick it sets each channel's startPosition back to -1, so a requested sample start shows
 * only on the tick that made it. Trace, PlayRows and StartTicks read their results from that
 * stepping.
 */
#include "tests/support/engine_run.h"

#include <cstdio>
#include <stdexcept>

#include "engine/engine.h"
#include "module/module.h"
#include "tests/support/song_text.h"

namespace tune::test {

namespace {

// Each default instrument holds one 64-point, forward-looping 8-bit ramp.
BuilderInstrument DefaultInstrument(uint8_t volume, uint8_t panning, int16_t pitch) {
  BuilderSample sample = RampSample(64, kSampleForwardLoop);
  sample.defaultVolume = volume;
  sample.defaultPanning = panning;
  sample.pitch = pitch;
  return SingleSampleInstrument(sample);
}

}  // namespace

ModuleDescription SongOf(std::vector<BuilderPattern> patterns) {
  ModuleDescription song;
  song.orders.clear();
  // There is one order per pattern, in the order given, so the patterns play in sequence.
  for (size_t i = 0; i < patterns.size(); ++i) song.orders.push_back(static_cast<uint8_t>(i));
  song.patterns = std::move(patterns);
  song.instruments.push_back(DefaultInstrument(kVolume1, kPanning1, 0));
  song.instruments.push_back(DefaultInstrument(kVolume2, kPanning2, kPitch2));
  return song;
}

BuilderPattern MarkedPattern(uint8_t id, uint32_t rows, const std::map<uint32_t, std::string>& others) {
  std::vector<std::string> text;
  for (uint32_t r = 0; r < rows; ++r) {
    char mark[8];
    // Mark(id, r) fits in one byte, so this prints "S" and two hex digits. For example, Mark(2, 5)
    // gives "S45", which ParseCell reads as effect S with parameter 0x45.
    std::snprintf(mark, sizeof mark, "S%02X", Mark(id, r));
    const auto other = others.find(r);
    // The extra text follows a '|', so it describes channels starting at channel 1.
    text.push_back(std::string(mark) + (other != others.end() ? "|" + other->second : ""));
  }
  return ParsePattern(std::vector<std::string_view>(text.begin(), text.end()));
}

std::ostream& operator<<(std::ostream& out, const RowVisit& visit) {
  return out << "{order " << visit.order << ", row " << visit.row << ", mark 0x" << std::hex
             << int{visit.mark} << std::dec << "}";
}

EngineRun::EngineRun(const ModuleDescription& song, uint32_t startOrder)
    : image_(BuildModuleImage(song)), state_(std::make_unique<PlayerState>()) {
  // image_ is declared before state_, so it is already built when LoadModule reads it. Any nonzero
  // load result throws.
  if (LoadModule(*state_, image_.data()) != 0) throw std::runtime_error("test module refused");
  TunePlay(startOrder);
  // TunePlay leaves 0 there; no start is pending before the first tick.
  for (ChannelState& c : state_->channels) c.startPosition = -1;
}

void EngineRun::Tick() {
  ProcessTick(*state_);
  for (ChannelState& c : state_->channels) c.startPosition = -1;
}

void EngineRun::Ticks(int count) {
  for (int i = 0; i < count; ++i) Tick();
}

std::vector<ChannelState> EngineRun::Trace(int c, int ticks) {
  std::vector<ChannelState> trace;
  for (int i = 0; i < ticks; ++i) {
    // The copy is taken after ProcessTick but before the reset, so it still shows any start
    // requested on this tick.
    ProcessTick(*state_);
    trace.push_back(state_->channels[c]);
    for (ChannelState& ch : state_->channels) ch.startPosition = -1;
  }
  return trace;
}

std::vector<RowVisit> EngineRun::PlayRows(int rows) {
  std::vector<RowVisit> visits;
  // Bounded, so that a song that stops reading rows fails instead of hanging.
  for (int ticks = 0; static_cast<int>(visits.size()) < rows && ticks < rows * 1024; ++ticks) {
    Tick();
    // Only ticks on which a row was read are recorded, together with the order, row and sync value
    // at that moment.
    if (state_->rowTick)
      visits.push_back({LoadShared(state_->order), LoadShared(state_->row), LoadShared(state_->syncValue)});
  }
  return visits;
}

Values StartTicks(const std::vector<ChannelState>& trace) {
  Values ticks;
  for (size_t i = 0; i < trace.size(); ++i)
    if (trace[i].startPosition != -1) ticks.push_back(static_cast<int64_t>(i));
  return ticks;
}

}  // namespace tune::test
