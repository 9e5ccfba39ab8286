// Scream Tracker 3's cell rules, walked along the song: the fitter that
// rewrites an S3M song's cells (its letters, as read) into the XM commands
// that do what Scream Tracker 3 does from each channel's state. Its row and
// note rules live in map.cpp, its slide rules in slides.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/s3m/map.h"
#include "convert/s3m/periods.h"
#include "convert/song.h"
#include "convert/trace.h"
#include "convert/xm/format.h"

namespace tune::convert::s3m::detail {

// Scream Tracker 3's periods are four times the Amiga's: C-4 of a sample
// at 8363 Hz is period 1712, Amiga period 428. Slides move them by four
// units a step (Exx, EFx) or one (EEx).
constexpr int32_t kSt3PeriodOfC4 = 1712;
constexpr int32_t kPortaStep = 4;  // period units per unit of Exx, Fxx, EFx, FFx

// `amount` Amiga units a step near Amiga period p in the engine's steps,
// kept to 1..largest.
uint8_t Scaled(double amount, double amigaPeriod, uint32_t largest);

// The engine's period units a step of each pitch slide's parameter moves.
constexpr double kEnginePortaUnits = 16;       // 1xx, 2xx, E1x, E2x
constexpr double kEngineExtraFineUnits = 4;    // X1x, X2x

// A position on the engine's period scale: 1/256 semitone, from period 1.
inline double EnginePosition(int32_t st3Period) { return EngineDistance(1, st3Period); }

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
        limits_(St3PeriodBounds(settings.amigaPeriodRange)) {}

  void Run();

 private:
  // The walk and its rows (map.cpp).
  TrackerSong FlowSong() const;
  void FitRow(size_t p, uint32_t r, std::vector<ChannelTrack>& tracks, CellDecisions<S3mFit>* cells);
  void Count(const S3mFit& fit);

  // Notes and the commands of one cell (map.cpp).
  int32_t NotePeriod(uint8_t note, uint8_t instrument) const;
  S3mFit Fit(const TrackerCell& in, ChannelTrack& t);
  void StartNote(ChannelTrack& t, int32_t period);
  void FollowVolume(ChannelTrack& t, const TrackerCell& in) const;
  void FitNoteLimits(S3mFit& fit, ChannelTrack& t, const TrackerCell& in, int32_t period, bool restarted);
  static void Unplayed(S3mFit& fit, const char* what);
  void FitNoteOffset(S3mFit& fit, ChannelTrack& t, const TrackerCell& in, bool porta);
  void FitVibrato(S3mFit& fit, const ChannelTrack& t, bool fine) const;
  void FitS(S3mFit& fit, uint8_t command, uint8_t digit);

  // Volume and pitch slides (slides.cpp).
  void FitVolumeSlide(S3mFit& fit, uint8_t p);
  static bool SlidesOnFirstTick(uint8_t p);
  static void FirstTickSlide(S3mFit& fit, int step);
  static int FineVolumeStep(uint8_t p);
  void FitCombinedSlide(S3mFit& fit, ChannelTrack& t, uint8_t p, bool porta);
  void FitPorta(S3mFit& fit, ChannelTrack& t, uint8_t p, bool up);
  void Slide(S3mFit& fit, ChannelTrack& t, int32_t step, uint32_t ticks, uint32_t firstTick, double units,
             uint8_t largest, uint8_t effect, uint8_t upCommand, uint8_t downCommand);

  // The Amiga period the channel is heard at, for scaling speeds.
  double HeardAmiga(const ChannelTrack& t) const { return HeardPeriod(t.period, limits_) / 4.0; }

  static void Set(TrackerCell& x, uint8_t effect, uint8_t param) { x.effect = effect, x.param = param; }

  TrackerSong& song_;
  const S3mSettings& settings_;
  ConversionReport& report_;
  std::vector<S3mLimitNote>& limitNotes_;
  const std::vector<TrackerPattern> original_;
  const PeriodBounds limits_;
  std::vector<ChannelTrack> tracks_;
  uint32_t speed_ = 6;
  bool rowDelayed_ = false;
  bool slides_ = false;
};

}  // namespace tune::convert::s3m::detail
