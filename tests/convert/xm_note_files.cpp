/*
 * Builds small XM songs that each test one FastTracker II rule around a note. Each song is paired
 * with a file name and a description of what should be heard. The helpers in the anonymous
 * namespace make instruments (a sine, a square, a decaying envelope, a held envelope, a three-step
 * sample) and a one-pattern song from cell text. XmNoteSongs collects the songs through a local
 * add lambda, and XmNoteFiles writes the same list to bytes in the same order, so a name, its song
 * and its file always line up.
 */
#include "tests/convert/xm_note_files.h"

#include <cmath>
#include <utility>

#include "tests/convert/xm_writer.h"

namespace tune::test {

namespace {

// A looping sine of 32 points: a plain tone.
XmTestInstrument Tone(uint8_t volume = 64) {
  XmTestSample s = SineSample(32, 100);
  // The volume is set after SineSample builds the sample, so each caller picks the loudness; 64 is
  // the default.
  s.volume = volume;
  return OneSampleInstrument(s);
}

// A looping square of 32 points: its timbre tells it from the sine.
XmTestInstrument Square(uint8_t volume = 64) {
  XmTestSample s;
  // Points 0 to 15 are +70 and points 16 to 31 are -70: one square period over the same 32 points
  // as Tone's sine.
  for (int i = 0; i < 32; ++i) s.points.push_back(static_cast<int16_t>(i < 16 ? 70 : -70));
  s.loopKind = 1;
  // A loop length of all 32 points keeps the square sounding as long as the note lasts; the loop
  // start is left at the sample's default.
  s.loopLength = 32;
  s.volume = volume;
  return OneSampleInstrument(s);
}

// A tone whose volume envelope falls from 64 to 0 over 40 ticks without a
// sustain point: each restart of the envelope is heard.
XmTestInstrument Decaying(XmTestInstrument inst = Tone()) {
  // The level falls in a straight line, so at tick 20 it is halfway, at 32. Type 1 turns the
  // envelope on with no sustain or loop flag, so it runs to 0 and stays there until something
  // restarts it. The instrument is taken by value, so Decaying(Square(40)) decays a square and the
  // default builds a fresh Tone.
  inst.volume.points = {{0, 64}, {40, 0}};
  inst.volume.type = 1;
  return inst;
}

// A tone held at 48 while the key is down, down to 0 over 24 ticks after
// the key-off; fadeout 512 (128 ticks).
XmTestInstrument Held(uint8_t volume = 64) {
  XmTestInstrument inst = Tone(volume);
  // Sustain 1 is the index of the point (8, 48). While the key is down the envelope stops at 48.
  // After the key-off it runs on from tick 8 to tick 32, which is the 24 ticks to 0.
  inst.volume.points = {{0, 64}, {8, 48}, {32, 0}};
  inst.volume.sustain = 1;
  // Bit 1 turns the envelope on and bit 2 turns on its sustain point; without bit 2 the sustain
  // index set above would be ignored.
  inst.volume.type = 1 | 2;
  inst.fadeout = 512;
  return inst;
}

// 3072 points of a sine in three loudnesses, 1024 points each (offsets 04
// and 08 start the second and third); the last third loops.
XmTestInstrument Steps() {
  XmTestSample s;
  // Each third is exactly 32 periods of the 32-point sine (1024 = 32 x 32), so every loudness
  // starts at phase 0. i / 1024 picks amplitude 0, 1 or 2.
  const int amplitude[3] = {25, 110, 60};
  for (int i = 0; i < 3072; ++i)
    s.points.push_back(static_cast<int16_t>(std::lround(amplitude[i / 1024] * std::sin(i * 6.283185307179586 / 32))));
  s.loopKind = 1;
  // The loop covers exactly the last third, so once playback passes point 2048 it stays at
  // amplitude 60. A 9xx offset starts at xx x 256 points: 904 gives 1024 and 908 gives 2048, while
  // 90D gives 3328, past the 3072 points.
  s.loopStart = 2048;
  s.loopLength = 1024;
  return OneSampleInstrument(s);
}

// Cell text is given per row. Within a cell's text, '|' separates the channels. Instrument numbers
// in the text count from 01 for the first of `instruments`. Fields not set here keep XmTestSong's
// defaults, and the title is set later by add.
XmTestSong Song(uint16_t channels, uint32_t rows, const std::vector<std::pair<uint32_t, std::string>>& text,
                std::vector<XmTestInstrument> instruments) {
  XmTestSong song;
  song.channels = channels;
  // The order list plays pattern 0 once.
  song.orders = {0};
  song.patterns = {XmPattern(rows, text)};
  song.instruments = std::move(instruments);
  return song;
}

}  // namespace

std::vector<BehaviourSong> XmNoteSongs() {
  std::vector<BehaviourSong> out;
  // The title is set to the file name, so each written file names itself. Songs come out in the
  // order of the add calls below.
  auto add = [&](const char* name, const char* description, XmTestSong song) {
    song.title = name;
    out.push_back({name, description, std::move(song)});
  };

  // Note delays.
  add("delay_no_note.xm",
      "EDx (x > 0) without a note starts the channel's last note again at tick x, with an instrument number at the "
      "sample's volume; ED0 does nothing",
      Song(1, 16,
           {{0, "C-4 01 v30"}, {2, "... .. ... ED3"}, {4, "... 01 ... ED2"}, {6, "... .. v20"}, {7, "... .. ... ED0"},
            {8, "E-4 01 v30"}, {10, "... .. ... ED4"}, {12, "... 01 ... ED0"}, {14, "... .. ... ED1"}},
           {Decaying()}));
  // Channel 2 is panned by 820 on row 0 and by 8E0 on row 6. Tone(48) gives the sample a volume of
  // its own, so the test can tell whether a delayed note took the sample's volume or kept the
  // channel's.
  add("delay_volume.xm",
      "a delayed note without an instrument number keeps the channel's volume and panning; with one it takes the "
      "sample's",
      Song(2, 12,
           {{0, "C-4 01 v20|C-4 01 .. 820"}, {2, "E-4 .. ... ED3|E-4 .. ... ED3"}, {4, "G-4 01 ... ED2|G-4 01 ... ED2"},
            {6, "... .. v50|... .. ... 8E0"}, {8, "C-4 .. ... ED1|C-4 .. ... ED1"}},
           {Tone(48)}));
  // Instrument 01 is a decaying sine and 02 a decaying square at 40, so each switch of instrument
  // shows in timbre and loudness, and each envelope restart is heard.
  add("delay_rogue.xm",
      "note delays on every row of two channels, with and without a note and an instrument number, switching "
      "instruments: each starts as a plain note at its tick would",
      Song(2, 16,
           {{0, "C-4 01|... .. ... ED3"}, {1, "... 02 ... ED2|C-5 02 ... ED4"}, {2, "E-4 .. ... ED1|... 01 ... ED2"},
            {3, "... .. ... ED5|G-4 .. ... ED3"}, {4, "C-4 02 ... ED3|... .. ... ED1"}, {5, "... 01 ... ED1|... 02"},
            {6, "G-4 01 v20 ED4|C-4 01 ... ED2"}, {7, "... .. ... ED2|... .. v30 ED2"}, {8, "... 02 v40 ED3|E-4 .. ..."},
            {9, "C-5 .. ... ED1|... 02 ... ED5"}, {10, "... 01 ... ED2|G-4 02 ... ED1"}, {12, "C-4 01|C-4 02 ... ED3"},
            {13, "... .. ... ED3|... 01 ... ED1"}, {14, "E-4 02 ... ED2|... .. ... ED4"}},
           {Decaying(), Decaying(Square(40))}));
  // Rows 3 and 12 are delayed, row 6 is a plain note without an instrument, and row 9's ED0 counts
  // as no delay. The decaying envelope makes any restart audible.
  add("delay_envelope_restart.xm",
      "a delayed note restarts the envelopes even without an instrument number; a plain note without one does not",
      Song(1, 16, {{0, "C-4 01"}, {3, "E-4 .. ... ED2"}, {6, "G-4"}, {9, "C-4 .. ... ED0"}, {12, "E-4 01 .. ED3"}},
           {Decaying()}));

  // Key-offs.
  add("keyoff_no_envelope.xm",
      "a key-off silences an instrument without volume envelope and starts its fadeout (not when delayed); a volume "
      "beside it, in either column, keeps the note",
      [] {
        // The lambda is called at once, so the instrument can be changed inside the argument list.
        // Tone has no volume envelope; a fadeout of 2048 is four times Held's 512.
        XmTestInstrument inst = Tone();
        inst.fadeout = 2048;
        return Song(1, 32,
                    {{0, "C-4 01"}, {2, "==="}, {4, "... .. v40"}, {8, "C-4 01"}, {10, "=== .. ... ED2"},
                     {12, "... .. v40"}, {16, "C-4 01"}, {18, "=== .. v30"}, {22, "C-4 01"}, {24, "=== .. ... C20"},
                     {28, "C-4 01 v20"}, {30, "=== 01"}},
                    {inst});
      }());
  // Channel 1 plays Held, whose key-off releases a sustained envelope, and channel 2 plays Tone,
  // which has no envelope. Each row puts the same key-off case on both channels, so the two kinds
  // can be compared.
  add("keyoff_delayed.xm",
      "a key-off with a note delay restarts the envelopes at the delay's tick and does nothing else; with an "
      "instrument number it also brings back the sample's volume",
      Song(2, 24,
           {{0, "C-4 01|C-5 02"}, {2, "=== .. ... ED3|=== .. ... ED3"}, {6, "C-4 01 v20|C-5 02 v20"},
            {8, "=== 01 ... ED2|=== 02 ... ED2"}, {12, "C-4 01|C-5 02"}, {14, "=== .. v40 ED2|=== .. v40 ED2"},
            {18, "C-4 01|C-5 02"}, {19, "===|==="}, {20, "=== .. ... ED2|=== .. ... ED2"}},
           {Held(), Tone()}));
  // Held(48) makes the sample's volume equal to the envelope's sustain level of 48.
  add("keyoff_instrument.xm",
      "an instrument number after a key-off holds the key again; beside a key-off it brings back the sample's "
      "volume; a tone portamento without one keeps the key-off",
      Song(1, 24,
           {{0, "C-4 01 v20"}, {2, "==="}, {4, "... 01"}, {6, "=== 01"}, {8, "C-4 01"}, {10, "==="},
            {11, "E-4 .. ... 310"}, {15, "C-4 01"}, {17, "==="}, {18, "E-4 01 ... 310"}},
           {Held(48)}));

  add("keyoff_instrument_no_envelope.xm",
      "without a volume envelope, an instrument number alone after a key-off brings the note back at the sample's "
      "volume; a note alone does not",
      [] {
        // A fadeout of 4096 is twice that of keyoff_no_envelope.
        XmTestInstrument inst = Tone(48);
        inst.fadeout = 4096;
        return Song(1, 16,
                    {{0, "C-4 01"}, {2, "==="}, {4, "... 01"}, {6, "==="}, {8, "E-4"}, {10, "==="}, {12, "E-4 01"}},
                    {inst});
      }());

  // Portamento beside other commands.
  add("porta_offset.xm",
      "9xx beside a tone portamento is ignored and not remembered; an offset past the sample's end stops it, and a "
      "tone portamento does not start it again",
      Song(1, 16,
           {{0, "C-4 01 .. 904"}, {2, "C-4 01 .. 908"}, {4, "C-4 01 .. 904"}, {6, "E-4 .. vF4 908"},
            {8, "C-4 01 .. 900"}, {10, "C-4 01 .. 90D"}, {12, "E-4 .. ... 308"}, {14, "C-4 01"}},
           {Steps()}));
  // vF1, vF8 and vF0 are the volume column's tone portamentos. Row 4 pairs one with ED3, and row
  // 12 pairs one with an instrument number and ED2.
  add("porta_note_delay.xm",
      "a column portamento beside a note delay slides with its old speed; the delayed note is set and the target "
      "stays",
      Song(1, 16,
           {{0, "C-4 01"}, {2, "G-4 .. vF1"}, {4, "C-5 .. vF8 ED3"}, {8, "C-4 01"}, {10, "E-4 .. ... 302"},
            {12, "C-5 01 vF0 ED2"}},
           {Tone()}));
  // Instrument 02 plays first; on row 4 instrument 01 is named beside 3xx while 02 is still
  // playing. On row 12 the reverse happens.
  add("porta_instrument_number.xm",
      "an instrument number beside a tone portamento stands for the playing instrument: its sample's volume and its "
      "envelope come back",
      Song(1, 16, {{0, "C-4 02"}, {4, "E-4 01 ... 308"}, {8, "C-4 01"}, {10, "... .. v20"}, {12, "G-4 02 ... 308"}},
           {Decaying(), Decaying(Square(40))}));

  {
    // 960 points without a loop: C-4 plays them in a little under one row.
    XmTestInstrument once = Tone();
    // resize first fills the new points with 0. The loop below then copies Tone's first 32 points,
    // which are one sine period, 30 times over, so the wave runs on without a jump.
    once.samples[0].points.resize(960);
    for (size_t i = 32; i < 960; ++i) once.samples[0].points[i] = once.samples[0].points[i % 32];
    // Loop kind 0 and length 0 turn the loop off, so the sample stops at point 960 instead of
    // repeating.
    once.samples[0].loopKind = 0;
    once.samples[0].loopLength = 0;
    add("porta_stopped_note.xm",
        "a tone portamento does not start a sample that has played to its end, even one that ended on the last tick",
        Song(1, 12, {{0, "C-4 01"}, {1, "E-4 .. ... 308"}, {4, "C-4 01"}, {6, "E-4 .. ... 308"}, {8, "G-4 01"}},
             {once}));
  }

  // Instrument numbers without a note: the sample plays on, its volume and
  // envelopes start again.
  add("pickup.xm",
      "an instrument number without a note restarts the volume envelope and sets the sample's volume; the sample "
      "plays on and never falls silent between the notes, even after its envelope ended",
      Song(2, 24,
           {{0, "C-4 01|C-4 02 v20"}, {4, "... 01|... 02"}, {8, "... 01 v30|... .. v50"}, {10, "... 01|... 02"},
            {18, "... 01|... 02"}, {22, "E-4 01|E-4 02"}},
           {Decaying(), Decaying(Square(40))}));
  add("porta_pickup.xm",
      "an instrument number does not change a tone portamento's target: only a note beside 3xx or the column's Fx "
      "sets it, a plain note does not",
      Song(1, 24,
           {{0, "C-4 01"}, {2, "G-4 .. ... 302"}, {4, "... 01 ... 300"}, {6, "... .. ... 300"}, {8, "C-4 01"},
            {10, "... .. ... 302"}, {12, "E-4 01"}, {14, "... 01 ... 304"}, {16, "C-5 .. vF2"}, {18, "... 01 vF0"},
            {20, "... .. ... 300"}},
           {Tone()}));

  // Tremor and the volume after it.
  add("tremor_recover.xm",
      "a tremor's mute lasts past the tremor until a volume is set, in the column, by Cxx or by an instrument number",
      Song(1, 24,
           {{0, "C-4 01 .. T13"}, {1, "... .. ... T13"}, {2, "... .. v40"}, {4, "... .. ... T13"},
            {5, "... .. ... T13"}, {6, "... .. ... C30"}, {8, "... .. ... T13"}, {9, "... .. ... T13"},
            {10, "... 01"}, {12, "... .. ... T13"}, {13, "... .. ... T13"}, {16, "... .. v20"}, {18, "... .. ... T22"},
            {20, "... .. ... ..."}, {22, "... .. v30"}},
           {Tone()}));

  // The volume column beside a note delay.
  add("delay_volume_column.xm",
      "beside a note delay the column's slides skip the first tick, and with an instrument number the delay's tick "
      "too: fine slides happen at the delay's tick or not at all",
      Song(1, 16,
           {{0, "C-4 01"}, {2, "E-4 .. v94 ED3"}, {4, "G-4 01 v94 ED2"}, {6, "C-4 .. v64 ED2"}, {8, "C-4 01 v64 ED2"},
            {10, "C-4 01 v84 ED2"}, {12, "... .. v84"}},
           {Tone(32)}));

  // Notes, their range and their fine tune.
  add("note_finetune_command.xm",
      "E5x sets the fine tune from E50 (lowest) to E5F only beside a note; E58 is none",
      Song(1, 16,
           {{0, "C-4 01 .. E50"}, {2, "C-4 01 .. E5F"}, {4, "C-4 01 .. E58"}, {6, "C-4 01 .. E54"}, {8, "... .. ... E50"},
            {10, "E-4"}, {12, "C-4 01"}},
           {Tone()}));
  {
    XmTestInstrument high = Tone();
    // A relative note of 24 raises every note of instrument 1 by two octaves. A-7 and B-7 then
    // land two octaves above the top of the range, while instrument 2 (Square, untransposed) plays
    // them in range.
    high.samples[0].relativeNote = 24;
    add("note_limit.xm",
        "a note transposed past the range is no note, its instrument number still counts; the range is checked with "
        "the sample of the instrument named beside it",
        Song(1, 16,
             {{0, "C-4 01"}, {1, "... .. v20"}, {2, "B-7 01"}, {4, "A-7 02"}, {6, "C-4 01"}, {8, "B-7 02"},
              {10, "B-7 01"}, {12, "A-7 01"}},
             {high, Square()}));
  }

  // The volume column's vibrato and pan slides.
  add("vib_column_keeps_pitch.xm",
      "after the column's vibrato the pitch stays where it was left; after 4xy it goes back to the note's",
      Song(1, 16,
           {{0, "C-4 01 .. 47C"}, {1, "... .. ... 400"}, {2, "... .. ... ..."}, {4, "... .. vA7"}, {5, "... .. vBC"},
            {6, "... .. vBC"}, {7, "... .. ... ..."}, {9, "C-4 01 vB8"}, {10, "... .. vB8 400"}, {11, "... .. ... ..."}},
           {Tone()}));
  add("pan_slide_memory.xm",
      "the column's pan slides have no memory and leave Pxy's alone",
      Song(1, 16,
           {{0, "C-4 01 .. P20"}, {2, "... .. vD4"}, {4, "... .. ... P00"}, {6, "... .. ... 880"}, {7, "... .. vE3"},
            {8, "... .. ... P00"}, {10, "... .. ... P03"}, {12, "... .. vD4"}, {13, "... .. ... P00"}},
           {Tone()}));
  {
    XmTestSong song = Song(2, 8, {{0, "C-4 01|E-4 01"}, {4, "G-4 01|C-5 01"}}, {Tone()});
    // The first pattern's header is 16 bytes and the second's 12, both longer than the 9 that the
    // description measures against. The second pattern writes only channel 0 on row 0.
    song.patterns[0].headerSize = 16;
    XmTestPattern second = XmPattern(8, {{0, "D-4 01"}, {4, "F-4 01|A-4 01"}});
    second.headerSize = 12;
    song.patterns.push_back(second);
    // Both patterns are played, so both header sizes are read.
    song.orders = {0, 1};
    add("pattern_header_size.xm", "pattern headers longer than 9 bytes: the cells start where the header's size says",
        song);
  }
  return out;
}

// Calls XmNoteSongs again and writes each song with WriteXm, keeping its name and description, so
// files and songs share one order.
std::vector<BehaviourFile> XmNoteFiles() {
  std::vector<BehaviourFile> out;
  for (const BehaviourSong& s : XmNoteSongs()) out.push_back({s.name, s.description, WriteXm(s.song)});
  return out;
}

}  // namespace tune::test
