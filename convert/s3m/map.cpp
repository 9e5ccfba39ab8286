#include "convert/s3m/map.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "convert/pitch.h"
#include "convert/s3m/format.h"
#include "convert/s3m/periods.h"
#include "convert/trace.h"
#include "convert/walk.h"
#include "convert/xm/format.h"

namespace tune::convert {

namespace {

using namespace s3m;

// XM's numbers for what Scream Tracker 3's letters become.
constexpr uint8_t kXmArpeggio = 0x0;
constexpr uint8_t kXmPortaUp = kFxPortaUp;
constexpr uint8_t kXmPortaDown = kFxPortaDown;
constexpr uint8_t kXmTremolo = 0x7;
constexpr uint8_t kXmOffset = 0x9;
constexpr uint8_t kXmVolumeSlide = 0xA;
constexpr uint8_t kXmSpeedTempo = 0xF;
constexpr uint8_t kXmGlobalVolume = 0x10;
constexpr uint8_t kXmRetrigger = 0x1B;
constexpr uint8_t kXmTremor = 0x1D;
constexpr uint8_t kXmSpeedLimit = 32;  // from here F sets the tempo
constexpr uint8_t kExGlissando = 0x3;      // E3x
constexpr uint8_t kExFineVolumeUp = 0xA;   // EAx
constexpr uint8_t kExFineVolumeDown = 0xB; // EBx
constexpr uint8_t kColFineDown = 0x8;
constexpr uint8_t kColFineUp = 0x9;

// Scream Tracker 3's periods are four times the Amiga's: C-4 of a sample
// at 8363 Hz is period 1712, Amiga period 428. Slides move them by four
// units a step (Exx, EFx) or one (EEx).
constexpr int32_t kSt3PeriodOfC4 = 1712;
constexpr int32_t kPortaStep = 4;  // period units per unit of Exx, Fxx, EFx, FFx

// Engine slide steps (16 period units) per Amiga unit near Amiga period p.
double SlideScale(double amigaPeriod) { return kPeriodsPerOctave / (std::log(2.0) * amigaPeriod) / 16.0; }

uint8_t Scaled(double amount, double amigaPeriod, uint32_t largest) {
  const double v = std::round(amount * SlideScale(amigaPeriod));
  return static_cast<uint8_t>(std::clamp<double>(v, 1, largest));
}

// The engine's period units a step of each pitch slide's parameter moves.
constexpr double kEnginePortaUnits = 16;       // 1xx, 2xx, E1x, E2x
constexpr double kEngineExtraFineUnits = 4;    // X1x, X2x

// A position on the engine's period scale: 1/256 semitone, from period 1.
double EnginePosition(int32_t st3Period) { return EngineDistance(1, st3Period); }

// What a fit lost or changed, as bits.
constexpr uint16_t kSlides = 1;          // slides follow linear periods
constexpr uint16_t kFastSlideLost = 2;   // a first-tick slide without a free volume column
constexpr uint16_t kFastSpeed = 4;       // A above 31
constexpr uint16_t kFastVibrato = 8;     // vibrato speeds above 7
constexpr uint16_t kUnplayed = 16;       // a command the engine does not play (named apart)
constexpr uint16_t kLateOffsetLost = 32; // a note's remembered offset without a free column
constexpr uint16_t kFineVibratoKept = 64; // K after U without a free column
constexpr uint16_t kRestartVolume = 128;  // a note after a stop started at its sample's volume
constexpr uint16_t kLimitLost = 256;      // a note beyond the period limits without a free effect column

struct S3mFit {
  TrackerCell cell;
  uint16_t losses = 0;
  int8_t limit = 0;          // a note beyond the limits in a free effect column: 1 low, -1 high
  uint8_t instrument = 0;    // the channel's, with a limit
  const char* unplayed = nullptr;
  bool operator==(const S3mFit& o) const {
    return cell.note == o.cell.note && cell.instrument == o.cell.instrument && cell.volume == o.cell.volume &&
           cell.effect == o.cell.effect && cell.param == o.cell.param;
  }
};

struct ChannelTrack {
  uint8_t memory = 0;       // the last nonzero parameter of any command
  uint8_t vibratoSpeed = 0;
  uint8_t vibratoDepth = 0; // H and U share it; U plays it at a quarter
  bool fineDepth = false;   // the engine's vibrato depth is the last U's
  uint8_t portaMemory = 0;  // G's own
  uint8_t offsetMemory = 0; // O's own
  uint8_t noteOffset = 0;   // the offset the last note started at
  uint8_t instrument = 0;
  int32_t period = kSt3PeriodOfC4;  // Scream Tracker 3's period of the channel, as far as the rows tell
  double engine = EnginePosition(kSt3PeriodOfC4);  // where the engine's period is (EnginePosition)
  bool stopped = false;  // a slide took the period below 1: silent until the next note
  int volume = -1;       // 0..64, -1 unknown
};

class CellFitter {
 public:
  CellFitter(TrackerSong& song, const S3mSettings& settings, ConversionReport& report,
             std::vector<S3mLimitNote>& limitNotes)
      : song_(song), settings_(settings), report_(report), limitNotes_(limitNotes), original_(song.patterns),
        limits_(St3PeriodLimits(settings.amigaPeriodRange)) {}

