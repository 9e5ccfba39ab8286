// Single-feature XM files rendered by `tune render` and by a peer player,
// openmpt123: the fundamental frequency agrees within 0.5 %, and the pitch
// and loudness curves follow each other. Skipped where openmpt123 is not
// installed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/convert/xm_writer.h"

namespace tune {
namespace {

namespace fs = std::filesystem;

constexpr double kRate = 44100.0;

int Shell(const std::string& cmd) {
  const int status = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Mono (left + right) samples of raw 16-bit stereo, or of a WAV file.
std::vector<double> ReadPcm(const fs::path& path) {
  std::vector<uint8_t> b = ReadFile(path);
  size_t at = 0;
  size_t end = b.size();
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0) {
    at = 12;
    while (at + 8 <= b.size()) {
      const uint32_t n = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | static_cast<uint32_t>(b[at + 7]) << 24;
      if (std::memcmp(b.data() + at, "data", 4) == 0) {
        end = std::min<size_t>(b.size(), at + 8 + n);
        at += 8;
        break;
      }
      at += 8 + n + (n & 1);
    }
  }
  std::vector<double> out;
  for (; at + 4 <= end; at += 4) {
    const int16_t l = static_cast<int16_t>(b[at] | b[at + 1] << 8);
    const int16_t r = static_cast<int16_t>(b[at + 2] | b[at + 3] << 8);
    out.push_back(static_cast<double>(l) + r);
  }
  return out;
}

// Frequency from the upward zero crossings between two times, in Hz.
double Fundamental(const std::vector<double>& x, double from, double to) {
  const size_t a = static_cast<size_t>(from * kRate);
  const size_t b = std::min(x.size(), static_cast<size_t>(to * kRate));
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = std::max<size_t>(a, 1); i < b; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = static_cast<double>(i - 1) + -x[i - 1] / (x[i] - x[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * kRate / (last - first);
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

// RMS in windows of `seconds`.
std::vector<double> Loudness(const std::vector<double>& x, double seconds) {
  const size_t w = static_cast<size_t>(seconds * kRate);
  std::vector<double> out;
  for (size_t i = 0; i + w <= x.size(); i += w) {
    double s = 0;
    for (size_t k = i; k < i + w; ++k) s += x[k] * x[k];
    out.push_back(std::sqrt(s / static_cast<double>(w)));
  }
  return out;
}

// Pitch every `seconds`.
std::vector<double> PitchTrack(const std::vector<double>& x, double seconds, double length) {
  std::vector<double> out;
  for (double t = 0; t + seconds <= length; t += seconds) out.push_back(Fundamental(x, t, t + seconds));
  return out;
}

class Fidelity : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v openmpt123") != 0) GTEST_SKIP() << "openmpt123 is not installed";
    // The process id keeps apart runs of other build trees on the machine.
    dir_ = fs::temp_directory_path() /
           ("tune_xm_fidelity_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Renders `song` with both players; `ours` and `peer` get mono samples.
  void Render(const test::XmTestSong& song, double seconds, std::vector<double>& ours, std::vector<double>& peer) {
    const fs::path xm = dir_ / "song.xm";
    const std::vector<uint8_t> bytes = test::WriteXm(song);
    std::ofstream(xm, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
    const fs::path mine = dir_ / "ours.raw";
    ASSERT_EQ(Shell(std::string("\"") + TUNE_TOOL_PATH + "\" render \"" + xm.string() + "\" -o \"" + mine.string() +
                  "\" --seconds " + std::to_string(static_cast<int>(std::ceil(seconds)))),
              0);
    ASSERT_EQ(Shell("openmpt123 -q --render --output-type raw --samplerate 44100 --channels 2 --no-float "
                  "--filter 2 --dither 0 --force --end-time " +
                  std::to_string(static_cast<int>(std::ceil(seconds))) + " \"" + xm.string() + "\""),
              0);
    ours = ReadPcm(mine);
    peer = ReadPcm(xm.string() + ".raw");
    ASSERT_GT(ours.size(), static_cast<size_t>(seconds * kRate * 0.9));
    ASSERT_GT(peer.size(), static_cast<size_t>(seconds * kRate * 0.9));
  }

  fs::path dir_;
};

// One note held for the whole pattern.
test::XmTestSong HeldNote(test::XmTestInstrument inst, uint8_t note) {
  test::XmTestSong song = test::OnePatternSong({{{note, 1}}}, 64, 1);
  song.instruments.push_back(std::move(inst));
  return song;
}

TEST_F(Fidelity, PitchOfNotesWithRelativeNoteAndFineTune) {
  struct Case {
    uint8_t note;
    int8_t relativeNote, finetune;
    bool wide;
  };
  // High notes: the mixer's step (1/1024 point a frame, even) is then fine
  // enough for 0.5 %; at low steps its rounding flattens notes by up to 2/step.
  const Case cases[] = {{73, 0, 0, false}, {61, 19, -50, false}, {85, -5, 100, true}, {73, 12, 127, false},
                        {96, -17, -128, true}};
  for (const Case& k : cases) {
    test::XmTestSample s = test::SineSample(64, 100);
    s.relativeNote = k.relativeNote;
    s.finetune = k.finetune;
    if (k.wide) {
      s.wide = true;
      for (int16_t& p : s.points) p = static_cast<int16_t>(p * 256);
    }
    std::vector<double> ours, peer;
    Render(HeldNote(test::OneSampleInstrument(s), k.note), 2, ours, peer);
    if (HasFatalFailure()) return;
    // FastTracker II tunes in steps of 1/16 semitone.
    const double expected =
        8363.0 * std::pow(2.0, (k.note - 49 + k.relativeNote + (k.finetune >> 3) / 16.0) / 12.0) / 64.0;
    const double a = Fundamental(ours, 0.5, 1.5);
    const double b = Fundamental(peer, 0.5, 1.5);
    EXPECT_NEAR(a / b, 1.0, 0.005) << "note " << int(k.note) << ": ours " << a << " Hz, peer " << b << " Hz";
    EXPECT_NEAR(b / expected, 1.0, 0.005) << "peer " << b << " Hz, expected " << expected;
  }
}

TEST_F(Fidelity, AutoVibratoRampsRunTheSameWay) {
  // Ramp down and ramp up are mirror images: a swapped table would give a
  // pitch curve that correlates negatively with the peer's.
  for (uint8_t type : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
    test::XmTestInstrument inst = test::OneSampleInstrument(test::SineSample(64, 100));
    inst.vibratoType = type;
    inst.vibratoDepth = 15;
    inst.vibratoRate = 4;  // 64 ticks a cycle: 1.28 s at tempo 125
    std::vector<double> ours, peer;
    Render(HeldNote(inst, 73), 3, ours, peer);
    if (HasFatalFailure()) return;
    const std::vector<double> a = PitchTrack(ours, 0.04, 2.8);
    const std::vector<double> b = PitchTrack(peer, 0.04, 2.8);
    EXPECT_GT(Correlation(a, b), 0.8) << "auto-vibrato type " << int(type);
    // And around the same centre.
    EXPECT_NEAR(Fundamental(ours, 0.0, 2.56) / Fundamental(peer, 0.0, 2.56), 1.0, 0.005) << int(type);
  }
}

TEST_F(Fidelity, LoudnessOfEnvelopesAndFadeout) {
  test::XmTestInstrument inst = test::OneSampleInstrument(test::SineSample(64, 100));
  inst.volume.points = {{0, 0}, {8, 64}, {20, 40}, {40, 50}, {60, 10}, {80, 30}};
  inst.volume.type = 1 | 2 | 4;
  inst.volume.sustain = 2;
  inst.volume.loopStart = 3;
  inst.volume.loopEnd = 4;
  inst.fadeout = 600;
  test::XmTestSong song = test::OnePatternSong({{{49, 1}}}, 64, 1);
  song.patterns[0].cells.resize(20);
  song.patterns[0].cells[12] = {{97}};
  song.instruments.push_back(inst);
  std::vector<double> ours, peer;
  Render(song, 4, ours, peer);
  if (HasFatalFailure()) return;
  EXPECT_GT(Correlation(Loudness(ours, 0.05), Loudness(peer, 0.05)), 0.95);
}

TEST(XmPlayback, PingPongLoopMatchesItsUnfoldedForwardLoop) {
  // bidi_sync.xm plays a ping-pong loop against the same wave unfolded into
  // a forward loop of twice the length, in opposite phase: played right, the
  // two cancel. The guard point after a ping-pong loop repeats its last
  // point; the loop start there clicks at every turn.
  const fs::path xm = fs::path(TUNE_SHARED_DIR) / "xm" / "features" / "bidi_sync.xm";
  if (!fs::exists(xm)) GTEST_SKIP() << "no XM corpus";
  const fs::path out = fs::temp_directory_path() / "tune_xm_bidi_sync.raw";
  ASSERT_EQ(Shell(std::string("\"") + TUNE_TOOL_PATH + "\" render \"" + xm.string() + "\" -o \"" + out.string() +
                  "\" --seconds 10"),
            0);
  const std::vector<double> x = ReadPcm(out);
  fs::remove(out);
  ASSERT_GT(x.size(), 400000u);
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  EXPECT_LT(peak, 64.0);
}

}  // namespace
}  // namespace tune
