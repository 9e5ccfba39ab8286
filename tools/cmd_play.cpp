// tune play FILE...: plays modules one after the other through the sound
// device and the streaming thread; on a terminal with keys and a screen of
// position, time, volume, per-channel levels and (--patterns) pattern rows.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/device.h"
#include "engine/engine.h"
#include "module/image.h"
#include "platform/sound_device.h"
#include "platform/thread.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "inspect/pattern_text.h"
#include "tools/play_screen.h"
#include "tools/song_start.h"
#include "inspect/song_walk.h"
#include "inspect/song_watch.h"
#include "tools/terminal.h"

namespace tune::tool {

namespace {

struct PlayOptions {
  std::vector<std::string> inputs;
  StartRequest start;
  int volume = 100;
  double seconds = 0;  // per file; 0: no limit
  bool shuffle = false;
  bool loop = false;
  bool quiet = false;
  bool patterns = false;
};

// What is still in the device's buffer when rendering stops: one buffer
// length, and a device period on top.
constexpr uint32_t kDrainMilliseconds = 420;
// The streaming thread renders one buffer ahead of what is heard: the screen
// shows the engine as it was that long ago.
constexpr auto kHeardDelay = std::chrono::microseconds(1000000ull * kSoundBufferBytes / kSoundFrameBytes / kOutputRate);
constexpr int kLookMilliseconds = 10;
constexpr auto kRedrawInterval = std::chrono::milliseconds(50);
// Each meter looks at the sample points played over this many frames.
constexpr uint32_t kLevelFrames = kOutputRate / 20;
constexpr int kVolumeStep = 5;
// What the keys that jump in time jump by.
constexpr uint64_t kTimeJumpFrames = 10 * kOutputRate;
// Percent of its level a meter keeps from one screen to the next (about
// 40 dB a second at 20 screens a second).
constexpr uint32_t kMeterFallback = 80;

using Clock = std::chrono::steady_clock;

uint8_t VolumeByte(int percent) { return VolumeFromPercent(percent); }

// Starts the engine again where it was paused (TuneStop keeps the state).
void Resume() {
  PlayerState* s = EngineState();
  if (s == nullptr) return;
  LockRender();
  if (LoadShared(s->playing) == 0) StoreShared(s->playing, uint8_t{1});
  UnlockRender();
}

// How one file's playing ended.
enum class Outcome { Finished, Next, Previous, Quit, Failed, DeviceFailed };

// One file as it plays.
struct Session {
  explicit Session(const ModuleHeader& h) : header(h) {}

  const ModuleHeader& header;
  SongStart start;  // the song's subsongs, and the one that plays
  const inspect::SongTiming& walk() const { return start.subsongs[start.subsong].timing; }
  // The end-of-song watch, run by the render loop on the streaming thread.
  inspect::SongRounds rounds;
  uint32_t endsSeen = 0;  // rounds.ends as last looked at
  bool paused = false;
  // Song time in frames from the subsong's start: what has been played,
  // counted while not paused; a seek moves it to the point sought.
  double played = 0;
  double wallPlayed = 0;  // seconds played, for --seconds

  void MoveTo(uint32_t order) {
    const uint64_t reached = walk().orderStart[std::min<uint32_t>(order, kMaxOrders - 1)];
    if (reached != inspect::kNeverReached) played = static_cast<double>(reached);
  }
  // Has the engine take over `plan`; false when it was refused.
  bool Seek(SeekPlan& plan) {
    const std::optional<uint32_t> ends = inspect::SeekSong(rounds, plan);
    if (!ends) return false;
    endsSeen = *ends;
    paused = false;
    played = static_cast<double>(plan.frame);
    if (plan.outcome == SeekOutcome::kUnreached) MoveTo(TuneGetPosition() >> 8);
    return true;
  }
};

// The player of a list of files: one terminal, one screen, the messages kept
// until the screen is gone.
class Player {
 public:
  Player(const PlayOptions& o, std::vector<std::string> files)
      : o_(o), files_(std::move(files)), terminal_(isatty(STDIN_FILENO) != 0,
                                                   !o.quiet && isatty(STDOUT_FILENO) != 0),
        volume_(o.volume), looping_(o.loop) {}