  void Run() {
    // Cells the walk never reads: as from fresh channels.
    for (size_t p = 0; p < song_.patterns.size(); ++p) {
      std::vector<ChannelTrack> fresh(song_.keptChannels);
      TrackerPattern& pattern = song_.patterns[p];
      for (uint32_t r = 0; r < pattern.rows; ++r) FitRow(p, r, fresh, nullptr);
    }
    const TrackerWalk walk = WalkTrackerSong(FlowSong(), kScreamTracker3Rules);
    tracks_.assign(song_.keptChannels, ChannelTrack{});
    CellDecisions<S3mFit> cells;
    speed_ = song_.speed;
    ForPlayedRows(song_, walk, [&](const RowRead& read) { FitRow(read.pattern, read.row, tracks_, &cells); });
    uint64_t disputed = 0;
    cells.ForEach([&](const CellKey& key, const S3mFit& fit, bool agreed) {
      const auto [p, row, channel] = key;
      song_.patterns[p].cells[row * song_.keptChannels + channel] = fit.cell;
      if (!agreed) ++disputed;
      if (fit.limit != 0) {
        limitNotes_.push_back({p, row, static_cast<uint32_t>(channel), fit.instrument, fit.limit > 0});
      }
    });
    if (slides_) report_.Add("slides and vibrato follow linear periods, not Scream Tracker 3's; each slide reaches Scream Tracker 3's pitch by its end, vibrato and tone portamento speeds are scaled to the note they start from");
    if (disputed) report_.Add("cells that Scream Tracker 3 plays differently on different visits are fitted as first played", "cell", disputed);
  }

 private:
  // The song with only the commands that move its path, in XM's numbers,
  // for Scream Tracker 3's walk.
  TrackerSong FlowSong() const {
    TrackerSong flow = song_;
    for (size_t p = 0; p < flow.patterns.size(); ++p) {
      TrackerPattern& pattern = flow.patterns[p];
      for (uint32_t r = 0; r < pattern.rows; ++r) {
        bool delayed = false;
        for (uint32_t c = 0; c < song_.keptChannels; ++c) {
          const size_t at = static_cast<size_t>(r) * song_.keptChannels + c;
          const TrackerCell& x = original_[p].cells[at];
          TrackerCell& y = pattern.cells[at];
          y = TrackerCell{};
          const uint8_t sub = x.param >> 4;
          if (x.effect == kB) {
            y.effect = kFxPositionJump, y.param = x.param;
          } else if (x.effect == kC) {
            y.effect = kFxPatternBreak, y.param = x.param;
          } else if (x.effect == kS && sub == kSLoop) {
            y.effect = kXmEffectE, y.param = static_cast<uint8_t>(kExPatternLoop << 4 | (x.param & 15));
          } else if (x.effect == kS && sub == kSPatternDelay && (x.param & 15) != 0 && !delayed) {
            delayed = true;
            y.effect = kXmEffectE, y.param = static_cast<uint8_t>(kExPatternDelay << 4 | (x.param & 15));
          }
        }
      }
    }
    return flow;
  }

