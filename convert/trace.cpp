#include "convert/trace.h"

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

void TraceSong(const ModuleDescription& d, const TrackerWalk& walk,
               const std::function<void(const TraceVisit&)>& visit) {
  std::vector<ChannelTrace> channels(d.channelCount);
  // A pattern delay plays the row's ticks again without reading its cells:
  // a timed key-off or a delayed note acts again at the same tick, which
  // leaves the traced fields as one reading does, so `rowTimes` does not
  // matter here.
  for (const RowRead& read : walk.reads) {
    if (read.pattern >= d.patterns.size() || read.row >= d.patterns[read.pattern].rows.size()) continue;
    const std::vector<BuilderEvent>& events = d.patterns[read.pattern].rows[read.row];
    for (size_t i = 0; i < events.size(); ++i) {
      const BuilderEvent& e = events[i];
      if (e.channel >= channels.size()) continue;
      visit(TraceVisit{read.pattern, read.row, i, e, channels[e.channel]});
      Advance(d, channels[e.channel], e);
    }
  }
}

}  // namespace tune::convert
