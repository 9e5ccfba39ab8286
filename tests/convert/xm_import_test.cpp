// The XM importer's mapping rules, each on a small file written for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "module/module.h"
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

using Converted = test::ConvertedXm;
constexpr auto Convert = test::ConvertXmSong;

std::string Refusal(const std::vector<uint8_t>& bytes) {
  ModuleDescription d;
  std::vector<std::string> warnings;
  std::string error;
  EXPECT_FALSE(test::ConvertXmParts(bytes.data(), bytes.size(), d, warnings, error));
  return error;
}

bool HasWarning(const Converted& c, const std::string& text) {
  return std::any_of(c.warnings.begin(), c.warnings.end(),
                     [&](const std::string& w) { return w.find(text) != std::string::npos; });
}

XmTestSong SongWithOneInstrument(std::vector<std::vector<XmTestCell>> cells, uint32_t rows = 16) {
  XmTestSong song = OnePatternSong(std::move(cells), rows);
  song.instruments.push_back(OneSampleInstrument(test::SineSample()));
  return song;
}

// The event of channel `ch` in `row` of pattern `p`, or null.
const BuilderEvent* EventAt(const ModuleDescription& d, size_t p, size_t row, uint8_t ch) {
  for (const BuilderEvent& e : d.patterns.at(p).rows.at(row))
    if (e.channel == ch) return &e;
  return nullptr;
}

// ---- song header ------------------------------------------------------------------

