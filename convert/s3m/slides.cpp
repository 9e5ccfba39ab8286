// Scream Tracker 3's volume and pitch slides, fitted to the engine's: fine
// and first-tick volume steps moved to the volume column, pitch slides walked
// in Scream Tracker 3's periods and scaled to the engine's linear ones.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "convert/s3m/cell_fitter.h"
#include "convert/s3m/format.h"
#include "convert/s3m/periods.h"
#include "convert/xm/format.h"
#include "module/pitch.h"

namespace tune::convert::s3m::detail {

namespace {

// Engine slide steps (16 period units) per Amiga unit near Amiga period p.
double SlideScale(double amigaPeriod) { return kPeriodsPerOctave / (std::log(2.0) * amigaPeriod) / 16.0; }

// EAx or EBx, the fine volume slide of `step` (-15..15, not 0).
uint8_t FineVolumeParam(int step) {
  return static_cast<uint8_t>((step > 0 ? kExFineVolumeUp : kExFineVolumeDown) << 4 | std::abs(step));
}

}  // namespace

uint8_t Scaled(double amount, double amigaPeriod, uint32_t largest) {
  const double v = std::round(amount * SlideScale(amigaPeriod));
  return static_cast<uint8_t>(std::clamp<double>(v, 1, largest));
}

// Dxy: x up, y down, DxF and DFy fine (once, on the first tick). With
// fast slides the others slide on the first tick too: that step goes to
// the volume column.
void CellFitter::FitVolumeSlide(S3mFit& fit, uint8_t p) {
  TrackerCell& x = fit.cell;
  const uint8_t hi = p >> 4;
  const uint8_t lo = p & 15;
  if (p == 0) return;
  if (const int fine = FineVolumeStep(p); fine != 0) {
    Set(x, kXmEffectE, FineVolumeParam(fine));
    return;
  }
  const int step = lo != 0 ? -lo : hi;  // down wins when both are given
  Set(x, kFxVolumeSlide, lo != 0 ? lo : static_cast<uint8_t>(hi << 4));
  if (settings_.fastSlides || SlidesOnFirstTick(p)) FirstTickSlide(fit, step);
}

// D0F and DF0 slide by 15 on the first tick too, fast slides or not.
bool CellFitter::SlidesOnFirstTick(uint8_t p) { return p == kFineSlide || p == kFineSlide << 4; }

// A volume slide's step on the row's first tick, which the engine's
// slides skip: the volume column's fine slide, or its volume moved on.
void CellFitter::FirstTickSlide(S3mFit& fit, int step) {
  TrackerCell& x = fit.cell;
  if (x.volume == 0) {
    x.volume = static_cast<uint8_t>((step < 0 ? kColFineDown : kColFineUp) << 4 | std::abs(step));
  } else if (x.volume >= kColSetVolumeFirst && x.volume <= kColSetVolumeLast) {
    const int v = std::clamp(x.volume - kColSetVolumeFirst + step, 0, 64);
    x.volume = static_cast<uint8_t>(kColSetVolumeFirst + v);
  } else {
    fit.losses |= kFastSlideLost;
  }
}

// The step a volume slide's parameter makes once, on the row's first
// tick: DxF and DFy's fine step, D0F and DF0's 15; 0 for none.
int CellFitter::FineVolumeStep(uint8_t p) {
  const uint8_t hi = p >> 4;
  const uint8_t lo = p & 15;
  if (lo == kFineSlide && hi != 0) return hi;
  if (hi == kFineSlide && lo != 0) return -lo;
  return 0;
}

// Kxy, Lxy: the vibrato or tone portamento goes on, and the volume
// slides as D's parameter slides it, fine forms and fast slides included
// (as both peers play them). The engine's combined commands slide on the
// ticks after the first: a fine step, or a first tick's step, goes to the
// volume column. K's vibrato is H's, at full depth, even after U.
void CellFitter::FitCombinedSlide(S3mFit& fit, ChannelTrack& t, uint8_t p, bool porta) {
  const uint8_t hi = p >> 4;
  const uint8_t lo = p & 15;
  const int fineStep = FineVolumeStep(p);
  const uint8_t slide = lo != 0 ? lo : static_cast<uint8_t>(hi << 4);
  const bool firstTick = fineStep == 0 && p != 0 && (settings_.fastSlides || SlidesOnFirstTick(p));
  const int firstStep = lo != 0 ? -lo : hi;
  if (!porta && t.fineDepth && t.vibratoDepth) {
    // The engine goes on with U's quarter depth: the volume column's
    // vibrato sets H's, and the slide goes to the effect.
    if (fit.cell.volume == 0) {
      const uint8_t depth = Scaled(t.vibratoDepth, HeardAmiga(t), 15);
      fit.cell.volume = static_cast<uint8_t>(kColVibrato << 4 | depth);
      t.fineDepth = false;
      if (fineStep != 0) {
        Set(fit.cell, kXmEffectE, FineVolumeParam(fineStep));
      } else if (p != 0) {
        Set(fit.cell, kFxVolumeSlide, slide);
        if (firstTick) fit.losses |= kFastSlideLost;
      }
      return;
    }
    fit.losses |= kFineVibratoKept;
  }
  if (p == 0 || fineStep != 0) {
    Set(fit.cell, porta ? kFxTonePorta : kFxVibrato, 0);
    if (fineStep != 0) FirstTickSlide(fit, fineStep);
    return;
  }
  Set(fit.cell, porta ? kFxTonePortaSlide : kFxVibratoSlide, slide);
  if (firstTick) FirstTickSlide(fit, firstStep);
}

// Exx, Fxx: slides of 4 x xx period units a tick after the first; EFx,
// FFx fine slides of 4 x x once, EEx, FEx extra fine ones of x. Scream
// Tracker 3's period moves in its units and the engine's in semitones'
// parts, so each slide's speed is what takes the engine from where it is
// to the pitch Scream Tracker 3 reaches by the slide's end; a slide that
// takes the period below 1 stops the note on that tick (a key off there).
void CellFitter::FitPorta(S3mFit& fit, ChannelTrack& t, uint8_t p, bool up) {
  if (p == 0) return;
  const uint8_t hi = p >> 4;
  const uint8_t lo = p & 15;
  fit.losses |= kSlides;
  const int32_t sign = up ? -1 : 1;
  if (hi == kFineSlide) {
    Slide(fit, t, sign * kPortaStep * lo, 1, 0, kEnginePortaUnits, 15, kXmEffectE, kExFinePortaUp, kExFinePortaDown);
  } else if (hi == kExtraFineSlide) {
    Slide(fit, t, sign * lo, 1, 0, kEngineExtraFineUnits, 15, kFxExtraFine, kXExtraFineUp, kXExtraFineDown);
  } else {
    const uint32_t ticks = speed_ > 1 ? speed_ - 1 : 0;
    Slide(fit, t, sign * kPortaStep * p, ticks, 1, kEnginePortaUnits, 255, 0, kFxPortaUp, kFxPortaDown);
  }
}

// One pitch slide of `step` period units on each of `ticks` ticks from
// `firstTick`, played by the engine's command `effect` (its sub-command
// `upCommand` or `downCommand` in the high digit, or, with `effect` 0,
// the commands themselves) moving `units` a parameter step.
void CellFitter::Slide(S3mFit& fit, ChannelTrack& t, int32_t step, uint32_t ticks, uint32_t firstTick, double units,
                       uint8_t largest, uint8_t effect, uint8_t upCommand, uint8_t downCommand) {
  TrackerCell& x = fit.cell;
  const SlideEnd end = SlidePeriod(t.period, step, ticks, firstTick, limits_);
  t.period = end.period;
  if (end.stopTick >= 0 && !t.stopped) {
    t.stopped = true;
    Set(x, kFxKeyOff, static_cast<uint8_t>(end.stopTick));
    return;
  }
  if (ticks == 0) return;
  const double highest = EnginePosition(limits_.highestChannel);
  const double lowest = EnginePosition(limits_.lowestHeard);
  const double from = std::clamp(t.engine, lowest, highest);
  const double distance = EnginePosition(HeardPeriod(end.period, limits_)) - from;
  // From beyond the range the engine's first step only reaches its edge.
  const bool beyond = (t.engine > highest && distance < 0) || (t.engine < lowest && distance > 0);
  const uint32_t steps = beyond ? ticks - 1 : ticks;
  if (steps == 0) {
    t.engine = from;
    return;
  }
  const double perTick = std::round(std::abs(distance) / (units * steps));
  if (perTick < 1) {
    // The pitch heard stays: no slide. The engine stays where it is.
    t.engine = from;
    return;
  }
  const uint8_t param = static_cast<uint8_t>(std::min<double>(perTick, largest));
  const bool down = distance > 0;
  const uint8_t command = down ? downCommand : upCommand;
  if (effect == 0) {
    Set(x, command, param);
  } else {
    Set(x, effect, static_cast<uint8_t>(command << 4 | param));
  }
  const double moved = param * units * steps;
  t.engine = std::clamp(from + (down ? moved : -moved), lowest, highest);
}

}  // namespace tune::convert::s3m::detail
