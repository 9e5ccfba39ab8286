#include "convert/xm/ft2_tone_porta.h"

#include <cstdint>

#include "convert/trace.h"
#include "convert/walk.h"
#include "convert/xm/format.h"

namespace tune::convert {

namespace {

// Periods as the engine counts them: 256 a semitone, larger is lower.
constexpr int32_t kSemitone = 256;
constexpr int32_t kC4Period = 48 * kSemitone;  // of note 1 on a sample of pitch word 0
// The fastest tone portamento of the effect column, 16 x 255 a tick: it
// reaches any target within 16 semitones on the first tick.
constexpr uint8_t kFastest = 0xFF;

enum class Direction : uint8_t { Rising, Falling };  // of the period; a target at the period rises

struct Channel {
  bool periodKnown = false;     // `period` is FastTracker II's
  bool directionKnown = false;  // ... and so are `target` and `direction`
  int32_t period = 0;
  int32_t target = 0;
  Direction direction = Direction::Rising;
  int32_t speed = 0;     // FastTracker II's tone-portamento speed, periods a tick
  int32_t ourSpeed = 0;  // the engine's, as the rewritten cells leave it
  int32_t pitch = 0;     // pitch word of the playing sample
  uint8_t instrument = 0;
  int32_t up = 0, down = 0, fineUp = 0, fineDown = 0, extraUp = 0, extraDown = 0;  // memories
};

struct Rewritten {
  uint8_t effect;
  uint8_t param;
  bool operator==(const Rewritten&) const = default;
};

uint8_t ExDigit(const TrackerCell& c) { return c.effect == kXmEffectE ? c.param >> 4 : 255; }

class TonePortaDirection {
 public:
  explicit TonePortaDirection(TrackerSong& song) : song_(song) {}

  uint64_t Run() {
    CellDecisions<Rewritten> cells;
    std::vector<Channel> channels(song_.keptChannels);
    uint32_t speed = StartSpeed(song_);
    ForPlayedRows(song_, WalkTrackerSong(song_, RulesFor(song_)), [&](const RowRead& read) {
      const TrackerCell* row = song_.patterns[read.pattern].cells.data() + size_t{read.row} * song_.keptChannels;
      speed = RowSpeed(row, song_.keptChannels, speed);
      const int32_t slideTicks = static_cast<int32_t>(speed * read.rowTimes) - 1;
      for (uint32_t c = 0; c < song_.keptChannels; ++c) {
        const Rewritten r = Cell(row[c], slideTicks, channels[c]);
        cells.Add({read.pattern, read.row, c}, r);
      }
    });
    uint64_t changed = 0;
    cells.ForAgreed([&](const CellKey& key, const Rewritten& r) {
      const auto [p, row, channel] = key;
      TrackerCell& cell = song_.patterns[p].cells[row * song_.keptChannels + channel];
      if (cell.effect != r.effect || cell.param != r.param) {
        cell.effect = r.effect;
        cell.param = r.param;
        ++changed;
      }
    });
    return changed;
  }

 private:
  // The pitch word of the sample that `note` of `instrument` plays, false
  // when it plays none.
  bool SamplePitch(uint8_t instrument, uint8_t note, int32_t& pitch) const {
    if (instrument < 1 || instrument > song_.instruments.size() || note < 1 || note > kXmNotes) return false;
    const TrackerInstrument& inst = song_.instruments[instrument - 1];
    const uint8_t s = inst.map[note - 1];
    if (s >= inst.samples.size()) return false;
    pitch = inst.samples[s].relativeNote * kSemitone + (inst.samples[s].finetune >> 3) * 16;
    return true;
  }
  static int32_t NotePeriod(uint8_t note, int32_t pitch) { return kC4Period - ((note - 1) * kSemitone + pitch); }

