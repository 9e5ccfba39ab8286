#include "convert/trace.h"

#include <set>
#include <utility>
#include <vector>

#include "convert/song.h"

namespace tune::convert {

namespace {

bool MovesPeriod(const BuilderEvent& e) {
  if (e.hasVolume && e.volume >= kColumnTonePorta) return true;
  if (!e.hasEffect) return false;
  switch (e.effect) {
    case kEffectPortaUp:
    case kEffectPortaDown:
    case kEffectTonePorta:
    case kEffectTonePortaVolumeSlide:
    case kEffectExtraFinePorta:
    case kEffectFinePortaUp:
    case kEffectFinePortaDown:
      return true;
    default:
      return false;
  }
}

// What the engine's note trigger and commands do to the traced fields.
void Advance(const ModuleDescription& d, ChannelTrace& t, const BuilderEvent& e) {
  uint8_t note = e.hasNote ? e.note : 0;
  const uint8_t instrument = e.hasNote ? e.instrument : 0;
  const bool keyOffCommand = e.hasEffect && e.effect == kEffectKeyOff;
  if (keyOffCommand && e.param == 0) {
    t.keyOff = true;
  } else if (note == kKeyOffNote) {
    t.keyOff = true;
    note = 0;
  }
  const uint32_t count = static_cast<uint32_t>(d.instruments.size());
  if (instrument != 0 && instrument <= count) t.instrument = instrument;
  if (t.instrument != 0 && note != 0) {
    if (instrument != 0) t.keyOff = false;
    const bool delayed = e.hasEffect && e.effect == kEffectNoteDelay && e.param != 0;
    if (delayed) {
      // Started later with the offset ignored; what it leaves is not followed.
      t.note = 0;
      t.sample = -1;
      t.onNotePitch = false;
    } else if (!IsTonePortaEvent(e)) {
      const int s = NoteSample(d, t.instrument, note);
      if (s >= 0) {
        t.note = note;
        t.sample = s;
        t.onNotePitch = true;
        if (e.hasEffect && e.effect == kEffectSampleOffset && e.param != 0) t.offsetMemory = e.param;
      }
    }
  }
  if (MovesPeriod(e)) t.onNotePitch = false;
  if (keyOffCommand) t.keyOff = true;  // at its tick, before the next row
}

}  // namespace

bool IsTonePortaEvent(const BuilderEvent& e) {
  return (e.hasEffect && (e.effect == kEffectTonePorta || e.effect == kEffectTonePortaVolumeSlide)) ||
         (e.hasVolume && e.volume >= kColumnTonePorta);
}

int NoteSample(const ModuleDescription& d, uint8_t instrument, uint8_t note) {
  if (instrument == 0 || instrument > d.instruments.size() || note == 0 || note > kNotesInMap) return -1;
  const BuilderInstrument& inst = d.instruments[instrument - 1];
  const uint8_t s = inst.noteSampleMap[note - 1];
  return s < inst.samples.size() ? s : -1;
}

void TraceSong(const ModuleDescription& d, const std::function<void(const TraceVisit&)>& visit) {
  std::vector<ChannelTrace> channels(d.channelCount);
  std::set<std::pair<size_t, size_t>> entered;
  size_t order = 0;
  size_t row = 0;
  while (order < d.orders.size() && entered.insert({order, row}).second) {
    const size_t p = d.orders[order];
    if (p >= d.patterns.size()) break;
    const BuilderPattern& pattern = d.patterns[p];
    int64_t nextOrder = -1;
    size_t nextRow = 0;
    for (size_t r = row; r < pattern.rows.size() && nextOrder < 0; ++r) {
      const std::vector<BuilderEvent>& events = pattern.rows[r];
      for (size_t i = 0; i < events.size(); ++i) {
        const BuilderEvent& e = events[i];
        if (e.channel >= channels.size()) continue;
        visit(TraceVisit{p, r, i, e, channels[e.channel]});
        Advance(d, channels[e.channel], e);
        if (!e.hasEffect) continue;
        if (e.effect == kEffectPositionJump) {
          nextOrder = e.param;
          nextRow = 0;
        } else if (e.effect == kEffectPatternBreak) {
          if (nextOrder < 0) nextOrder = static_cast<int64_t>(order) + 1;
          nextRow = BreakRow(e.param);
        }
      }
    }
    order = nextOrder < 0 ? order + 1 : static_cast<size_t>(nextOrder);
    row = nextOrder < 0 ? 0 : nextRow;
    if (order < d.orders.size() && d.orders[order] < d.patterns.size() &&
        row >= d.patterns[d.orders[order]].rows.size())
      row = 0;
  }
}

}  // namespace tune::convert