TEST(XmImport, SongFieldsSpeedTempoAndCentrePanning) {
  XmTestSong song = SongWithOneInstrument({{{49, 1}}});
  song.orders = {0, 0, 0};
  song.restart = 2;
  song.speed = 3;
  song.bpm = 150;
  const Converted c = Convert(song);
  EXPECT_EQ(c.d.orders, (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(c.d.restartPosition, 2u);
  EXPECT_EQ(c.d.channelCount, 4u);
  EXPECT_EQ(c.d.initialSpeed, 3);
  EXPECT_EQ(c.d.initialTempo, 150);
  EXPECT_EQ(c.d.flags & kFlagKeepChannelPanning, 0);  // samples give their panning
  for (uint8_t p : c.d.channelPanning) EXPECT_EQ(p, 128);
  EXPECT_TRUE(c.warnings.empty());

  song.restart = 3;  // beyond the song: FastTracker II restarts at 0
  song.speed = 0;
  song.bpm = 300;
  const Converted odd = Convert(song);
  EXPECT_EQ(odd.d.restartPosition, 0u);
  EXPECT_EQ(odd.d.initialSpeed, 6);
  EXPECT_EQ(odd.d.initialTempo, 255);
  EXPECT_TRUE(HasWarning(odd, "initial speed 0"));
  EXPECT_TRUE(HasWarning(odd, "initial tempo 300"));
}

TEST(XmImport, AmigaFrequencyTableIsReported) {
  XmTestSong song = SongWithOneInstrument({{{49, 1}}});
  song.flags = 0;
  const Converted c = Convert(song);
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_NE(c.warnings[0].find("Amiga frequency table"), std::string::npos);
}

TEST(XmImport, OrdersNamingMissingPatternsGetEmptyOnes) {
  XmTestSong song = SongWithOneInstrument({{{49, 1}}});
  song.orders = {0, 3};
  const Converted c = Convert(song);
  ASSERT_EQ(c.d.patterns.size(), 4u);
  EXPECT_EQ(c.d.patterns[3].rows.size(), 64u);
  EXPECT_TRUE(c.d.patterns[3].rows[0].empty());
  EXPECT_EQ(c.d.patternCount, std::optional<uint32_t>(4));
}

TEST(XmImport, ShortHeaderHoldsOnlyTheOrdersItHas) {
  // Some trackers store a header of 20 bytes plus the song's orders only.
  XmTestSong song = SongWithOneInstrument({{{49, 1}}});
  song.patterns.push_back(song.patterns[0]);
  song.orders = {1, 0};
  song.headerSize = 4 + 16 + 2;
  EXPECT_EQ(Convert(song).d.orders, (std::vector<uint8_t>{1, 0}));

  song.songLength = 5;  // more positions than the header holds
  const Converted c = Convert(song);
  EXPECT_EQ(c.d.orders, (std::vector<uint8_t>{1, 0}));
  EXPECT_TRUE(HasWarning(c, "song length 5 is cut to the 2"));
}

TEST(XmImport, MoreThan32ChannelsKeepTheFirst32) {
  XmTestSong song = SongWithOneInstrument({});
  song.channels = 40;
  song.patterns[0].cells.assign(2, std::vector<XmTestCell>(40));
  song.patterns[0].cells[0][31] = {49, 1};
  song.patterns[0].cells[0][35] = {50, 1};
  song.patterns[0].cells[1][39] = {0, 0, 0x40};
  const Converted c = Convert(song);
  EXPECT_EQ(c.d.channelCount, 32u);
  ASSERT_NE(EventAt(c.d, 0, 0, 31), nullptr);
  EXPECT_EQ(c.d.patterns[0].rows[0].size(), 1u);
  EXPECT_TRUE(c.d.patterns[0].rows[1].empty());
  EXPECT_TRUE(HasWarning(c, "40 channels; only the first 32"));
  EXPECT_TRUE(HasWarning(c, "events in channels above 32 are dropped: 2 events"));
}

// ---- pattern events ------------------------------------------------------------------

TEST(XmImport, NotesKeyOffAndInstrumentNumbers) {
  const Converted c = Convert(SongWithOneInstrument({
      {{49, 1}, {97}, {0, 5}, {96, 0}},
      {{98, 1}},
  }));
  // Instruments up to the highest number named; 2 to 5 are empty.
  EXPECT_EQ(c.d.instrumentCount, std::optional<uint32_t>(5));
  const BuilderEvent* e = EventAt(c.d, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->hasNote);
  EXPECT_EQ(e->note, 49);
  EXPECT_EQ(e->instrument, 1);
  EXPECT_FALSE(e->hasVolume);
  EXPECT_FALSE(e->hasEffect);
  e = EventAt(c.d, 0, 0, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->note, kKeyOffNote);
  EXPECT_EQ(e->instrument, 0);
  // An instrument above the file's count stays in the event and names an
  // empty instrument.
  e = EventAt(c.d, 0, 0, 2);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->note, 0);
  EXPECT_EQ(e->instrument, 5);
  EXPECT_EQ(EventAt(c.d, 0, 0, 3)->note, 96);
  // Note 98 does not exist; the instrument of the cell stays.
  e = EventAt(c.d, 0, 1, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->note, 0);
  EXPECT_EQ(e->instrument, 1);
  EXPECT_TRUE(HasWarning(c, "notes above 97 are dropped: 1 event"));
}

TEST(XmImport, PackedAndPlainEventsReadAlike) {
  XmTestSong song = SongWithOneInstrument({
      {{49, 1, 0x30, 0x0A, 0x04}, {}, {97, 0, 0, 0x0F, 0x80}},
      {{}, {12, 1, 0xC4}},
  });
  const Converted packed = Convert(song);
  song.patterns[0].packed = false;
  const Converted plain = Convert(song);
  for (size_t r = 0; r < 2; ++r) {
    ASSERT_EQ(packed.d.patterns[0].rows[r].size(), plain.d.patterns[0].rows[r].size());
    for (size_t i = 0; i < packed.d.patterns[0].rows[r].size(); ++i) {
      const BuilderEvent& a = packed.d.patterns[0].rows[r][i];
      const BuilderEvent& b = plain.d.patterns[0].rows[r][i];
      EXPECT_EQ(std::tie(a.channel, a.note, a.instrument, a.volume, a.effect, a.param),
                std::tie(b.channel, b.note, b.instrument, b.volume, b.effect, b.param));
    }
  }
  EXPECT_EQ(packed.d.patterns[0].rows[0].size(), 2u);
}

TEST(XmImport, VolumeColumnBytes) {
  struct Case {
    uint8_t xm;
    uint8_t ours;  // 0: no volume byte
  };
  const Case cases[] = {
      {0x00, 0},    {0x0F, 0},    {0x10, 0x10}, {0x2F, 0x2F}, {0x50, 0x50},
      {0x51, 0},    {0x5F, 0},  // FastTracker II ignores these
      {0x63, 0x63}, {0x7F, 0x7F}, {0x84, 0x84}, {0x92, 0x92}, {0xA3, 0xA3},
      {0xB4, 0xB4}, {0xC0, 0xC0}, {0xD2, 0xD2}, {0xE1, 0xE1}, {0xF3, 0xF3},
  };
  for (const Case& k : cases) {
    // A note keeps the event present whatever the volume byte.
    const Converted c = Convert(SongWithOneInstrument({{{49, 1, k.xm}}}, 1));
    const BuilderEvent* e = EventAt(c.d, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hasVolume, k.ours != 0) << std::hex << int(k.xm);
    EXPECT_EQ(e->volume, k.ours) << std::hex << int(k.xm);
  }
}

TEST(XmImport, EffectNumbers) {
  struct Case {
    uint8_t xmEffect, xmParam;
    bool kept;
    uint8_t effect, param;
  };
  const Case cases[] = {
      {0x0, 0x33, true, 0, 0x33},   {0x1, 0x10, true, 1, 0x10},   {0x2, 0x08, true, 2, 0x08},
      {0x3, 0x20, true, 3, 0x20},   {0x4, 0x81, true, 4, 0x81},   {0x5, 0x0F, true, 5, 0x0F},
      {0x6, 0xF0, true, 6, 0xF0},   {0x7, 0x44, true, 7, 0x44},   {0x8, 0xC0, true, 8, 0xC0},
      {0x9, 0x02, true, 9, 0x02},   {0xA, 0x04, true, 10, 0x04},  {0xB, 0x00, true, 11, 0x00},
      {0xC, 0x20, true, 12, 0x20},  {0xD, 0x00, true, 13, 0x00},  {0xF, 0x7D, true, 15, 0x7D},
      {16, 0x40, true, 16, 0x40},   {17, 0x0F, true, 17, 0x0F},   {20, 0x03, true, 20, 0x03},
      {21, 0x10, true, 21, 0x10},   {25, 0x20, true, 25, 0x20},   {27, 0x83, true, 27, 0x82},
      {28, 0x12, true, 28, 0x12},   {29, 0x12, true, 29, 0x12},   {32, 0x05, true, 32, 0x05},
      {33, 0x15, true, 33, 0x15},   {33, 0x2A, true, 33, 0x2A},
      // (R's interval is one less: the engine waits a tick more between retriggers.)
      // Extended commands: 36 + x, the digit as the parameter.
      {0xE, 0x1F, true, 37, 0x0F}, {0xE, 0x23, true, 38, 0x03}, {0xE, 0x31, true, 39, 0x01},
      {0xE, 0x40, true, 40, 0x00}, {0xE, 0x62, true, 42, 0x02}, {0xE, 0x84, true, 44, 0x04},
      {0xE, 0x93, true, 45, 0x03}, {0xE, 0xA1, true, 46, 0x01}, {0xE, 0xB2, true, 47, 0x02},
      {0xE, 0xC3, true, 48, 0x03}, {0xE, 0xD2, true, 49, 0x02}, {0xE, 0xE4, true, 50, 0x04},
      {0xE, 0xF7, true, 51, 0x07},
      // Not played: left out and reported.
      {0xE, 0x01, false, 0, 0}, {0xE, 0x58, false, 0, 0}, {18, 0x11, false, 0, 0},
      {34, 0x44, false, 0, 0},  {35, 0x01, false, 0, 0},  {33, 0x51, false, 0, 0},
      {36, 0x12, false, 0, 0},  {200, 0x01, false, 0, 0},
  };
  for (const Case& k : cases) {
    const Converted c = Convert(SongWithOneInstrument({{{49, 1, 0, k.xmEffect, k.xmParam}}}, 1));
    const BuilderEvent* e = EventAt(c.d, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    const std::string where = std::to_string(k.xmEffect) + "/" + std::to_string(k.xmParam);
    EXPECT_EQ(e->hasEffect, k.kept) << where;
    if (k.kept) {
      EXPECT_EQ(e->effect, k.effect) << where;
      EXPECT_EQ(e->param, k.param) << where;
    }
    // Exactly the effects left out are reported, E0x (nothing in XM) aside,
    // and E5x, which the note beside it plays with a copy of its instrument.
    const bool silentDrop = k.xmEffect == 0xE && ((k.xmParam >> 4) == 0 || (k.xmParam >> 4) == 5);
    EXPECT_EQ(c.warnings.size(), (k.kept || silentDrop) ? 0u : 1u) << where;
  }
}

TEST(XmImport, IgnoredEffectsAreCountedOneLinePerKind) {
  const Converted c = Convert(SongWithOneInstrument({
      {{49, 1, 0, 0xE, 0x51}, {0, 0, 0, 0xE, 0x52}, {0, 0, 0, 35, 1}},
      {{0, 0, 0, 0xE, 0x53}, {0, 0, 0, 0xE, 0x42}, {0, 0, 0, 0xE, 0x74}},
  }));
  EXPECT_EQ(c.warnings.size(), 3u);
  // E51 beside a note and an instrument number plays a copy of the instrument.
  EXPECT_TRUE(HasWarning(c, "effect E5 (set fine tune) is not played: 2 events"));
  EXPECT_TRUE(HasWarning(c, "effect Z (MIDI macro) is not played: 1 event"));
  EXPECT_TRUE(HasWarning(c, "other than sine (E4x, E7x) are played as sine: 1 event"));  // E74 is sine
}

TEST(XmImport, VolumeColumnCommandsStopWhereTheirRowEnds) {
  // Our engine keeps a volume-column slide, vibrato or tone portamento going
  // through rows without an event; FastTracker II does not. An empty event
  // after such a row stops it.
  XmTestSong song = SongWithOneInstrument({
      {{49, 1, 0x62}, {49, 1, 0x40}, {49, 1, 0xF3}},
      {},
      {{0, 0, 0xB2}, {}, {}},
      {{0, 0, 0, 0xA, 0x01}},
      {},
  });
  const Converted c = Convert(song);
  const BuilderEvent* stop = EventAt(c.d, 0, 1, 0);
  ASSERT_NE(stop, nullptr);
  EXPECT_TRUE(stop->hasVolume);
  EXPECT_EQ(stop->volume, 0);
  EXPECT_FALSE(stop->hasNote);
  EXPECT_FALSE(stop->hasEffect);
  EXPECT_EQ(EventAt(c.d, 0, 1, 1), nullptr);  // set volume does not go on
  ASSERT_NE(EventAt(c.d, 0, 1, 2), nullptr);  // tone portamento does
  EXPECT_EQ(EventAt(c.d, 0, 2, 2), nullptr);
  ASSERT_NE(EventAt(c.d, 0, 3, 0), nullptr);  // after the vibrato: the row's own event
  EXPECT_EQ(EventAt(c.d, 0, 4, 0), nullptr);
  // Row 0 can follow any row of the song, so the channels that ever run
  // such a command get a stop there when they have no event.
  song.orders = {0, 1};
  song.patterns.push_back(test::XmTestPattern{});
  song.patterns[1].rows = 4;
  const Converted two = Convert(song);
  ASSERT_NE(EventAt(two.d, 1, 0, 0), nullptr);
  ASSERT_NE(EventAt(two.d, 1, 0, 2), nullptr);
  EXPECT_EQ(EventAt(two.d, 1, 0, 1), nullptr);
  EXPECT_EQ(EventAt(two.d, 1, 1, 0), nullptr);
  EXPECT_TRUE(two.warnings.empty());
}

// Breaks and loops whose target the engine would take elsewhere keep their
// events: the conversion plays the song's path through a rewritten order
// list instead, and loses nothing.
TEST(XmImport, BreaksAndLoopsTheEngineWouldTakeElsewhereAreLeftToTheOrderList) {
  // D20 into a pattern of 20 rows: FastTracker II reads an empty row 20.
  XmTestSong song = SongWithOneInstrument({{{49, 1, 0, 0xD, 0x20}}, {{0, 0, 0, 0xD, 0x16}}}, 64);
  song.patterns.push_back(test::XmTestPattern{});
  song.patterns[1].rows = 20;
  song.orders = {0, 1};
  std::vector<std::string> rewrites;
  const std::vector<uint8_t> bytes = WriteXm(song);
  Converted c;
  std::string error;
  ASSERT_TRUE(test::ConvertXmParts(bytes.data(), bytes.size(), c.d, c.warnings, error, &rewrites)) << error;
  EXPECT_TRUE(c.warnings.empty());
  ASSERT_EQ(rewrites.size(), 1u);
  EXPECT_EQ(c.d.orders.size(), 2u);
  EXPECT_EQ(c.d.patterns.at(c.d.orders[1]).rows.size(), 1u);  // the empty row

  // D70: a row above 63 is row 0, which the engine can do as it stands.
  song.patterns[0].cells = {{{49, 1, 0, 0xD, 0x70}}};
  const Converted high = Convert(song);
  EXPECT_EQ(EventAt(high.d, 0, 0, 0)->param, 0x00);
  EXPECT_EQ(high.d.orders, song.orders);

  // E62 on the last row with a jump back to the same order before it: the
  // loop end is never reached and stays as it is.
  XmTestSong looped = SongWithOneInstrument({{{49, 1}, {0, 0, 0, 0xA, 0x01}}, {}, {{0, 0, 0, 0xB, 0x00}}}, 4);
  looped.patterns[0].cells.push_back({{0, 0, 0, 0xE, 0x62}, {0, 0, 0, 0xE, 0x61}});
  const Converted l = Convert(looped);
  EXPECT_FALSE(EventAt(l.d, 0, 0, 0)->hasEffect);
  EXPECT_EQ(EventAt(l.d, 0, 3, 1)->effect, 42);
  EXPECT_TRUE(l.warnings.empty());
}

// ---- instruments -------------------------------------------------------------------------

XmTestSong SongWithInstrument(XmTestInstrument inst) {
  XmTestSong song = OnePatternSong({{{49, 1}}});
  song.instruments.push_back(std::move(inst));
  return song;
}

TEST(XmImport, EnvelopeTicksBecomeSegmentLengths) {
  XmTestInstrument inst = OneSampleInstrument(test::SineSample());
  inst.volume.points = {{0, 64}, {4, 32}, {12, 0}};
  inst.volume.type = 1 | 2;
  inst.volume.sustain = 1;
  inst.panning.points = {{0, 0}, {10, 64}};
  inst.panning.type = 1;
  inst.fadeout = 0x400;
  const Converted c = Convert(SongWithInstrument(inst));
  const BuilderInstrument& ours = c.d.instruments.at(0);
  const BuilderEnvelope& v = ours.volumeEnvelope;
  EXPECT_EQ(v.lastPoint, 2);
  EXPECT_EQ(v.sustainPoint, 1);
  EXPECT_EQ(v.loopEndPoint, 255);
  EXPECT_EQ(v.points[0], (std::array<uint16_t, 2>{4, 64}));
  EXPECT_EQ(v.points[1], (std::array<uint16_t, 2>{8, 32}));
  EXPECT_EQ(v.points[2][1], 0);
  const BuilderEnvelope& p = ours.panningEnvelope;
  EXPECT_EQ(p.lastPoint, 1);
  EXPECT_EQ(p.sustainPoint, 255);
  EXPECT_EQ(p.points[0], (std::array<uint16_t, 2>{10, 0}));
  EXPECT_EQ(p.points[1][1], 64);
  EXPECT_EQ(ours.fadeoutStep, 0x400);

  // The sustain flag without the sustain bit, or an envelope that is off
  // with points in it, gives what the flags say.
  inst.volume.type = 1;
  inst.panning.type = 0;
  const Converted off = Convert(SongWithInstrument(inst));
  EXPECT_EQ(off.d.instruments[0].volumeEnvelope.sustainPoint, 255);
  const BuilderEnvelope flat = BuilderEnvelope::Flat(32);
  EXPECT_EQ(off.d.instruments[0].panningEnvelope.lastPoint, flat.lastPoint);
  EXPECT_EQ(off.d.instruments[0].panningEnvelope.points, flat.points);
  EXPECT_EQ(off.d.instruments[0].panningEnvelope.sustainPoint, 255);
  EXPECT_EQ(off.d.instruments[0].panningEnvelope.loopEndPoint, 255);
}

TEST(XmImport, EnvelopeLoopsEndOnASparePoint) {
  // Our envelopes stop for good at their last point, so a loop whose end is
  // the last point gets one more point to turn from.
  XmTestInstrument inst = OneSampleInstrument(test::SineSample());
  inst.volume.points = {{0, 0}, {8, 64}, {16, 32}};
  inst.volume.type = 1 | 4;
  inst.volume.loopStart = 1;
  inst.volume.loopEnd = 2;
  BuilderEnvelope v = Convert(SongWithInstrument(inst)).d.instruments[0].volumeEnvelope;
  EXPECT_EQ(v.lastPoint, 3);
  EXPECT_EQ(v.loopStartPoint, 1);
  EXPECT_EQ(v.loopEndPoint, 2);
  EXPECT_EQ(v.points[1], (std::array<uint16_t, 2>{8, 64}));
  EXPECT_EQ(v.points[2], (std::array<uint16_t, 2>{2, 32}));  // left one tick after arriving
  EXPECT_EQ(v.points[3][1], 32);

  // A loop of one point holds that point's value: the spare point replaces
  // the points after it.
  inst.volume.points = {{0, 0}, {8, 64}, {16, 32}, {30, 10}, {40, 0}};
  inst.volume.loopStart = inst.volume.loopEnd = 1;
  v = Convert(SongWithInstrument(inst)).d.instruments[0].volumeEnvelope;
  EXPECT_EQ(v.lastPoint, 2);
  EXPECT_EQ(v.points[2][1], 64);
  EXPECT_EQ(v.points[3], (std::array<uint16_t, 2>{0, 0}));

  // Twelve points with the loop ending on the last: no room for the spare.
  inst.volume.points.clear();
  for (uint16_t k = 0; k < 12; ++k) inst.volume.points.push_back({static_cast<uint16_t>(k * 4), 64});
  inst.volume.loopStart = 3;
  inst.volume.loopEnd = 11;
  const Converted c = Convert(SongWithInstrument(inst));
  EXPECT_EQ(c.d.instruments[0].volumeEnvelope.loopEndPoint, 255);
  EXPECT_EQ(c.d.instruments[0].volumeEnvelope.lastPoint, 11);
  EXPECT_TRUE(HasWarning(c, "envelope loops that end on point 12"));
}

TEST(XmImport, OnePointEnvelopeStaysAnEnvelope) {
  // A last point of 0 would mark "no volume envelope", which makes a key off
  // cut the note instead of releasing it.
  XmTestInstrument inst = OneSampleInstrument(test::SineSample());
  inst.volume.points = {{0, 40}};
  inst.volume.type = 1;
  const BuilderEnvelope v = Convert(SongWithInstrument(inst)).d.instruments[0].volumeEnvelope;
  EXPECT_EQ(v.lastPoint, 1);
  EXPECT_EQ(v.points[0], (std::array<uint16_t, 2>{1, 40}));
  EXPECT_EQ(v.points[1][1], 40);
}

TEST(XmImport, AutoVibratoWaveformsKeepTheirShape) {
  // XM: 0 sine, 1 square, 2 ramp down, 3 ramp up, each named for the pitch
  // it gives (a peer player confirms: type 2 starts by falling, type 3 by
  // rising, the square starts high). Our auto-vibrato lowers the period,
  // raising the pitch, by the table's value.
  auto state = std::make_unique<PlayerState>();
  BuildWaveTables(*state);
  auto pitchAt = [&](uint8_t xmType, int pos) { return state->waveTables[convert::MapXmVibratoType(xmType)][pos]; };
  for (int pos = 1; pos < 128; ++pos) {
    EXPECT_GT(pitchAt(0, pos), 0) << pos;
    EXPECT_EQ(pitchAt(1, pos), 64) << pos;
    EXPECT_LT(pitchAt(2, pos), 0) << pos;
    EXPECT_GT(pitchAt(3, pos), 0) << pos;
    EXPECT_LT(pitchAt(1, pos + 128), 0) << pos;
    // The ramps move steadily across the first half.
    EXPECT_LE(pitchAt(2, pos + 1), pitchAt(2, pos)) << pos;
    EXPECT_GE(pitchAt(3, pos + 1), pitchAt(3, pos)) << pos;
  }

  XmTestInstrument inst = OneSampleInstrument(test::SineSample());
  inst.vibratoType = 2;
  inst.vibratoSweep = 20;
  inst.vibratoDepth = 9;
  inst.vibratoRate = 40;
  Converted c = Convert(SongWithInstrument(inst));
  const BuilderInstrument& ours = c.d.instruments[0];
  EXPECT_EQ(ours.vibratoType, 3);
  EXPECT_EQ(ours.vibratoSweep, 20);
  EXPECT_EQ(ours.vibratoDepth, 9);
  EXPECT_EQ(ours.vibratoRate, 40);
  EXPECT_TRUE(c.warnings.empty());

  inst.vibratoDepth = 40;  // would overflow the engine's 8-bit offset
  c = Convert(SongWithInstrument(inst));
  EXPECT_EQ(c.d.instruments[0].vibratoDepth, 15);
  EXPECT_TRUE(HasWarning(c, "auto-vibrato depths above 15"));
}

TEST(XmImport, RelativeNoteAndFineTuneMakeOnePitchWord) {
  struct Case {
    int8_t relativeNote, finetune;
    int16_t pitch;
  };
  // Fine tune in 1/128 semitone, taken in FastTracker II's steps of 1/16
  // semitone (rounded down): 16 units of 1/256 semitone each.
  const Case cases[] = {{0, 0, 0},          {18, 0, 4608},      {18, -64, 4480},   {-12, 127, -2832},
                        {-1, -128, -512},   {95, 127, 24560},   {-96, -128, -24832}, {0, 7, 0},
                        {0, 8, 16},         {0, -1, -16},       {0, -50, -112},    {3, 100, 768 + 192}};
  for (const Case& k : cases) {
    XmTestSample s = test::SineSample();
    s.relativeNote = k.relativeNote;
    s.finetune = k.finetune;
    // No note plays the sample, so it keeps its points and pitch word.
    XmTestSong song = OnePatternSong({{{0, 1}}});
    song.instruments.push_back(OneSampleInstrument(s));
    const Converted c = Convert(song);
    EXPECT_EQ(c.d.instruments[0].samples[0].pitch, k.pitch) << int(k.relativeNote) << " " << int(k.finetune);
  }
}

TEST(XmImport, InstrumentMapsAndSampleDefaults) {
  XmTestInstrument inst;
  for (XmTestSample s : {test::SineSample(), test::SineSample(32)}) inst.samples.push_back(s);
  inst.samples[0].volume = 80;  // above 64
  inst.samples[0].panning = 200;
  inst.samples[1].volume = 33;
  for (int k = 48; k < 96; ++k) inst.map[k] = 1;
  inst.map[95] = 7;  // no such sample: the note starts nothing
  XmTestSong song = SongWithInstrument(inst);
  song.instruments.push_back(XmTestInstrument{});  // an empty instrument
  song.instruments.back().headerSize = 29;
  const Converted c = Convert(song);
  ASSERT_EQ(c.d.instruments.size(), 2u);
  const BuilderInstrument& ours = c.d.instruments[0];
  EXPECT_EQ(ours.noteSampleMap, inst.map);
  ASSERT_EQ(ours.samples.size(), 2u);
  EXPECT_EQ(ours.samples[0].defaultVolume, 64);
  EXPECT_EQ(ours.samples[0].defaultPanning, 200);
  EXPECT_EQ(ours.samples[1].defaultVolume, 33);
  // An instrument without samples plays one silent point, as FastTracker II
  // cuts the voice on its notes.
  ASSERT_EQ(c.d.instruments[1].samples.size(), 1u);
  EXPECT_EQ(c.d.instruments[1].samples[0].defaultVolume, 0);
}

// ---- samples --------------------------------------------------------------------------------

BuilderSample ConvertSample(const XmTestSample& s, Converted* all = nullptr) {
  Converted c = Convert(SongWithInstrument(OneSampleInstrument(s)));
  if (all) *all = c;
  return c.d.instruments.at(0).samples.at(0);
}

XmTestSample Ramp(uint32_t n, bool wide = false) {
  XmTestSample s;
  for (uint32_t i = 0; i < n; ++i) s.points.push_back(static_cast<int16_t>((wide ? 1000 : 10) * (int(i) - 3)));
  s.wide = wide;
  return s;
}

TEST(XmImport, SampleLoopsAndGuardPoints) {
  // One-shot: all points, then the last point again.
  XmTestSample s = Ramp(8);
  BuilderSample b = ConvertSample(s);
  EXPECT_EQ(b.endPoint, 8u);
  EXPECT_EQ(b.typeFlags, 0);
  EXPECT_EQ(b.points, (std::vector<int16_t>{-30, -20, -10, 0, 10, 20, 30, 40, 40}));

  // Forward loop 2..5: the points after the loop end are never played; the
  // guard repeats the loop start, which follows the loop end.
  s.loopKind = 1;
  s.loopStart = 2;
  s.loopLength = 4;
  b = ConvertSample(s);
  EXPECT_EQ(b.typeFlags, kSampleForwardLoop);
  EXPECT_EQ(b.loopStart, 2u);
  EXPECT_EQ(b.endPoint, 6u);
  EXPECT_EQ(b.points, (std::vector<int16_t>{-30, -20, -10, 0, 10, 20, -10}));

  // Ping-pong: the loop turns at its end and plays its last point again.
  s.loopKind = 2;
  b = ConvertSample(s);
  EXPECT_EQ(b.typeFlags, kSamplePingPong);
  EXPECT_EQ(b.points, (std::vector<int16_t>{-30, -20, -10, 0, 10, 20, 20}));

  // Loop length 0 is no loop.
  s.loopKind = 1;
  s.loopLength = 0;
  b = ConvertSample(s);
  EXPECT_EQ(b.typeFlags, 0);
  EXPECT_EQ(b.endPoint, 8u);

  // A loop past the end is cut at the end.
  s.loopLength = 100;
  b = ConvertSample(s);
  EXPECT_EQ(b.endPoint, 8u);
  EXPECT_EQ(b.points.back(), -10);

  // A loop that starts past the end is none.
  s.loopStart = 9;
  b = ConvertSample(s);
  EXPECT_EQ(b.typeFlags, 0);

  // An empty sample still has its guard point.
  b = ConvertSample(XmTestSample{});
  EXPECT_EQ(b.endPoint, 0u);
  EXPECT_EQ(b.points, (std::vector<int16_t>{0}));
}

TEST(XmImport, SixteenBitLengthsAreInBytes) {
  XmTestSample s = Ramp(10, true);
  s.loopKind = 1;
  s.loopStart = 3;  // the writer stores 6 and 8 bytes
  s.loopLength = 4;
  const BuilderSample b = ConvertSample(s);
  EXPECT_EQ(b.typeFlags, kSample16Bit | kSampleForwardLoop);
  EXPECT_EQ(b.loopStart, 3u);
  EXPECT_EQ(b.endPoint, 7u);
  EXPECT_EQ(b.points, (std::vector<int16_t>{-3000, -2000, -1000, 0, 1000, 2000, 3000, 0}));

  // An odd byte count leaves the half point out.
  XmTestSample odd = Ramp(3, true);
  odd.raw = {0x10, 0x00, 0x10, 0x00, 0x7F};
  odd.length = 5;
  EXPECT_EQ(ConvertSample(odd).points, (std::vector<int16_t>{16, 32, 32}));
}

TEST(XmImport, DeltaCodingWrapsAround) {
  XmTestSample s;
  s.points = {127, -128, 0, -1};
  EXPECT_EQ(ConvertSample(s).points, (std::vector<int16_t>{127, -128, 0, -1, -1}));
  s.points = {32767, -32768, 5};
  s.wide = true;
  EXPECT_EQ(ConvertSample(s).points, (std::vector<int16_t>{32767, -32768, 5, 5}));
}

TEST(XmImport, AdpcmSamples) {
  // 16 signed deltas, then two 4-bit indexes a byte, low nibble first.
  XmTestSample s;
  s.reserved = 0xAD;
  s.length = 5;
  s.raw = {0, 1, 2, 4, 8, 16, 32, 64, 0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x81};
  s.raw.push_back(0x76);  // +32, then +64
  s.raw.push_back(0x8F);  // -127, then -1
  s.raw.push_back(0x03);  // +4 (the high nibble is past the length)
  const BuilderSample b = ConvertSample(s);
  EXPECT_EQ(b.typeFlags, 0);
  EXPECT_EQ(b.endPoint, 5u);
  EXPECT_EQ(b.points, (std::vector<int16_t>{32, 96, -31, -32, -28, -28}));
}

TEST(XmImport, StereoSamplesBecomeTheMeanOfTheirChannels) {
  XmTestSample s;
  s.points = {100, 50, -20, 7};
  s.right = {0, 50, -40, 8};
  s.loopKind = 1;
  s.loopStart = 1;
  s.loopLength = 3;
  Converted c;
  const BuilderSample b = ConvertSample(s, &c);
  EXPECT_EQ(b.endPoint, 4u);
  EXPECT_EQ(b.loopStart, 1u);
  EXPECT_EQ(b.points, (std::vector<int16_t>{50, 50, -30, 7, 50}));
  EXPECT_TRUE(HasWarning(c, "stereo samples are mixed to mono: 1 sample"));
}

// ---- periods --------------------------------------------------------------------------------

TEST(XmImport, PeriodRangeHoldsEveryNoteAndSlide) {
  int32_t lo, hi;
  convert::XmPeriodRange({0, 4608, -128}, lo, hi);
  EXPECT_EQ(lo, -18428);  // FastTracker II stops slides at its period 1
  EXPECT_EQ(hi, 24576);
  for (int16_t pitch : {int16_t{0}, int16_t{4608}, int16_t{-128}, int16_t{-12 * 256}, int16_t{20 * 256}}) {
    convert::XmPeriodRange({pitch}, lo, hi);
    for (uint32_t note = 1; note <= 96; ++note) {
      EXPECT_GE(NotePeriod(note, pitch), lo) << pitch << " " << note;
      EXPECT_LE(NotePeriod(note, pitch), hi) << pitch << " " << note;
    }
  }
  // Far transpositions reach the edges that keep periods in 16 bits and the
  // mixer's step from overflowing.
  convert::XmPeriodRange({95 * 256, -96 * 256}, lo, hi);
  EXPECT_EQ(lo, -25600);
  EXPECT_EQ(hi, 32767);
  for (int32_t p = lo; p <= hi; ++p) ASSERT_LE(PeriodStep(p), 65535u) << p;
}

TEST(XmImport, ConvertedSongGetsTheRangeOfItsSamples) {
  XmTestSample s = test::SineSample();
  s.relativeNote = 40;
  const Converted c = Convert(SongWithInstrument(OneSampleInstrument(s)));
  // The pitch word: 40 semitones, give or take the few 1/256 semitones that
  // tune the sample against the step's rounding.
  const int16_t pitch = c.d.instruments.at(0).samples.at(0).pitch;
  EXPECT_NEAR(pitch, 40 * 256, 12);
  EXPECT_EQ(c.d.minPeriod, NotePeriod(96, pitch));
  EXPECT_EQ(c.d.maxPeriod, 24576);
}

// ---- layouts and odd sizes --------------------------------------------------------------------

XmTestSong RichSong() {
  XmTestSong song;
  song.channels = 3;
  for (int p = 0; p < 2; ++p) {
    test::XmTestPattern pat;
    pat.rows = p == 0 ? 64 : 256;  // 256 rows: the one-byte count holds 255
    pat.cells = {{{49, 1, 0x40, 0x4, 0x81}, {61, 2}, {97}}, {}, {{0, 0, 0x65}}, {{1, 2, 0, 0xE, 0xD3}}};
    song.patterns.push_back(pat);
  }
  song.orders = {0, 1, 0};
  XmTestInstrument a = OneSampleInstrument(test::SineSample());
  a.volume.points = {{0, 64}, {20, 0}};
  a.volume.type = 1;
  a.fadeout = 300;
  a.vibratoType = 3;
  a.vibratoDepth = 4;
  XmTestInstrument b = OneSampleInstrument(Ramp(40, true));
  b.samples.push_back(test::SineSample(16));
  b.map[60] = 1;
  song.instruments = {a, b};
  return song;
}

void ExpectSameDescription(const ModuleDescription& a, const ModuleDescription& b) {
  EXPECT_EQ(BuildModuleImage(a), BuildModuleImage(b));
}

TEST(XmImport, Versions102And103LayoutsReadLike104) {
  XmTestSong song = RichSong();
  const Converted modern = Convert(song);
  for (uint16_t version : {uint16_t{0x0102}, uint16_t{0x0103}}) {
    song.version = version;
    song.instruments[0].headerSize = 243;  // old instruments end after the fadeout
    song.instruments[1].headerSize = 243;
    const Converted old = Convert(song);
    EXPECT_EQ(old.d.patterns[1].rows.size(), 256u);
    ExpectSameDescription(modern.d, old.d);
  }
  // A version we do not know is read as 1.04.
  song = RichSong();
  song.version = 0x0105;
  ExpectSameDescription(modern.d, Convert(song).d);
}

TEST(XmImport, OddHeaderSizes) {
  const Converted usual = Convert(RichSong());
  XmTestSong song = RichSong();
  song.headerSize = 300;  // extra bytes after the order table
  song.instruments[0].headerSize = 280;
  song.instruments[0].sampleHeaderSize = 48;
  song.instruments[1].sampleHeaderSize = 0;  // read as the usual 40
  ExpectSameDescription(usual.d, Convert(song).d);

  // Instruments that end early read the missing fields as zero.
  song = RichSong();
  song.instruments[1].headerSize = 129;  // up to the sample map
  const Converted shortened = Convert(song);
  EXPECT_EQ(shortened.d.instruments[1].noteSampleMap[60], 1);
  // No volume envelope: the song's key-off gets it the flat held one.
  EXPECT_EQ(shortened.d.instruments[1].volumeEnvelope.lastPoint, 1);
  EXPECT_EQ(shortened.d.instruments[1].volumeEnvelope.points[0][1], 64);
  EXPECT_EQ(shortened.d.instruments[1].samples.size(), 2u);
}

TEST(XmImport, EmptyInstrumentsMayClaimMoreThanTheFileHolds) {
  // Writers store 263 as the size of an empty instrument at the end of the
  // file but write fewer bytes.
  XmTestSong song = RichSong();
  song.instruments.push_back(XmTestInstrument{});
  std::vector<uint8_t> bytes = WriteXm(song);
  bytes.resize(bytes.size() - 200);
  ModuleDescription d;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(test::ConvertXmParts(bytes.data(), bytes.size(), d, warnings, error)) << error;
  EXPECT_EQ(d.instruments.size(), 3u);
}

TEST(XmImport, PatternDataShorterThanItsRows) {
  XmTestSong song = RichSong();
  std::vector<uint8_t> bytes = WriteXm(song);
  // Pattern 0's packed size: keep only its first row (3 events).
  const size_t sizeAt = 60 + 276 + 7;
  const uint16_t firstRow = 6 + 3 + 2;  // 0x9F and 5 fields, 0x83 and 2, 0x81 and 1
  const uint16_t full = static_cast<uint16_t>(bytes[sizeAt] | bytes[sizeAt + 1] << 8);
  bytes[sizeAt] = static_cast<uint8_t>(firstRow);
  bytes[sizeAt + 1] = 0;
  bytes.erase(bytes.begin() + 60 + 276 + 9 + firstRow, bytes.begin() + 60 + 276 + 9 + full);
  ModuleDescription d;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(test::ConvertXmParts(bytes.data(), bytes.size(), d, warnings, error)) << error;
  EXPECT_EQ(d.patterns[0].rows.size(), 64u);
  EXPECT_EQ(d.patterns[0].rows[0].size(), 3u);
  EXPECT_TRUE(d.patterns[0].rows[3].empty());
}

// ---- damaged files ------------------------------------------------------------------------------

TEST(XmImport, RefusesWhatIsNotXmOrIsDamaged) {
  EXPECT_NE(Refusal({'M', 'T', 'h', 'd'}).find("not an XM file"), std::string::npos);
  std::vector<uint8_t> bytes = WriteXm(RichSong());

  std::vector<uint8_t> header = bytes;
  header[60] = 0xFF;  // header size past the end
  header[61] = 0xFF;
  EXPECT_NE(Refusal(header).find("XM header size"), std::string::npos);

  std::vector<uint8_t> channels = bytes;
  channels[68] = channels[69] = 0;
  EXPECT_EQ(Refusal(channels), "the song has no channels");

  std::vector<uint8_t> orders = bytes;
  orders[64] = orders[65] = 0;
  EXPECT_EQ(Refusal(orders), "the song has no order positions");

  XmTestSong tall = RichSong();
  tall.patterns[1].rows = 1025;  // trackers write at most 1024
  EXPECT_NE(Refusal(WriteXm(tall)).find("pattern 1: 1025 rows"), std::string::npos);

  std::vector<uint8_t> pattern = bytes;
  pattern[336 + 3] = 0x80;  // pattern header length 2^31
  EXPECT_NE(Refusal(pattern).find("pattern 0: header length"), std::string::npos);
}

TEST(XmImport, EveryTruncationConvertsOrIsRefusedCleanly) {
  // Run under the sanitizers this proves every read is bounds-checked.
  XmTestSong song = RichSong();
  for (uint16_t version : {uint16_t{0x0104}, uint16_t{0x0102}}) {
    song.version = version;
    const std::vector<uint8_t> bytes = WriteXm(song);
    for (size_t n = 0; n <= bytes.size(); ++n) {
      ModuleDescription d;
      std::vector<std::string> warnings;
      std::string error;
      if (!test::ConvertXmParts(bytes.data(), n, d, warnings, error)) {
        EXPECT_FALSE(error.empty()) << n;
        EXPECT_EQ(error.find('\n'), std::string::npos) << n;
      }
    }
  }
}

// Files that end early, as trackers and stripping tools write them: what
// lies after the instruments the song plays is missing and left empty; a
// cut into what the song plays is refused.
TEST(XmImport, AFileEndingAfterThePlayedInstrumentsLeavesTheRestEmpty) {
  XmTestSong song = SongWithOneInstrument({{{49, 1}}});
  XmTestInstrument two = OneSampleInstrument(test::SineSample(32));
  song.instruments.push_back(two);
  song.instruments.push_back(two);
  XmTestSong first = song;
  first.instruments.resize(1);
  const size_t second = WriteXm(first).size();  // where instrument 2 starts
  const size_t headers = 263 + 40;              // instrument 2's headers
  const std::vector<uint8_t> whole = WriteXm(song);

  struct Cut {
    const char* where;
    size_t at;
    const char* warning;
  };
  const char* const kRestEmpty = "the file ends after instrument 1 of 3; the rest are empty";
  for (const Cut& c : {Cut{"at its start", second, kRestEmpty},
                       Cut{"3 bytes into its header", second + 3, kRestEmpty},
                       Cut{"24 bytes into its header", second + 24, kRestEmpty},
                       Cut{"29 bytes into its header", second + 29, kRestEmpty},
                       Cut{"inside its sample header", second + 263 + 20, kRestEmpty},
                       Cut{"inside its sample data", second + headers + 10, "sample data cut short"}}) {
    SCOPED_TRACE(c.where);
    const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(c.at));
    ModuleDescription d;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(test::ConvertXmParts(bytes.data(), bytes.size(), d, warnings, error)) << error;
    ASSERT_EQ(d.instruments.size(), 3u);
    EXPECT_EQ(d.instruments[0].samples.size(), 1u);
    // The missing instrument plays nothing: no sample, or one silent point.
    const std::vector<BuilderSample>& rest = d.instruments[2].samples;
    EXPECT_TRUE(rest.empty() || (rest.size() == 1 && std::all_of(rest[0].points.begin(), rest[0].points.end(),
                                                                  [](int16_t v) { return v == 0; })));
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];

    // The same cut in a song that plays instrument 2 or 3.
    for (uint8_t played : {uint8_t{2}, uint8_t{3}}) {
      XmTestSong playing = song;
      playing.patterns[0].cells = {{{49, 1}, {52, played}}};
      std::vector<uint8_t> cut = WriteXm(playing);
      cut.resize(c.at);
      const std::string refusal = Refusal(cut);
      EXPECT_NE(refusal.find("which the song plays"), std::string::npos) << refusal;
    }
  }
}