  int Run();
  // What was told while the screen was up, for standard error once it is gone.
  const std::vector<std::string>& kept() const { return kept_; }

 private:
  Outcome PlayFile(size_t index);
  // Reads the file and checks it against the options; tells why not.
  bool Open(const std::string& path, convert::SongFile& file, ModuleHeader& h, Session& session);
  // Opens the device on the image and starts the song, watched; the outcome
  // when that fails.
  std::optional<Outcome> Start(const std::string& path, convert::SongFile& file, Session& session);
  // The screen's model for the file.
  void SetUpScreen(size_t index, const convert::SongFile& file, const ModuleHeader& h,
                   const Session& session);
  // Plays until the song ends (unless looping), --seconds run out, or a key
  // ends the file; the outcome when it did not play to its end.
  std::optional<Outcome> Attend(Session& session);
  // Does what a key asks; the outcome when it ends the file.
  std::optional<Outcome> OnKey(Key key, Session& session);
  // The keys that move in the song: orders, time, subsongs. The outcome when
  // the move leaves the file.
  std::optional<Outcome> OnMoveKey(Key key, Session& session);
  // The screen's model for the subsong that plays.
  void ShowSubsong(const Session& session);
  // The keys that change what is shown and heard: help, channels muted and
  // soloed, the pattern view's channels.
  void OnViewKey(Key key);
  // Draws the engine as it is heard now, from the snapshots kept.
  void Show(Clock::time_point now, const Session& session);
  void Tell(const std::string& line);