  void FitRow(size_t p, uint32_t r, std::vector<ChannelTrack>& tracks, CellDecisions<S3mFit>* cells) {
    const uint32_t n = song_.keptChannels;
    const TrackerCell* row = original_[p].cells.data() + static_cast<size_t>(r) * n;
    if (cells) {
      for (uint32_t c = 0; c < n; ++c) {
        const TrackerCell& x = row[c];
        if (x.effect == kA && x.param != 0) speed_ = x.param;
      }
    }
    rowDelayed_ = false;
    for (uint32_t c = 0; c < n; ++c) {
      const S3mFit fit = Fit(row[c], tracks[c]);
      if (cells) {
        if (cells->Add({p, r, c}, fit)) Count(fit);
      } else {
        song_.patterns[p].cells[static_cast<size_t>(r) * n + c] = fit.cell;
      }
    }
  }

  void Count(const S3mFit& fit) {
    if (fit.losses & kSlides) slides_ = true;
    if (fit.losses & kFastSlideLost) report_.Add("a fast volume slide's first-tick step is not played (no free volume column)", "event");
    if (fit.losses & kFastSpeed) report_.Add("speeds above 31 are played at 31", "event");
    if (fit.losses & kFastVibrato) report_.Add("vibrato speeds above 7 are played at 7.5", "event");
    if (fit.losses & kLateOffsetLost) report_.Add("a note without instrument does not start at the last note's sample offset (no free column)", "event");
    if ((fit.losses & kUnplayed) && fit.unplayed) report_.Add(fit.unplayed, "event");
    if (fit.losses & kRestartVolume) report_.Add("a note without instrument after a stopped note starts at its sample's volume", "event");
    if (fit.losses & kLimitLost) report_.Add("a note beyond Scream Tracker 3's period limits is not held at the limit for the slides after it (no free effect column)", "event");
    if (fit.losses & kFineVibratoKept) report_.Add("effect K after U keeps U's fine depth (no free volume column)", "event");
  }

  // Scream Tracker 3's period of a note of an instrument.
  int32_t NotePeriod(uint8_t note, uint8_t instrument) const {
    uint32_t c4 = kDefaultC4Speed;
    if (instrument != 0 && instrument <= settings_.c4Speeds.size() && settings_.c4Speeds[instrument - 1] != 0) {
      c4 = settings_.c4Speeds[instrument - 1];
    }
    return St3NotePeriod(note, c4);
  }

  // The Amiga period the channel is heard at, for scaling speeds.
  double HeardAmiga(const ChannelTrack& t) const { return HeardPeriod(t.period, limits_) / 4.0; }

  static void Set(TrackerCell& x, uint8_t effect, uint8_t param) { x.effect = effect, x.param = param; }

