// FastTracker II's rules that the converter writes into the image with the
// engine's commands: one small song per rule, and the cell it becomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/convert/xm_converted.h"
#include "tests/convert/xm_writer.h"
#include "convert/xm/import.h"

namespace tune {
namespace {

using test::OnePatternSong;
using test::OneSampleInstrument;
using test::WriteXm;
using test::XmTestCell;
using test::XmTestInstrument;
using test::XmTestSample;
using test::XmTestSong;

// XM effect numbers, and the engine's where they differ.
constexpr uint8_t kPorta = 1;
constexpr uint8_t kTonePorta = 3;
constexpr uint8_t kVibrato = 4;
constexpr uint8_t kPanning = 8;
constexpr uint8_t kJump = 11;
constexpr uint8_t kBreak = 13;
constexpr uint8_t kE = 14;
constexpr uint8_t kKeyOff = 20;
constexpr uint8_t kEnvelopePosition = 21;
constexpr uint8_t kOursNoteCut = 36 + 12;
constexpr uint8_t kOff = 97;
constexpr uint8_t kC4 = 49;
constexpr uint8_t kC5 = 61;

using Converted = test::ConvertedXm;
constexpr auto Convert = test::ConvertXmSong;

// Instruments: 1 without volume envelope (fadeout 256), 2 with one; both samples play at
// volume 48, panning 200. 3 is instrument 1 an octave down, 4 two octaves up.
XmTestSong Song(std::vector<std::vector<XmTestCell>> cells, uint16_t instruments = 4) {
  XmTestSong song = OnePatternSong(std::move(cells), 16, 2);
  XmTestSample s = test::SineSample();
  s.volume = 48;
  s.panning = 200;
  song.instruments.push_back(OneSampleInstrument(s));
  song.instruments[0].fadeout = 256;
  XmTestInstrument enveloped = OneSampleInstrument(s);
  enveloped.volume.points = {{0, 64}, {10, 32}};
  enveloped.volume.type = 1;
  song.instruments.push_back(enveloped);
  s.relativeNote = -12;
  song.instruments.push_back(OneSampleInstrument(s));
  s.relativeNote = 24;
  song.instruments.push_back(OneSampleInstrument(s));
  song.instruments.resize(instruments);
  return song;
}

// An event as the engine gets it; effect and volume 0 when absent.
struct Ev {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
  bool operator==(const Ev&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Ev& e) {
  return o << "note " << int(e.note) << " instrument " << int(e.instrument) << " volume " << int(e.volume)
           << " effect " << int(e.effect) << " param " << int(e.param);
}

Ev EventAt(const ModuleDescription& d, size_t row, uint8_t channel = 0, size_t pattern = 0) {
  for (const BuilderEvent& e : d.patterns.at(pattern).rows.at(row)) {
    if (e.channel != channel) continue;
    return {e.hasNote ? e.note : uint8_t{0}, e.hasNote ? e.instrument : uint8_t{0},
            e.hasVolume ? e.volume : uint8_t{0}, e.hasEffect ? e.effect : uint8_t{0},
            e.hasEffect ? e.param : uint8_t{0}};
  }
  return {};
}

struct Case {
  const char* what;
  std::vector<std::vector<XmTestCell>> cells;  // channel 0 only
  size_t row;                                  // the row checked
  Ev expected;
};

TEST(XmFt2Rules, CellsBecomeWhatFastTrackerPlays) {
  const std::vector<Case> cases = {
      {"note of an instrument above the count plays the silent empty one",
       {{{kC4, 1}}, {{kC4, 6}}}, 1, {kC4, 6}},
      {"key-off without volume envelope: volume 0 beside it",
       {{{kC4, 1}}, {{kOff}}}, 1, {kOff, 0, 0x10}},
      {"key-off with a volume beside it keeps that volume",
       {{{kC4, 1}}, {{kOff, 0, 0x30}}}, 1, {kOff, 0, 0x30}},
      {"key-off with a volume envelope is left alone",
       {{{kC4, 2}}, {{kOff}}}, 1, {kOff}},
      {"key-off with instrument restores the sample's volume and panning",
       {{{kC4, 2}}, {{kOff, 2}}}, 1, {kOff, 2, 0x10 + 48, kPanning, 200}},
      {"delayed key-off without volume envelope: silence at the delay's tick",
       {{{kC4, 1}}, {{kOff, 0, 0, kE, 0xD3}}}, 1, {0, 0, 0, kOursNoteCut, 3}},
      {"delayed key-off with a held envelope restarts the envelopes and the sample's volume and panning",
       {{{kC4, 2}}, {{kOff, 0, 0, kE, 0xD3}}}, 1, {0, 2, 0, 0, 0}},
      {"... and only the envelopes after another instrument's number alone",
       {{{kC4, 2}}, {{0, 3}}, {{kOff, 0, 0, kE, 0xD3}}}, 2, {0, 0, 0, kEnvelopePosition, 0}},
      {"timed key-off without volume envelope: release, silence at its tick",
       {{{kC4, 1}}, {{0, 0, 0, kKeyOff, 2}}}, 1, {kOff, 0, 0, kOursNoteCut, 2}},
      {"... after the volume column's volume of its row",
       {{{kC4, 1}}, {{0, 0, 0x50, kKeyOff, 1}}}, 1, {kOff, 0, 0x50, kOursNoteCut, 1}},
      {"... beside a note of an instrument that fades: the key-off stays",
       {{{kC4, 1}}, {{kC5, 0, 0, kKeyOff, 2}}}, 1, {kC5, 0, 0, kKeyOff, 2}},
      {"K00 beside a note is a key-off; the note is ignored",
       {{{kC4, 2}}, {{kC5, 0, 0, kKeyOff, 0}}}, 1, {kOff}},
      {"K00 beside a note and instrument: a key-off and nothing else",
       {{{kC4, 2}}, {{kC5, 2, 0, kKeyOff, 0}}}, 1, {kOff}},
      {"K00 without volume envelope silences",
       {{{kC4, 1}}, {{0, 0, 0, kKeyOff, 0}}}, 1, {kOff, 0, 0x10}},
      {"... unless an instrument is beside it",
       {{{kC4, 1}}, {{0, 1, 0, kKeyOff, 0}}}, 1, {kOff}},
      {"instrument alone on an idle channel moves onto its next note (PF pans to 240)",
       {{{0, 1, 0xCF}}, {}, {{kC5}}}, 2, {kC5, 1, 0, kPanning, 0xF0}},
      {"EC0 cuts at once",
       {{{kC4, 1}}, {{0, 0, 0x30, kE, 0xC0}}}, 1, {0, 0, 0x30, 12, 0}},
      {"... and so does one after a note of a missing instrument",
       {{{kC4, 6}}, {{0, 1}}, {{kC5}}}, 2, {kC5, 1}},
      {"E90 replays the channel's note",
       {{{kC4, 1}}, {{0, 0, 0, kE, 0x90}}}, 1, {kC4}},
      {"E90 after a slide is left alone",
       {{{kC4, 1, 0, kPorta, 4}}, {{0, 0, 0, kE, 0x90}}}, 1, {0, 0, 0, 36 + 9, 0}},
      {"column portamento beside 3xx slides at the column's rate",
       {{{kC4, 1}}, {{kC5, 0, 0xF2, kTonePorta, 0x40}}}, 1, {kC5, 0, 0xF2, kTonePorta, 0}},
      {"column vibrato beside 4xy: one vibrato at twice the speed",
       {{{kC4, 1, 0xB8, kVibrato, 0x3F}}}, 0, {kC4, 1, 0, kVibrato, 0x6F}},
      {"the doubled speed is not remembered",
       {{{kC4, 1, 0xB8, kVibrato, 0x3F}}, {{0, 0, 0, kVibrato, 0x08}}}, 1, {0, 0, 0, kVibrato, 0x38}},
      {"a note transposed above A#9 is no note; its instrument stays",
       {{{kC4, 1}}, {{96, 4}}}, 1, {0, 4}},
      {"B-(-1) replays the channel's previous note with the new sample",
       {{{kC4, 1}}, {{12, 3}}}, 1, {kC5, 3}},
  };
  for (const Case& k : cases) {
    std::vector<std::vector<XmTestCell>> rows;
    for (const auto& r : k.cells) rows.push_back(r);
    const Converted c = Convert(Song(rows));
    EXPECT_EQ(EventAt(c.d, k.row), k.expected) << k.what;
  }
}

TEST(XmFt2Rules, EmptyInstrumentsAndHeldEnvelopes) {
  // Instrument 3 has no samples; 5 is beyond the file's count.
  XmTestSong song = Song({{{kC4, 1}}, {{kOff}}, {{kC4, 3}}, {{kC4, 5}}}, 3);
  song.instruments[2].samples.clear();
  const Converted c = Convert(song);
  ASSERT_EQ(c.d.instruments.size(), 5u);
  for (size_t i : {2u, 3u, 4u}) {
    const BuilderInstrument& empty = c.d.instruments[i];
    ASSERT_EQ(empty.samples.size(), 1u) << i;
    EXPECT_EQ(empty.samples[0].defaultVolume, 0) << i;
    EXPECT_EQ(empty.samples[0].defaultPanning, 128) << i;
    EXPECT_EQ(empty.samples[0].pitch, 0) << i;
  }
  // With key-offs in the song, an instrument without volume envelope gets a
  // flat one that holds, so a key-off releases it instead of cutting it.
  const BuilderEnvelope& held = c.d.instruments[0].volumeEnvelope;
  EXPECT_EQ(held.lastPoint, 1);
  EXPECT_EQ(held.points[0][1], 64);
  EXPECT_EQ(held.points[1][1], 64);
  // Without key-offs nothing needs it.
  const Converted plain = Convert(Song({{{kC4, 1}}}));
  EXPECT_EQ(plain.d.instruments[0].volumeEnvelope.lastPoint, 0);
  EXPECT_EQ(plain.d.instruments.size(), 4u);
}

TEST(XmFt2Rules, CellsReachedInDifferentStatesAreLeftAsWritten) {
  // Pattern 0 plays first with instrument 2 (an envelope) and then, after
  // pattern 1, with instrument 1 (none): its key-off needs two rewrites.
  XmTestSong song = Song({{{kOff}}, {{kC4, 2}}});
  song.patterns.push_back(song.patterns[0]);
  song.patterns[1].cells = {{{kC4, 1}}};
  song.orders = {0, 1, 0};
  const Converted c = Convert(song);
  EXPECT_EQ(EventAt(c.d, 0), (Ev{kOff}));
  EXPECT_TRUE(std::any_of(c.warnings.begin(), c.warnings.end(), [](const std::string& w) {
    return w.find("differently on different visits") != std::string::npos;
  }));
}

bool SaysDisputed(const Converted& c) {
  return std::any_of(c.warnings.begin(), c.warnings.end(), [](const std::string& w) {
    return w.find("differently on different visits") != std::string::npos;
  });
}

// The rules follow the channels along the rows FastTracker II plays: a row
// that a break or jump passes over leaves the state as it was, a pattern is
// entered with the state of the row the song comes from, and a loop brings
// its own state back to its first row. The key-off on channel 0 tells the
// state: after instrument 1 (no volume envelope) it gets volume 0 beside
// it, after instrument 2 it stays as it is. Channel 1 moves the position.
TEST(XmFt2Rules, CellsAreRewrittenFromTheStateTheyArePlayedIn) {
  struct WalkCase {
    const char* what;
    std::vector<std::vector<std::vector<XmTestCell>>> patterns;  // rows of channels 0 and 1
    std::vector<uint8_t> orders;
    size_t pattern, row;  // the cell checked, on channel 0
    Ev expected;
    bool disputed;
  };
  const XmTestCell loopStart{0, 0, 0, kE, 0x60};
  const std::vector<WalkCase> cases = {
      {"a row after a break is never played",
       {{{{kC4, 1}}, {{}, {0, 0, 0, kBreak, 0}}, {{kC4, 2}}}, {{{kOff}}}}, {0, 1}, 1, 0, {kOff, 0, 0x10}, false},
      {"a break enters the next pattern at its target row",
       {{{{kC4, 1}, {0, 0, 0, kBreak, 0x02}}}, {{{kC4, 2}}, {}, {{kOff}}}}, {0, 1}, 1, 2, {kOff, 0, 0x10}, false},
      {"a jump passes over an order position",
       {{{{kC4, 2}, {0, 0, 0, kJump, 2}}}, {{{kC4, 1}}}, {{{kOff}}}}, {0, 1, 2}, 2, 0, {kOff}, false},
      {"a loop comes back to its first row in another state",
       {{{{kC4, 1}}}, {{{kOff}, loopStart}, {{kC4, 2}}, {{}, {0, 0, 0, kE, 0x61}}}}, {0, 1}, 1, 0, {kOff}, true},
  };
  for (const WalkCase& k : cases) {
    XmTestSong song = Song({});
    song.patterns.clear();
    for (const auto& rows : k.patterns) song.patterns.push_back(OnePatternSong(rows).patterns[0]);
    song.orders = k.orders;
    const Converted c = Convert(song);
    EXPECT_EQ(EventAt(c.d, k.row, 0, k.pattern), k.expected) << k.what;
    EXPECT_EQ(SaysDisputed(c), k.disputed) << k.what;
  }
}

TEST(XmFt2Rules, EnvelopeLoopsKeepThePointsAfterThem) {
  XmTestSong song = Song({{{kC4, 2}}});
  XmTestInstrument& inst = song.instruments[1];
  inst.volume.points = {{0, 0}, {8, 64}, {16, 32}, {30, 10}, {40, 0}};
  inst.volume.type = 1 | 2 | 4;
  inst.volume.loopStart = 1;
  inst.volume.loopEnd = 2;
  inst.volume.sustain = 3;
  BuilderEnvelope v = Convert(song).d.instruments[1].volumeEnvelope;
  EXPECT_EQ(v.lastPoint, 4);
  EXPECT_EQ(v.loopStartPoint, 1);
  EXPECT_EQ(v.loopEndPoint, 2);
  EXPECT_EQ(v.sustainPoint, 3);
  EXPECT_EQ(v.points[2], (std::array<uint16_t, 2>{14, 32}));
  EXPECT_EQ(v.points[4][1], 0);
  // A segment of one tick after the loop end would carry the envelope past it.
  inst.volume.points[3].first = 17;
  v = Convert(song).d.instruments[1].volumeEnvelope;
  EXPECT_EQ(v.points[2][0], 2);
  // A loop of no length on the first point does not hold it.
  inst.volume.loopStart = inst.volume.loopEnd = 0;
  v = Convert(song).d.instruments[1].volumeEnvelope;
  EXPECT_EQ(v.loopEndPoint, 255);
}

}  // namespace
}  // namespace tune
