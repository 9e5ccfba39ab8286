/*
 * Rewrites an S3M song's cells, still holding Scream Tracker 3's command letters, into the
 * record's XM commands. Run fits every pattern twice: first each row from fresh channel tracks,
 * written straight into the song, then the rows the song's walk plays, in walk order, with channel
 * state carried between visits. The walk comes from FlowSong, which keeps only the path-moving
 * commands. Fit turns one cell into one S3mFit, updating the channel's tracked memories, period
 * and volume. Walked fits override the first pass's, and fits holding a note beyond the limits
 * become S3mLimitNotes for FinishS3mImage.
 */
#include "convert/s3m/map.h"

#include <algorithm>
#include <vector>

#include "convert/s3m/cell_fitter.h"
#include "convert/s3m/format.h"
#include "convert/s3m/periods.h"
#include "convert/trace.h"
#include "convert/walk.h"
#include "convert/xm/format.h"

namespace tune::convert {

namespace s3m::detail {

void CellFitter::Run() {
  // Cells the walk never reads: as from fresh channels.
  for (size_t p = 0; p < song_.patterns.size(); ++p) {
    // Declared outside the row loop, so state carries from row to row within a pattern but never
    // from one pattern into the next.
    std::vector<ChannelTrack> fresh(song_.keptChannels);
    TrackerPattern& pattern = song_.patterns[p];
    for (uint32_t r = 0; r < pattern.rows; ++r) FitRow(p, r, fresh, nullptr);
  }
  // Built from FlowSong because the first pass has already rewritten song_'s cells, and the walk
  // must see Scream Tracker 3's path commands in XM numbers.
  const TrackerWalk walk = WalkTrackerSong(FlowSong(), kScreamTracker3Rules);
  tracks_.assign(song_.keptChannels, ChannelTrack{});
  CellDecisions<S3mFit> cells;
  // Reset to the initial speed; FitRow then follows A commands only on this walked pass.
  speed_ = song_.speed;
  // tracks_ persists across calls, so a cell is fitted from whatever state the rows played before
  // it left.
  ForPlayedRows(song_, walk, [&](const RowRead& read) { FitRow(read.pattern, read.row, tracks_, &cells); });
  uint64_t disputed = 0;
  cells.ForEach([&](const CellKey& key, const S3mFit& fit, bool agreed) {
    const auto [p, row, channel] = key;
    // Overwrites the fresh-channel fit of the first pass for every cell the walk reached.
    song_.patterns[p].cells[row * song_.keptChannels + channel] = fit.cell;
    if (!agreed) ++disputed;
    if (fit.limit != 0) {
      // A positive limit marks a pitch below the lowest, which becomes low = true.
      limitNotes_.push_back({p, row, static_cast<uint32_t>(channel), fit.instrument, fit.limit > 0});
    }
  });
  // Reported once per song rather than per event.
  if (slides_) report_.Add("slides and vibrato follow linear periods, not Scream Tracker 3's; each slide reaches Scream Tracker 3's pitch by its end, vibrato and tone portamento speeds are scaled to the note they start from");
  if (disputed) report_.Add("cells that Scream Tracker 3 plays differently on different visits are fitted as first played", "cell", disputed);
}

// The song with only the commands that move its path, in XM's numbers,
// for Scream Tracker 3's walk.
TrackerSong CellFitter::FlowSong() const {
  // Cells come from original_, not from this copy, whose cells the first pass has already
  // rewritten.
  TrackerSong flow = song_;
  for (size_t p = 0; p < flow.patterns.size(); ++p) {
    TrackerPattern& pattern = flow.patterns[p];
    for (uint32_t r = 0; r < pattern.rows; ++r) {
      bool delayed = false;
      for (uint32_t c = 0; c < song_.keptChannels; ++c) {
        const size_t at = static_cast<size_t>(r) * song_.keptChannels + c;
        const TrackerCell& x = original_[p].cells[at];
        TrackerCell& y = pattern.cells[at];
        // Every cell is cleared first, so notes and any other effect never reach the walk.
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

void CellFitter::FitRow(size_t p, uint32_t r, std::vector<ChannelTrack>& tracks, CellDecisions<S3mFit>* cells) {
  const uint32_t n = song_.keptChannels;
  const TrackerCell* row = original_[p].cells.data() + static_cast<size_t>(r) * n;
  if (cells) {
    for (uint32_t c = 0; c < n; ++c) {
      const TrackerCell& x = row[c];
      // Runs over the whole row before any cell is fitted, so the last nonzero A on the row sets
      // speed_ for all its channels.
      if (x.effect == kA && x.param != 0) speed_ = x.param;
    }
  }
  // Per-row flag read and set by FitS.
  rowDelayed_ = false;
  for (uint32_t c = 0; c < n; ++c) {
    const S3mFit fit = Fit(row[c], tracks[c]);
    if (cells) {
      // Losses are counted only when Add accepts the fit.
      if (cells->Add({p, r, c}, fit)) Count(fit);
    } else {
      // First pass: no decisions are kept, so the fit is written at once.
      song_.patterns[p].cells[static_cast<size_t>(r) * n + c] = fit.cell;
    }
  }
}

void CellFitter::Count(const S3mFit& fit) {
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
int32_t CellFitter::NotePeriod(uint8_t note, uint8_t instrument) const {
  uint32_t c4 = kDefaultC4Speed;
  // Instrument 0, an instrument beyond the list, or a C4 speed of 0 all fall back to 8363 Hz. By
  // format.h's rule, C-4 at 16726 Hz is period 856, half of 1712.
  if (instrument != 0 && instrument <= settings_.c4Speeds.size() && settings_.c4Speeds[instrument - 1] != 0) {
    c4 = settings_.c4Speeds[instrument - 1];
  }
  return St3NotePeriod(note, c4);
}

S3mFit CellFitter::Fit(const TrackerCell& in, ChannelTrack& t) {
  S3mFit fit{in};
  TrackerCell& x = fit.cell;
  // The effect is rebuilt from scratch; note, instrument and volume are copied through.
  x.effect = x.param = 0;
  uint8_t p = in.param;
  // Every command's nonzero parameter is the memory of most others.
  if (p != 0) t.memory = p;
  const bool shared = in.effect == kD || in.effect == kE || in.effect == kF || in.effect == kI ||
                      in.effect == kJ || in.effect == kK || in.effect == kL || in.effect == kQ ||
                      in.effect == kR || in.effect == kS || in.effect == kT;
  // Example: D05 then E00 makes the E read 05.
  if (shared && p == 0) p = t.memory;
  const bool porta = in.effect == kG || in.effect == kL;
  if (in.instrument != 0) t.instrument = in.instrument;
  // Under G or L the note is a slide target and does not restart the note.
  const bool played = IsNote(in.note) && !porta;
  const bool restarted = played && t.stopped;
  const int32_t notePeriod = played ? NotePeriod(in.note, t.instrument) : 0;
  if (played) StartNote(t, notePeriod);
  FollowVolume(t, in);
  const uint8_t hi = p >> 4;
  const uint8_t lo = p & 15;
  switch (in.effect) {
    case kA:
      if (p == 0) break;
      if (p >= kFxFirstTempo) fit.losses |= kFastSpeed;
      // The speed is held below kFxFirstTempo, since an XM speed/tempo parameter at or above it
      // sets the tempo instead.
      Set(x, kFxSpeedTempo, std::min<uint8_t>(p, kFxFirstTempo - 1));
      break;
    case kB: Set(x, kFxPositionJump, p); break;
    case kC: Set(x, kFxPatternBreak, p); break;
    case kD: FitVolumeSlide(fit, p); break;
    case kE:
    case kF: FitPorta(fit, t, p, in.effect == kF); break;
    case kG:
      if (p != 0) t.portaMemory = p;
      // Without any tone portamento speed remembered the slide is written with 0.
      Set(x, kFxTonePorta, t.portaMemory ? Scaled(t.portaMemory, HeardAmiga(t), 255) : 0);
      if (t.portaMemory) fit.losses |= kSlides;
      if (IsNote(in.note)) {
        const int32_t target = NotePeriod(in.note, t.instrument);
        // The target becomes the channel's period, so later slides start from it.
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
      // XM tremor digits count one tick less, and a 0 digit counts as 1: I34 becomes 0x23, I03
      // becomes 0x02.
      if (p) Set(x, kFxTremor, static_cast<uint8_t>((std::max<int>(hi, 1) - 1) << 4 | (std::max<int>(lo, 1) - 1)));
      break;
    case kJ: Set(x, kFxArpeggio, p); break;
    case kK:
    case kL: FitCombinedSlide(fit, t, p, in.effect == kL); break;
    case kO:
      if (p != 0) t.offsetMemory = p;
      // O has its own memory, separate from the shared one.
      if (t.offsetMemory) Set(x, kFxOffset, t.offsetMemory);
      break;
    case kQ:
      if (p) Set(x, kFxMultiRetrig, p);
      break;
    case kR:
      if (p) Set(x, kFxTremolo, p);
      break;
    case kS: FitS(fit, hi, lo); break;
    case kT:
      if (p >= kLowestTempo) Set(x, kFxSpeedTempo, p);
      break;
    case kV:
      if (p <= kHighestVolume) Set(x, kFxGlobalVolume, p);
      break;
    case kX:
      // Doubled and capped: X40 becomes 0x80, X80 (256) becomes 255.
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
  // Both run after the switch because they may only use an effect column the command left free.
  FitNoteOffset(fit, t, in, porta);
  if (played) FitNoteLimits(fit, t, in, notePeriod, restarted);
  return fit;
}

void CellFitter::StartNote(ChannelTrack& t, int32_t period) {
  // The channel's period is held within the limits, while the engine position follows the note's
  // own period.
  t.period = NoteChannelPeriod(period, limits_);
  t.engine = EnginePosition(period);
  t.stopped = false;
}

// The channel's volume as far as the rows tell: an instrument's sample
// volume, the volume column's; unknown after a command that moves it.
void CellFitter::FollowVolume(ChannelTrack& t, const TrackerCell& in) const {
  if (in.instrument != 0) {
    const size_t i = in.instrument - 1u;
    const bool sampled = i < song_.instruments.size() && !song_.instruments[i].samples.empty();
    // An instrument without a sample leaves the volume unknown (-1).
    t.volume = sampled ? song_.instruments[i].samples[0].volume : -1;
  }
  if (in.volume >= kColSetVolumeFirst && in.volume <= kColSetVolumeLast) t.volume = in.volume - kColSetVolumeFirst;
  const uint8_t e = in.effect;
  // After these commands the volume can't be followed row by row, so a later restart can't restore
  // it.
  if (e == kD || e == kI || e == kK || e == kL || e == kQ || e == kR || e == kS) t.volume = -1;
}

// A note beyond the periods Scream Tracker 3 keeps the channel in plays at
// the limit, and slides from there: the engine holds only the pitch heard
// there (see FinishS3mImage). A note after a stop starts again, with the
// channel's volume.
void CellFitter::FitNoteLimits(S3mFit& fit, ChannelTrack& t, const TrackerCell& in, int32_t period, bool restarted) {
  TrackerCell& x = fit.cell;
  // Larger periods are lower pitches, so a period above highestChannel is a note below the range;
  // the upper side counts only when the limits do not stop notes.
  const bool low = period > limits_.highestChannel;
  const bool high = !limits_.stops && period < limits_.lowestChannel;
  if (low || high) {
    // A limit note is recorded only in a free effect column, and the engine position moves to the
    // held period.
    if (x.effect == 0 && x.param == 0) {
      fit.limit = low ? 1 : -1;
      fit.instrument = t.instrument;
      t.engine = EnginePosition(t.period);
    } else if (x.effect != kFxPortaUp && x.effect != kFxPortaDown) {
      fit.losses |= kLimitLost;
    }
  }
  // The engine starts a note without instrument after a key off silent.
  if (restarted && in.instrument == 0 && t.instrument != 0) {
    // Restores the instrument, and the tracked volume in a free volume column, so the engine does
    // not start the note silent.
    x.instrument = t.instrument;
    if (x.volume == 0 && t.volume >= 0) {
      x.volume = static_cast<uint8_t>(kColSetVolumeFirst + t.volume);
    } else if (x.volume == 0) {
      fit.losses |= kRestartVolume;
    }
  }
}

void CellFitter::Unplayed(S3mFit& fit, const char* what) {
  fit.losses |= kUnplayed;
  // Only the last message is kept for a cell.
  fit.unplayed = what;
}

// Scream Tracker 3 starts a note without instrument number at the sample
// offset the channel's last note started at; a note with one starts at
// the row's offset or the sample's start.
void CellFitter::FitNoteOffset(S3mFit& fit, ChannelTrack& t, const TrackerCell& in, bool porta) {
  TrackerCell& x = fit.cell;
  if (!IsNote(in.note) || porta) return;
  if (x.effect == kFxOffset) {
    // A note with its own offset makes that the channel's note offset.
    t.noteOffset = x.param;
  } else if (in.instrument != 0) {
    t.noteOffset = 0;
  } else if (t.noteOffset != 0) {
    // Written only into a free effect column; otherwise the lost offset is reported.
    if (x.effect == 0 && x.param == 0) Set(x, kFxOffset, t.noteOffset);
    else fit.losses |= kLateOffsetLost;
  }
}

// Scream Tracker 3's vibrato runs twice as fast as the engine's for one
// speed digit, its depth is in Amiga units (U's in quarters of them).
void CellFitter::FitVibrato(S3mFit& fit, const ChannelTrack& t, bool fine) const {
  uint8_t speed = t.vibratoSpeed;
  if (speed > 7) {
    fit.losses |= kFastVibrato;
    speed = 15;
  } else {
    // Example: H43 has speed 4 and is written with speed 8; any speed above 7 becomes 15.
    speed = static_cast<uint8_t>(speed * 2);
  }
  uint8_t depth = 0;
  // U's depth is a quarter of H's before scaling to the note's heard Amiga period.
  if (t.vibratoDepth) depth = Scaled(fine ? t.vibratoDepth / 4.0 : t.vibratoDepth, HeardAmiga(t), 15);
  // A digit of 0 would keep the engine's stored value.
  Set(fit.cell, kFxVibrato, static_cast<uint8_t>(speed << 4 | depth));
  fit.losses |= kSlides;
}

void CellFitter::FitS(S3mFit& fit, uint8_t command, uint8_t digit) {
  // Builds an XM E command from the sub-command and the S command's digit.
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
      // SC0 and SD0 are dropped.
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

}  // namespace s3m::detail

void FitS3mSong(TrackerSong& song, const S3mSettings& settings, ConversionReport& report,
                std::vector<S3mLimitNote>& limitNotes) {
  // One fitter per song, run once.
  s3m::detail::CellFitter(song, settings, report, limitNotes).Run();
}

}  // namespace tune::convert