  S3mFit Fit(const TrackerCell& in, ChannelTrack& t) {
    S3mFit fit{in};
    TrackerCell& x = fit.cell;
    x.effect = x.param = 0;
    uint8_t p = in.param;
    // Every command's nonzero parameter is the memory of most others.
    if (p != 0) t.memory = p;
    const bool shared = in.effect == kD || in.effect == kE || in.effect == kF || in.effect == kI ||
                        in.effect == kJ || in.effect == kK || in.effect == kL || in.effect == kQ ||
                        in.effect == kR || in.effect == kS || in.effect == kT;
    if (shared && p == 0) p = t.memory;
    const bool porta = in.effect == kG || in.effect == kL;
    if (in.instrument != 0) t.instrument = in.instrument;
    const bool played = in.note >= 1 && in.note <= kXmNotes && !porta;
    const bool restarted = played && t.stopped;
    if (played) StartNote(t, NotePeriod(in.note, t.instrument));
    FollowVolume(t, in);
    const uint8_t hi = p >> 4;
    const uint8_t lo = p & 15;
    switch (in.effect) {
      case kA:
        if (p == 0) break;
        if (p >= kXmSpeedLimit) fit.losses |= kFastSpeed;
        Set(x, kXmSpeedTempo, std::min<uint8_t>(p, kXmSpeedLimit - 1));
        break;
      case kB: Set(x, kFxPositionJump, p); break;
      case kC: Set(x, kFxPatternBreak, p); break;
      case kD: FitVolumeSlide(fit, p); break;
      case kE:
      case kF: FitPorta(fit, t, p, in.effect == kF); break;
      case kG:
        if (p != 0) t.portaMemory = p;
        Set(x, kFxTonePorta, t.portaMemory ? Scaled(t.portaMemory, HeardAmiga(t), 255) : 0);
        if (t.portaMemory) fit.losses |= kSlides;
        if (in.note >= 1 && in.note <= kXmNotes) {
          const int32_t target = NotePeriod(in.note, t.instrument);
          t.period = NoteChannelPeriod(target, limits_);
          t.engine = EnginePosition(target);
        }
        break;
      case kH:
      case kU:
        if (hi) t.vibratoSpeed = hi;
        if (lo) t.vibratoDepth = lo;
        t.fineDepth = in.effect == kU;
        FitVibrato(fit, t, in.effect == kU);
        break;
      case kI:
        if (p) Set(x, kXmTremor, static_cast<uint8_t>((std::max<int>(hi, 1) - 1) << 4 | (std::max<int>(lo, 1) - 1)));
        break;
      case kJ: Set(x, kXmArpeggio, p); break;
      case kK:
      case kL: FitCombinedSlide(fit, t, p, in.effect == kL); break;
      case kO:
        if (p != 0) t.offsetMemory = p;
        if (t.offsetMemory) Set(x, kXmOffset, t.offsetMemory);
        break;
      case kQ:
        if (p) Set(x, kXmRetrigger, p);
        break;
      case kR:
        if (p) Set(x, kXmTremolo, p);
        break;
      case kS: FitS(fit, hi, lo); break;
      case kT:
        if (p >= kLowestTempo) Set(x, kXmSpeedTempo, p);
        break;
      case kV:
        if (p <= kHighestVolume) Set(x, kXmGlobalVolume, p);
        break;
      case kX:
        if (p <= 0x80) Set(x, kFxPanning, static_cast<uint8_t>(std::min(p * 2, 255)));
        else Unplayed(fit, "effect X beyond 80 (surround) is not played");
        break;
      case kM: Unplayed(fit, "effect M (channel volume) is not played"); break;
      case kN: Unplayed(fit, "effect N (channel volume slide) is not played"); break;
      case kP: Unplayed(fit, "effect P (panning slide) is not played"); break;
      case kW: Unplayed(fit, "effect W (global volume slide) is not played"); break;
      case kY: Unplayed(fit, "effect Y (panbrello) is not played"); break;
      case kZ: Unplayed(fit, "effect Z (MIDI macro) is not played"); break;
      case 0: break;
      default: Unplayed(fit, "commands beyond Z are dropped"); break;
    }
    FitNoteOffset(fit, t, in, porta);
    if (played) FitNoteLimits(fit, t, in, restarted);
    return fit;
  }

  void StartNote(ChannelTrack& t, int32_t period) {
    t.period = NoteChannelPeriod(period, limits_);
    t.engine = EnginePosition(period);
    t.stopped = false;
  }

  // The channel's volume as far as the rows tell: an instrument's sample
  // volume, the volume column's; unknown after a command that moves it.
  void FollowVolume(ChannelTrack& t, const TrackerCell& in) const {
    if (in.instrument != 0) {
      const size_t i = in.instrument - 1u;
      const bool sampled = i < song_.instruments.size() && !song_.instruments[i].samples.empty();
      t.volume = sampled ? song_.instruments[i].samples[0].volume : -1;
    }
    if (in.volume >= kColSetVolumeFirst && in.volume <= kColSetVolumeLast) t.volume = in.volume - kColSetVolumeFirst;
    const uint8_t e = in.effect;
    if (e == kD || e == kI || e == kK || e == kL || e == kQ || e == kR || e == kS) t.volume = -1;
  }