  const PlayOptions& o_;
  std::vector<std::string> files_;
  std::vector<bool> failed_;
  Terminal terminal_;
  int volume_;
  bool looping_;
  bool anyFailed_ = false;
  std::vector<std::string> kept_;  // messages while the screen is up
  ScreenModel model_;
  std::deque<std::pair<Clock::time_point, EngineSnapshot>> snapshots_;
  std::array<uint32_t, kMaxChannels> held_{};  // the meters as drawn last
};

void Player::Tell(const std::string& line) {
  if (terminal_.drawing()) {
    kept_.push_back(line);
    model_.message = line;
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void Player::Show(Clock::time_point now, const Session& session) {
  while (snapshots_.size() > 1 && snapshots_[1].first <= now - kHeardDelay) snapshots_.pop_front();
  const double heard =
      std::max(0.0, session.played - std::chrono::duration<double>(kHeardDelay).count() * kOutputRate);
  model_.elapsedFrames = std::min(static_cast<uint64_t>(heard), session.walk().frames);
  model_.volume = volume_;
  model_.paused = session.paused;
  model_.looping = looping_;
  // The meters rise at once and fall back gradually, as a short sound would
  // otherwise show only now and then.
  EngineSnapshot shown = snapshots_.front().second;
  for (uint32_t c = 0; c < kMaxChannels; ++c) {
    held_[c] = std::max<uint32_t>(shown.level[c], held_[c] * kMeterFallback / 100);
    shown.level[c] = static_cast<uint16_t>(held_[c]);
  }
  const Screen screen = ComposeScreen(model_, shown, terminal_.width(), terminal_.height());
  // A terminal that can no longer be written to ends the program.
  if (!terminal_.Draw(screen.lines, screen.highlighted)) std::raise(SIGTERM);
}

std::optional<Outcome> Player::OnKey(Key key, Session& session) {
  switch (key) {
    case Key::Quit:
      return Outcome::Quit;
    case Key::Pause:
      session.paused = !session.paused;
      if (session.paused)
        TuneStop();
      else
        Resume();
      break;
    case Key::NextFile:
    case Key::PreviousFile:
    case Key::OrderBack:
    case Key::OrderForward:
    case Key::TimeBack:
    case Key::TimeForward:
      return OnMoveKey(key, session);
    case Key::Louder:
    case Key::Softer:
      volume_ = std::clamp(volume_ + (key == Key::Louder ? kVolumeStep : -kVolumeStep), 0, 100);
      TuneSetVolume(VolumeByte(volume_));
      break;
    case Key::Loop:
      looping_ = !looping_;
      break;
    default:
      OnViewKey(key);
      break;
  }
  return std::nullopt;
}

void Player::OnViewKey(Key key) {
  const size_t used = model_.channels.size();
  const uint32_t channelCount = model_.header != nullptr ? model_.header->channelCount : 0;
  const uint32_t all = channelCount >= 32 ? ~0u : (1u << channelCount) - 1;
  switch (key) {
    case Key::Help:
      model_.help = !model_.help;
      break;
    case Key::Solo:
      model_.soloNext = !model_.soloNext;
      break;
    case Key::UnmuteAll:
      model_.muted = 0;
      model_.soloNext = false;
      break;
    case Key::ScrollLeft:
      if (model_.firstShown > 0) --model_.firstShown;
      break;
    case Key::ScrollRight:
      if (model_.firstShown + 1 < used) ++model_.firstShown;
      break;
    default: {
      const int k = ChannelKeyIndex(key);
      if (k < 0) break;
      // Counted from the pattern view's first channel.
      const uint32_t base = used != 0 ? model_.channels[std::min(model_.firstShown, used - 1)] : 0;
      const uint32_t c = base + static_cast<uint32_t>(k);
      if (c >= channelCount) {
        model_.soloNext = false;
        break;
      }
      const uint32_t bit = 1u << c;
      if (model_.soloNext) {
        // Solo: every other channel muted; the same solo again, none.
        model_.muted = model_.muted == (all & ~bit) ? 0 : (all & ~bit);
        model_.soloNext = false;
      } else {
        model_.muted ^= bit;
      }
      break;
    }
  }
  SetMutedChannels(model_.muted);
}

std::optional<Outcome> Player::OnMoveKey(Key key, Session& session) {
  const inspect::Subsong& subsong = session.start.subsongs[session.start.subsong];
  const size_t subsongs = session.start.subsongs.size();
  switch (key) {
    case Key::NextFile:
    case Key::PreviousFile: {
      // Through the subsongs first, then to the next or previous file.
      const bool next = key == Key::NextFile;
      if (next ? session.start.subsong + 1 >= subsongs : session.start.subsong == 0)
        return next ? Outcome::Next : Outcome::Previous;
      session.start.subsong += next ? 1 : -1;
      SeekPlan plan = PlanSubsong(session.start, session.start.subsong);
      session.Seek(plan);
      ShowSubsong(session);
      break;
    }
    case Key::OrderBack:
    case Key::OrderForward: {
      // No wrapping round: back from the first order starts the song again,
      // and forward stays within it.
      const uint32_t order = TuneGetPosition() >> 8;
      const uint32_t last = session.header.songLength - 1;
      uint32_t target = key == Key::OrderForward ? std::min(order + 1, last) : (order > 0 ? order - 1 : 0);
      // Within the subsong that plays: back from its first order starts it
      // again, and forward out of it does nothing.
      if (session.walk().orderStart[target] == inspect::kNeverReached) {
        if (key == Key::OrderForward) break;
        target = subsong.startOrder;
      }
      SeekPlan plan = PlanSeekToOrder(target, subsong.startOrder, &subsong.before);
      session.Seek(plan);
      break;
    }
    case Key::TimeBack:
    case Key::TimeForward: {
      // From what is heard now, not from where the engine has rendered to.
      const double heard = std::max(0.0, session.played - std::chrono::duration<double>(kHeardDelay).count() *
                                                              kOutputRate);
      const uint64_t now = static_cast<uint64_t>(heard);
      const uint64_t target =
          key == Key::TimeForward ? now + kTimeJumpFrames : (now > kTimeJumpFrames ? now - kTimeJumpFrames : 0);
      // Past the end: the song has come to its end (looping: its start).
      const bool past = target >= session.walk().frames && session.walk().ended;
      if (past && !looping_) return Outcome::Finished;
      SeekPlan plan = PlanSeekToFrame(past ? 0 : target, subsong.startOrder, &subsong.before);
      session.Seek(plan);
      break;
    }
    default:
      break;
  }
  return std::nullopt;
}

void Player::ShowSubsong(const Session& session) {
  model_.totalFrames = session.walk().frames;
  model_.songEnds = session.walk().ended;
  model_.subsong = session.start.subsong + 1;
  model_.subsongCount = session.start.subsongs.size();
  snapshots_.clear();
}

bool Player::Open(const std::string& path, convert::SongFile& file, ModuleHeader& h, Session& session) {
  std::string error;
  if (!ReadSongFile(path, file, error)) {
    Tell(error);
    return false;
  }
  ReadModuleHeader(file.image.data(), h);
  // The subsongs' walks run before the device starts: they bind the engine
  // for a while.
  if (!ResolveStart(path, file.image, o_.start, session.start, error)) {
    Tell(error);
    return false;
  }
  if (!terminal_.drawing())
    for (const std::string& warning : file.warnings) std::fprintf(stderr, "%s: %s\n", path.c_str(), warning.c_str());
  return true;
}

std::optional<Outcome> Player::Start(const std::string& path, convert::SongFile& file, Session& session) {
  // The image stays in `file` until TuneShutdown has returned.
  if (TuneInit(nullptr, file.image.data()) != 0) {
    const std::string reason = AudioDeviceError();
    Tell(reason.empty() ? path + ": the module does not load" : "tune play: " + reason);
    return reason.empty() ? Outcome::Failed : Outcome::DeviceFailed;
  }
  // The streaming thread renders silence until TunePlay: the watch is in
  // place before the first tick.
  inspect::StartWatching(session.rounds);
  TuneSetVolume(VolumeByte(volume_));
  SeekPlan plan = PlanStart(o_.start, session.start);
  if (!session.Seek(plan)) {
    inspect::StopWatching();
    TuneShutdown();
    Tell(path + ": the song cannot start there");
    return Outcome::Failed;
  }
  return std::nullopt;
}

void Player::SetUpScreen(size_t index, const convert::SongFile& file, const ModuleHeader& h,
                         const Session& session) {
  // Each file starts with every channel heard; the help stays.
  const bool help = model_.help;
  model_ = ScreenModel{};
  model_.help = help;
  SetMutedChannels(0);
  model_.fileNumber = index + 1;
  model_.fileCount = files_.size();
  model_.path = files_[index];
  model_.title = file.names.title;
  model_.image = file.image.data();
  model_.header = &h;
  model_.patterns = o_.patterns;
  if (!kept_.empty()) model_.message = kept_.back();
  const std::vector<inspect::ChannelUse> use = inspect::CountChannelUse(file.image.data(), h);
  for (uint32_t c = 0; c < use.size(); ++c)
    if (use[c].notes != 0) model_.channels.push_back(c);
  ShowSubsong(session);
  held_.fill(0);
}

std::optional<Outcome> Player::Attend(Session& session) {
  Clock::time_point last = Clock::now();
  Clock::time_point lastDraw = last - kRedrawInterval;
  for (;;) {
    if (Interrupted()) return Outcome::Quit;
    const Clock::time_point now = Clock::now();
    if (!session.paused) {
      const double step = std::chrono::duration<double>(now - last).count();
      session.played += step * kOutputRate;
      session.wallPlayed += step;
    }
    last = now;
    if (o_.seconds > 0 && session.wallPlayed >= o_.seconds) return std::nullopt;

    // The ends first: a snapshot taken after them shows the round they began.
    const uint32_t ends = session.rounds.ends.load(std::memory_order_acquire);
    const EngineSnapshot snapshot = TakeSnapshot(kLevelFrames);
    if (ends != session.endsSeen) {
      if (!looping_) return std::nullopt;
      // Round again (the watch has begun the next round): the clock goes
      // back with the song.
      session.endsSeen = ends;
      session.played = 0;
      session.MoveTo(snapshot.order);
    }
    if (terminal_.drawing()) {
      snapshots_.emplace_back(now, snapshot);
      if (now - lastDraw >= kRedrawInterval) {
        lastDraw = now;
        Show(now, session);
      }
    }
    for (const Key key : terminal_.ReadKeys(kLookMilliseconds))
      if (const std::optional<Outcome> outcome = OnKey(key, session)) return outcome;
  }
}

Outcome Player::PlayFile(size_t index) {
  const std::string& path = files_[index];
  convert::SongFile file;
  ModuleHeader h;
  Session session(h);
  if (!Open(path, file, h, session)) return Outcome::Failed;
  if (const std::optional<Outcome> failed = Start(path, file, session)) return *failed;
  SetUpScreen(index, file, h, session);

  const std::optional<Outcome> outcome = Attend(session);
  TuneStop();
  inspect::StopWatching();
  // A song that came to its end plays out what the buffer holds.
  if (!outcome) SleepMilliseconds(kDrainMilliseconds);
  TuneShutdown();
  model_.image = nullptr;
  model_.header = nullptr;
  return outcome.value_or(Outcome::Finished);
}

int Player::Run() {
  failed_.assign(files_.size(), false);
  size_t index = 0;
  while (index < files_.size()) {
    const Outcome outcome = PlayFile(index);
    if (outcome == Outcome::Quit || outcome == Outcome::DeviceFailed) {
      anyFailed_ = anyFailed_ || outcome == Outcome::DeviceFailed;
      break;
    }
    if (outcome == Outcome::Failed) {
      anyFailed_ = true;
      failed_[index] = true;
    }
    if (outcome == Outcome::Previous) {
      // Back to the nearest earlier file that can be played, or this one again.
      size_t back = index;
      while (back > 0 && failed_[back - 1]) --back;
      index = back > 0 ? back - 1 : index;
      continue;
    }
    ++index;
  }
  return anyFailed_ ? 1 : 0;
}

int Play(const PlayOptions& o) {
  std::vector<std::string> files = o.inputs;
  if (o.shuffle) std::shuffle(files.begin(), files.end(), std::mt19937(std::random_device{}()));
  CatchSignals();
  auto player = std::make_unique<Player>(o, std::move(files));
  const int code = player->Run();
  const std::vector<std::string> kept = player->kept();
  player.reset();  // the terminal as it was
  for (const std::string& line : kept) std::fprintf(stderr, "%s\n", line.c_str());
  ReleaseSignals();
  return code;
}

}  // namespace

void AddPlayCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<PlayOptions>();
  CLI::App* play = app.add_subcommand(
      "play",
      "Play modules (packed, module image, XM, MOD or S3M) on the sound device, one after the other, each "
      "from its start (or --order, --start, --subsong). On a terminal the keys below work; without one "
      "each song plays once (or for --seconds).");
  std::string keys = "Keys:";
  for (const std::string& line : PlayKeyLines()) keys += "\n  " + line;
  play->footer(keys);
  play->add_option("SONG", options->inputs, "the module files")->required();
  AddStartOptions(*play, options->start);
  play->add_option("--volume", options->volume, "master volume, 0..100")
      ->check(CLI::Range(0, 100))
      ->default_val(100);
  play->add_option("--seconds", options->seconds, "play each file for this many seconds")
      ->check(CLI::PositiveNumber);
  play->add_flag("--shuffle", options->shuffle, "play the files in random order");
  play->add_flag("--loop", options->loop, "loop each song (until --seconds, n or q)");
  play->add_flag("--quiet", options->quiet, "draw nothing on the terminal");
  play->add_flag("--patterns", options->patterns, "show the pattern rows as they play");
  play->callback([options, &exitCode] { exitCode = Play(*options); });
}

}  // namespace tune::tool