TEST(XmImport, SampleDataCutByTheEndOfTheFileIsReported) {
  // Cut inside the last sample of instrument 2, which the song does not
  // play: the sample ends there.
  XmTestSong unplayed = RichSong();
  for (test::XmTestPattern& p : unplayed.patterns) p.cells = {{{49, 1}}};
  std::vector<uint8_t> bytes = WriteXm(unplayed);
  bytes.resize(bytes.size() - 5);
  ModuleDescription d;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(test::ConvertXmParts(bytes.data(), bytes.size(), d, warnings, error)) << error;
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("sample data cut short"), std::string::npos);
  EXPECT_EQ(d.instruments[1].samples[1].endPoint, 11u);

  // The same cut in a song that plays instrument 2 would lose its notes.
  bytes = WriteXm(RichSong());
  bytes.resize(bytes.size() - 5);
  EXPECT_EQ(Refusal(bytes), "file ends inside the sample data of instrument 2, which the song plays");

  // A sample header may claim any length: memory follows the file's size.
  test::XmTestSong song = unplayed;
  song.instruments[1].samples[1].raw = {1, 2, 3};
  song.instruments[1].samples[1].length = 0xFFFFFFF0u;
  bytes = WriteXm(song);
  warnings.clear();
  ASSERT_TRUE(test::ConvertXmParts(bytes.data(), bytes.size(), d, warnings, error)) << error;
  EXPECT_EQ(d.instruments[1].samples[1].endPoint, 3u);
}

TEST(XmImport, ImageOfAConvertedSong) {
  const std::vector<uint8_t> bytes = WriteXm(RichSong());
  std::vector<uint8_t> image;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(test::ConvertToImage(true, bytes.data(), bytes.size(), image, warnings, error)) << error;
  ModuleHeader h;
  ReadModuleHeader(image.data(), h);
  EXPECT_EQ(h.magic, kModuleMagic);
  EXPECT_EQ(h.songLength, 3u);
  EXPECT_EQ(h.channelCount, 3u);
  EXPECT_EQ(h.instrumentCount, 2u);
  EXPECT_EQ(h.flags, kFlagNotRead | kFlagDeltaCoded);
  EXPECT_EQ(h.data8Points, 65u + 17u);
  EXPECT_EQ(h.data16Points, 41u);
  const uint8_t* inst = image.data() + h.instrumentTable[1];
  EXPECT_EQ(InstrumentSampleCount(inst), 2u);
  const SampleRecord r = ReadSampleRecord(InstrumentSampleRecord(inst, 0));
  EXPECT_EQ(r.typeFlags, kSample16Bit);
  EXPECT_EQ(r.endPoint, 40u);
}

}  // namespace
}  // namespace tune