  // A note beyond the periods Scream Tracker 3 keeps the channel in plays at
  // the limit, and slides from there: the engine holds only the pitch heard
  // there (see FinishS3mImage). A note after a stop starts again, with the
  // channel's volume.
  void FitNoteLimits(S3mFit& fit, ChannelTrack& t, const TrackerCell& in, bool restarted) {
    TrackerCell& x = fit.cell;
    const int32_t period = NotePeriod(in.note, t.instrument);
    const bool low = period > limits_.highestChannel;
    const bool high = !limits_.stops && period < limits_.lowestChannel;
    if (low || high) {
      if (x.effect == 0 && x.param == 0) {
        fit.limit = low ? 1 : -1;
        fit.instrument = t.instrument;
        t.engine = EnginePosition(t.period);
      } else if (x.effect != kXmPortaUp && x.effect != kXmPortaDown) {
        fit.losses |= kLimitLost;
      }
    }
    // The engine starts a note without instrument after a key off silent.
    if (restarted && in.instrument == 0 && t.instrument != 0) {
      x.instrument = t.instrument;
      if (x.volume == 0 && t.volume >= 0) {
        x.volume = static_cast<uint8_t>(kColSetVolumeFirst + t.volume);
      } else if (x.volume == 0) {
        fit.losses |= kRestartVolume;
      }
    }
  }

  static void Unplayed(S3mFit& fit, const char* what) {
    fit.losses |= kUnplayed;
    fit.unplayed = what;
  }

  // Scream Tracker 3 starts a note without instrument number at the sample
  // offset the channel's last note started at; a note with one starts at
  // the row's offset or the sample's start.
  void FitNoteOffset(S3mFit& fit, ChannelTrack& t, const TrackerCell& in, bool porta) {
    TrackerCell& x = fit.cell;
    if (in.note < 1 || in.note > kXmNotes || porta) return;
    if (x.effect == kXmOffset) {
      t.noteOffset = x.param;
    } else if (in.instrument != 0) {
      t.noteOffset = 0;
    } else if (t.noteOffset != 0) {
      if (x.effect == 0 && x.param == 0) Set(x, kXmOffset, t.noteOffset);
      else fit.losses |= kLateOffsetLost;
    }
  }

  // Dxy: x up, y down, DxF and DFy fine (once, on the first tick). With
  // fast slides the others slide on the first tick too: that step goes to
  // the volume column.
  void FitVolumeSlide(S3mFit& fit, uint8_t p) {
    TrackerCell& x = fit.cell;
    const uint8_t hi = p >> 4;
    const uint8_t lo = p & 15;
    if (p == 0) return;
    if (lo == kFineSlide && hi != 0) {
      Set(x, kXmEffectE, static_cast<uint8_t>(kExFineVolumeUp << 4 | hi));
      return;
    }
    if (hi == kFineSlide && lo != 0) {
      Set(x, kXmEffectE, static_cast<uint8_t>(kExFineVolumeDown << 4 | lo));
      return;
    }
    const int step = lo != 0 ? -lo : hi;  // down wins when both are given
    Set(x, kXmVolumeSlide, lo != 0 ? lo : static_cast<uint8_t>(hi << 4));
    if (settings_.fastSlides || SlidesOnFirstTick(p)) FirstTickSlide(fit, step);
  }

  // D0F and DF0 slide by 15 on the first tick too, fast slides or not.
  static bool SlidesOnFirstTick(uint8_t p) { return p == kFineSlide || p == kFineSlide << 4; }