  // The cell as the engine should play it on a channel in state `ch`, which
  // moves on past the row.
  Rewritten Cell(const TrackerCell& in, int32_t slideTicks, Channel& ch) const {
    Rewritten out{in.effect, in.param};
    if (in.instrument) ch.instrument = in.instrument;
    const bool column = (in.volume >> 4) == kColTonePorta;
    const bool effect = in.effect == kFxTonePorta || in.effect == kFxTonePortaSlide;
    const bool note = in.note >= 1 && in.note <= kXmNotes;
    if (note && (column || effect)) {
      ch.target = NotePeriod(in.note, ch.pitch);
      ch.directionKnown = ch.periodKnown;
      ch.direction = ch.target >= ch.period ? Direction::Rising : Direction::Falling;
    } else if (note) {
      int32_t pitch = 0;
      ch.periodKnown = SamplePitch(ch.instrument, in.note, pitch);
      ch.directionKnown = false;
      ch.pitch = pitch;
      ch.period = NotePeriod(in.note, pitch);
    }
    const int32_t columnSpeed = (in.volume & 15) * 16 * 16;
    int32_t runsPerTick = (column ? 1 : 0) + (effect ? 1 : 0);
    if (column && columnSpeed) ch.speed = ch.ourSpeed = columnSpeed;
    if (in.effect == kFxTonePorta && in.param) ch.speed = ch.ourSpeed = in.param * 16;
    if (column && columnSpeed && in.effect == kFxTonePorta) {
      // FastTracker II runs both at the column's speed, and keeps twice it
      // as the speed of the tone portamentos that follow.
      ch.speed = 2 * columnSpeed;
      runsPerTick = 1;
    }
    if (column || effect) TonePorta(in, column, runsPerTick, slideTicks, out, ch);
    Slides(in, slideTicks, ch);
    return out;
  }

  void TonePorta(const TrackerCell& in, bool column, int32_t runsPerTick, int32_t slideTicks, Rewritten& out,
                 Channel& ch) const {
    const bool plain = in.effect == kFxTonePorta && !column;  // the effect alone sets the speed
    if (ch.directionKnown) {
      const bool overshot = (ch.direction == Direction::Rising && ch.period > ch.target) ||
                            (ch.direction == Direction::Falling && ch.period < ch.target);
      if (overshot && plain) {
        out.param = kFastest;
        ch.ourSpeed = kFastest * 16;
      }
    }
    if (plain && in.param == 0 && out.param == 0 && out.effect == kFxTonePorta && ch.ourSpeed != ch.speed &&
        ch.speed % 16 == 0 && ch.speed / 16 <= 255) {
      // The engine's memory holds a speed a rewritten cell set: give it back.
      out.param = static_cast<uint8_t>(ch.speed / 16);
      ch.ourSpeed = ch.speed;
    }
    if (!ch.directionKnown) {
      ch.periodKnown = false;
      return;
    }
    const int32_t runs = slideTicks * runsPerTick;
    for (int32_t t = 0; t < runs; ++t) {
      if (ch.direction == Direction::Falling) {
        ch.period -= ch.speed;
        if (ch.period <= ch.target) {
          ch.period = ch.target;
          ch.direction = Direction::Rising;
        }
      } else {
        ch.period += ch.speed;
        if (ch.period >= ch.target) ch.period = ch.target;
      }
    }
  }

  static void Slides(const TrackerCell& in, int32_t slideTicks, Channel& ch) {
    const uint8_t ex = ExDigit(in);
    const int32_t y = in.param & 15;
    if (in.effect == kFxPortaUp) {
      if (in.param) ch.up = in.param * 16;
      ch.period -= ch.up * slideTicks;
    } else if (in.effect == kFxPortaDown) {
      if (in.param) ch.down = in.param * 16;
      ch.period += ch.down * slideTicks;
    } else if (ex == kExFinePortaUp) {
      if (y) ch.fineUp = y * 16;
      ch.period -= ch.fineUp;
    } else if (ex == kExFinePortaDown) {
      if (y) ch.fineDown = y * 16;
      ch.period += ch.fineDown;
    } else if (in.effect == kFxExtraFine && (in.param >> 4) == kXExtraFineUp) {
      if (y) ch.extraUp = y * 4;
      ch.period -= ch.extraUp;
    } else if (in.effect == kFxExtraFine && (in.param >> 4) == kXExtraFineDown) {
      if (y) ch.extraDown = y * 4;
      ch.period += ch.extraDown;
    }
  }

  TrackerSong& song_;
};

}  // namespace

void ApplyFt2TonePortaDirection(TrackerSong& song, std::vector<std::string>& adjustments) {
  const uint64_t changed = TonePortaDirection(song).Run();
  if (changed)
    adjustments.push_back(std::to_string(changed) + " cell" + (changed == 1 ? "" : "s") +
                          " of tone portamento rewritten to keep FastTracker II's direction");
}

}  // namespace tune::convert