  // A volume slide's step on the row's first tick, which the engine's
  // slides skip: the volume column's fine slide, or its volume moved on.
  static void FirstTickSlide(S3mFit& fit, int step) {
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
  static int FineVolumeStep(uint8_t p) {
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
  void FitCombinedSlide(S3mFit& fit, ChannelTrack& t, uint8_t p, bool porta) {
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
          const uint8_t command = fineStep > 0 ? kExFineVolumeUp : kExFineVolumeDown;
          Set(fit.cell, kXmEffectE, static_cast<uint8_t>(command << 4 | std::abs(fineStep)));
        } else if (p != 0) {
          Set(fit.cell, kXmVolumeSlide, slide);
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
  void FitPorta(S3mFit& fit, ChannelTrack& t, uint8_t p, bool up) {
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
      Slide(fit, t, sign * kPortaStep * p, ticks, 1, kEnginePortaUnits, 255, 0, kXmPortaUp, kXmPortaDown);
    }
  }

  // One pitch slide of `step` period units on each of `ticks` ticks from
  // `firstTick`, played by the engine's command `effect` (its sub-command
  // `upCommand` or `downCommand` in the high digit, or, with `effect` 0,
  // the commands themselves) moving `units` a parameter step.
  void Slide(S3mFit& fit, ChannelTrack& t, int32_t step, uint32_t ticks, uint32_t firstTick, double units,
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

  // Scream Tracker 3's vibrato runs twice as fast as the engine's for one
  // speed digit, its depth is in Amiga units (U's in quarters of them).
  void FitVibrato(S3mFit& fit, const ChannelTrack& t, bool fine) const {
    uint8_t speed = t.vibratoSpeed;
    if (speed > 7) {
      fit.losses |= kFastVibrato;
      speed = 15;
    } else {
      speed = static_cast<uint8_t>(speed * 2);
    }
    uint8_t depth = 0;
    if (t.vibratoDepth) depth = Scaled(fine ? t.vibratoDepth / 4.0 : t.vibratoDepth, HeardAmiga(t), 15);
    // A digit of 0 would keep the engine's stored value.
    Set(fit.cell, kFxVibrato, static_cast<uint8_t>(speed << 4 | depth));
    fit.losses |= kSlides;
  }

  void FitS(S3mFit& fit, uint8_t command, uint8_t digit) {
    auto extended = [&](uint8_t xmCommand) { Set(fit.cell, kXmEffectE, static_cast<uint8_t>(xmCommand << 4 | digit)); };
    switch (command) {
      case kSFilter: break;  // the Amiga filter: nothing on a PC
      case kSGlissando: extended(kExGlissando); break;
      case kSFinetune: Unplayed(fit, "effect S2 (set fine tune) is not played"); break;
      case kSVibratoWave: extended(kExVibratoWaveform); break;
      case kSTremoloWave: extended(kExTremoloWaveform); break;
      case kSPanning: extended(kExCoarsePanning); break;
      case kSStereoControl: Unplayed(fit, "effect SA (stereo control) is not played"); break;
      case kSLoop: extended(kExPatternLoop); break;
      case kSNoteCut:
        if (digit) extended(kExNoteCut);
        break;
      case kSNoteDelay:
        if (digit) extended(kExNoteDelay);
        break;
      case kSPatternDelay:
        // Of a row's pattern delays the first counts; SE0 delays nothing
        // and does not count.
        if (digit != 0 && !rowDelayed_) {
          extended(kExPatternDelay);
          rowDelayed_ = true;
        }
        break;
      case kSFunkRepeat: Unplayed(fit, "effect SF (funk repeat) is not played"); break;
      default: Unplayed(fit, "S commands other than Scream Tracker 3's are not played"); break;
    }
  }

  TrackerSong& song_;
  const S3mSettings& settings_;
  ConversionReport& report_;
  std::vector<S3mLimitNote>& limitNotes_;
  const std::vector<TrackerPattern> original_;
  const PeriodLimits limits_;
  std::vector<ChannelTrack> tracks_;
  uint32_t speed_ = 6;
  bool rowDelayed_ = false;
  bool slides_ = false;
};

}  // namespace

void FitS3mSong(TrackerSong& song, const S3mSettings& settings, ConversionReport& report,
                std::vector<S3mLimitNote>& limitNotes) {
  CellFitter(song, settings, report, limitNotes).Run();
}

}  // namespace tune::convert
