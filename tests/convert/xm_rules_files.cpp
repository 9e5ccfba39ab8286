/*
 * Builds XM behaviour files for FastTracker II's rules on panning, portamento, arpeggio, the
 * period range and the vibrato and tremolo waveforms. Cells are given as structs rather than text.
 * OneChannel lays the listed cells into a one-channel pattern with a sine instrument. Each group
 * function may then change that song (sample panning, envelopes, an extra sample, a relative note)
 * and appends it through File, which writes the bytes at once. XmRulesFiles calls the groups in a
 * fixed order, so the returned list always has the same order.
 */
#include "tests/convert/xm_rules_files.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/convert/xm_writer.h"

namespace tune::test {

namespace {

// XM effect numbers and notes (1 is C-0, 49 C-4, 96 B-7, 97 a key-off).
constexpr uint8_t kArpeggio = 0;
// Effect numbers follow XM's order of hex digits and then letters, with A as 10: E is 14, and X,
// the extra-fine portamento, is 33.
constexpr uint8_t kPortaUp = 1;
constexpr uint8_t kPortaDown = 2;
constexpr uint8_t kTonePorta = 3;
constexpr uint8_t kVibrato = 4;
constexpr uint8_t kTremolo = 7;
constexpr uint8_t kPanning = 8;
constexpr uint8_t kE = 14;
constexpr uint8_t kExtraFine = 33;
// The key-off note is one past B-7's 96.
constexpr uint8_t kOff = 97;

// C-0 is 1, so Note(4, 0) = 4 x 12 + 0 + 1 = 49 and Note(7, 11) = 96. Note(0, 11) = 12 is B-0.
constexpr uint8_t Note(int octave, int semitone) { return static_cast<uint8_t>(octave * 12 + semitone + 1); }
constexpr uint8_t kC1 = Note(1, 0);
constexpr uint8_t kC3 = Note(3, 0);
constexpr uint8_t kC4 = Note(4, 0);
constexpr uint8_t kD4 = Note(4, 2);
constexpr uint8_t kE4 = Note(4, 4);
constexpr uint8_t kG4 = Note(4, 7);
constexpr uint8_t kA7 = Note(7, 9);
constexpr uint8_t kB7 = Note(7, 11);

// Builds an Exy parameter from a high nibble x and a low nibble y. Ex(13, 3) = 0xD3 is ED3, a note
// delay of 3 ticks; Ex(4, 1) = 0x41 is E41.
constexpr uint8_t Ex(uint8_t x, uint8_t y) { return static_cast<uint8_t>(x << 4 | y); }
// In XM's volume column, 0xC0 to 0xCF set the panning and 0xF0 to 0xFF are the column's tone
// portamento.
constexpr uint8_t ColumnPan(uint8_t x) { return static_cast<uint8_t>(0xC0 | x); }
constexpr uint8_t ColumnPorta(uint8_t x) { return static_cast<uint8_t>(0xF0 | x); }

// A square wave of `period` points, looping: rich in harmonics, so that a
// change of sample is heard in the spectrum.
XmTestSample SquareSample(uint32_t period = 64, int amplitude = 90) {
  XmTestSample s;
  // With the default period of 64, 32 points are at +amplitude and 32 at -amplitude. With an odd
  // period, period / 2 rounds down, so the negative half gets the extra point.
  for (uint32_t i = 0; i < period; ++i) s.points.push_back(static_cast<int16_t>(i < period / 2 ? amplitude : -amplitude));
  s.loopKind = 1;
  s.loopLength = period;
  return s;
}

// One channel of `rows` rows, each listed row's cell as given; one looping
// sine instrument at volume 64 and centre panning unless `song` is changed.
XmTestSong OneChannel(std::vector<std::pair<uint32_t, XmTestCell>> cells, uint32_t rows = 32, uint16_t speed = 6) {
  std::vector<std::vector<XmTestCell>> grid(rows);
  // Cells are listed as note, instrument, volume column, effect and parameter, as in {kC4, 1,
  // ColumnPan(0)}. grid.at throws std::out_of_range for a row at or past `rows`. A row listed
  // twice keeps its later cell.
  for (auto& [row, cell] : cells) grid.at(row) = {cell};
  XmTestSong song = OnePatternSong(std::move(grid), rows, 1);
  // The speed is the number of ticks per row; the arpeggio files pass 5 and 20 through it.
  song.speed = speed;
  song.instruments.push_back(OneSampleInstrument(SineSample()));
  return song;
}

// The song is written to bytes at once, so a caller may change it afterwards without changing a
// file already built.
BehaviourFile File(std::string name, std::string description, const XmTestSong& song) {
  return {std::move(name), std::move(description), WriteXm(song)};
}

// ---- panning ----------------------------------------------------------------------

void Panning(std::vector<BehaviourFile>& files) {
  // PF sets 15 x 16 = 240 = 0xF0, the same as 8F0 on row 20. The 8FF on row 24 goes one step
  // further, so the two can be heard apart.
  files.push_back(File("pan_column_16x.xm", "volume-column panning Px sets 16 x: PF is 8F0, not 8FF",
                       OneChannel({{0, {kC4, 1, ColumnPan(0)}},
                                   {4, {0, 0, ColumnPan(4)}},
                                   {8, {0, 0, ColumnPan(8)}},
                                   {12, {0, 0, ColumnPan(12)}},
                                   {16, {0, 0, ColumnPan(15)}},
                                   {20, {0, 0, 0, kPanning, 0xF0}},
                                   {24, {0, 0, 0, kPanning, 0xFF}}},
                                  28)));

  // The pan moves from the left (0x00) through the centre (0x80) to the right (0xFF) and back.
  files.push_back(File("pan_law.xm", "FastTracker II's square-root pan law: a centred voice is louder than one at a side",
                       OneChannel({{0, {kC4, 1, 0, kPanning, 0x00}},
                                   {4, {0, 0, 0, kPanning, 0x40}},
                                   {8, {0, 0, 0, kPanning, 0x80}},
                                   {12, {0, 0, 0, kPanning, 0xC0}},
                                   {16, {0, 0, 0, kPanning, 0xFF}},
                                   {20, {0, 0, 0, kPanning, 0x80}},
                                   {24, {0, 0, 0, kPanning, 0x00}}},
                                  28)));

  {
    // Panning set by a command stays through notes without an instrument; a
    // note with one, or an instrument number alone, takes the sample's.
    XmTestSong song = OneChannel({{0, {kC4, 1, 0, kPanning, 0xFF}},
                                  {4, {kD4, 0}},
                                  {8, {kE4, 1}},
                                  {12, {0, 0, 0, kPanning, 0xFF}},
                                  {16, {0, 1}},
                                  {20, {kC4, 0, ColumnPan(15)}},
                                  {24, {kD4, 0}}},
                                 28);
    // The sample pans to 48, left of centre and unlike 0xFF and 0xF0, so rows 8 and 16, where an
    // instrument number is given, show whether the sample's panning came back.
    song.instruments[0].samples[0].panning = 48;
    files.push_back(File("pan_memory.xm",
                         "panning from 8xx or the volume column stays through notes without an instrument number; "
                         "an instrument number brings back the sample's",
                         song));
  }

  {
    // The panning envelope holds at its sustain point; once there, a key-off
    // does not release it (instrument 1). A key-off before it gets there
    // lets it run on (instrument 2, the same envelope).
    XmTestSong song = OneChannel({{0, {kC4, 1}}, {8, {kOff}}, {16, {kC4, 2}}, {17, {kOff}}}, 32);
    // The reference edits instrument 1 in place. The push_back below then copies it as instrument
    // 2 with the same envelopes, so the edits must come before it.
    XmTestInstrument& inst = song.instruments[0];
    // A volume envelope held at 64 for 200 ticks keeps the loudness fixed, so only the panning
    // moves.
    inst.volume.points = {{0, 64}, {200, 64}};
    inst.volume.type = 1;
    // The panning envelope rises from 32 to 64 by tick 10, where it holds (sustain index 1), and
    // then falls to 0 at tick 30. Instrument 1's key-off comes on row 8, at tick 48 at speed 6,
    // after the envelope reached its sustain point. Instrument 2's key-off comes one row, 6 ticks,
    // after its note, before tick 10.
    inst.panning.points = {{0, 32}, {10, 64}, {30, 0}};
    inst.panning.sustain = 1;
    inst.panning.type = 1 | 2;
    song.instruments.push_back(inst);
    files.push_back(File("pan_envelope_sustain_keyoff.xm",
                         "a panning envelope that has reached its sustain point stays there after the key-off",
                         song));
  }

  {
    // A key-off with a note delay ignores the volume column's panning.
    XmTestSong song = OneChannel({{0, {kC4, 1, ColumnPan(8)}},
                                  {4, {kOff, 0, ColumnPan(15), kE, Ex(13, 3)}},
                                  {8, {0, 0, ColumnPan(0)}},
                                  {12, {kC4, 1, ColumnPan(8)}},
                                  {16, {kOff, 0, ColumnPan(0), kE, Ex(13, 2)}}},
                                 24);
    XmTestInstrument& inst = song.instruments[0];
    // At 64 for 200 ticks, the envelope outlasts the song's 24 rows x 6 = 144 ticks, so the note
    // keeps sounding through the delayed key-offs and only the panning can change.
    inst.volume.points = {{0, 64}, {200, 64}};
    inst.volume.type = 1;
    files.push_back(File("pan_keyoff_delay_column.xm",
                         "a key-off with a note delay ignores the volume column's panning beside it", song));
  }
}

// ---- portamento -------------------------------------------------------------------

void Portamento(std::vector<BehaviourFile>& files) {
  // Rows 0 and 2 set the 1xx and 2xx speeds, and E16, E22, X1F and X23 set the fine ones. The zero
  // parameters that follow recall each memory. Rows 16 and 18 recall 1xx and 2xx once more, to
  // show the fine commands did not overwrite them.
  files.push_back(File("porta_link_memory.xm",
                       "1xx, 2xx, E1x, E2x, X1x and X2x each keep their own memory",
                       OneChannel({{0, {kC4, 1, 0, kPortaUp, 0x08}},
                                   {2, {0, 0, 0, kPortaDown, 0x04}},
                                   {4, {0, 0, 0, kPortaUp, 0x00}},
                                   {6, {0, 0, 0, kPortaDown, 0x00}},
                                   {8, {0, 0, 0, kE, Ex(1, 6)}},
                                   {9, {0, 0, 0, kE, Ex(2, 2)}},
                                   {10, {0, 0, 0, kE, Ex(1, 0)}},
                                   {11, {0, 0, 0, kE, Ex(2, 0)}},
                                   {12, {0, 0, 0, kExtraFine, 0x1F}},
                                   {13, {0, 0, 0, kExtraFine, 0x23}},
                                   {14, {0, 0, 0, kExtraFine, 0x10}},
                                   {15, {0, 0, 0, kExtraFine, 0x20}},
                                   {16, {0, 0, 0, kPortaUp, 0x00}},
                                   {18, {0, 0, 0, kPortaDown, 0x00}}},
                                  24)));

  // There are three cases. The first is E-4 reached and then slid down by 2xx. The second is C-4
  // reached and then slid up by 1xx. The third is a target equal to the playing note, then slid
  // up. Each is followed by a slow 302 toward the same target.
  files.push_back(File("porta_reset_direction.xm",
                       "a tone portamento after a slide away from its reached target slides back only if it "
                       "keeps its direction; otherwise it lands on the target at once",
                       OneChannel({{0, {kC4, 1}},
                                   {2, {kE4, 0, 0, kTonePorta, 0x10}},
                                   {6, {0, 0, 0, kPortaDown, 0x08}},
                                   {8, {0, 0, 0, kTonePorta, 0x02}},
                                   {12, {kE4, 1}},
                                   {14, {kC4, 0, 0, kTonePorta, 0x10}},
                                   {18, {0, 0, 0, kPortaUp, 0x08}},
                                   {20, {0, 0, 0, kTonePorta, 0x02}},
                                   {28, {kC4, 1}},
                                   {30, {kC4, 0, 0, kTonePorta, 0x10}},
                                   {32, {0, 0, 0, kPortaUp, 0x08}},
                                   {34, {0, 0, 0, kTonePorta, 0x02}}},
                                  40)));

  {
    // Notes below C-4 play the sine, the others a square an octave up at
    // half volume: a tone portamento to a note of the other sample keeps
    // the playing sample, its volume and its tuning.
    XmTestSong song = OneChannel({{0, {kC3, 1}},
                                  {4, {kC4, 1, 0, kTonePorta, 0x20}},
                                  {12, {kG4, 0, 0, kTonePorta, 0x20}},
                                  {16, {kC4, 1}},
                                  {20, {kC3, 1, 0, kTonePorta, 0x20}}},
                                 28);
    XmTestSample square = SquareSample();
    // The square plays at 32, half the sine's 64, and a relative note of 12 plays it an octave up.
    square.volume = 32;
    square.relativeNote = 12;
    XmTestInstrument& inst = song.instruments[0];
    inst.samples.push_back(square);
    // The note map counts from 0, so index kC4 - 1 = 48 is C-4. Every note from C-4 up to map
    // index 95 plays sample 1, the square.
    for (int n = kC4 - 1; n < 96; ++n) inst.map[n] = 1;
    files.push_back(File("porta_sample_in_instrument.xm",
                         "a tone portamento to a note of another sample of the instrument keeps the playing "
                         "sample and its volume",
                         song));
  }

  // Row 2 sets the speed with M2. Row 6's 300 and row 10's M0 reuse it. Row 14 puts M1 beside 3FF,
  // and row 18's 300 shows which speed was kept.
  files.push_back(File("porta_tone_memory.xm",
                       "the volume column's Mx shares its speed with 3xx; Mx beside 3xx doubles Mx and ignores 3xx",
                       OneChannel({{0, {kC4, 1}},
                                   {2, {kE4, 0, ColumnPorta(2)}},
                                   {6, {kC4, 0, 0, kTonePorta, 0x00}},
                                   {10, {kG4, 0, ColumnPorta(0)}},
                                   {14, {kC4, 0, ColumnPorta(1), kTonePorta, 0xFF}},
                                   {18, {kE4, 0, 0, kTonePorta, 0x00}}},
                                  24)));

  // Row 4 gives instrument 1 alone beside 300; rows 6 and 8 go on with 300, so the G-4 target from
  // row 2 can be heard kept or lost.
  files.push_back(File("porta_instrument_target.xm",
                       "an instrument number alone keeps the tone portamento's target",
                       OneChannel({{0, {kC4, 1}},
                                   {2, {kG4, 0, 0, kTonePorta, 0x04}},
                                   {4, {0, 1, 0, kTonePorta, 0x00}},
                                   {6, {0, 0, 0, kTonePorta, 0x00}},
                                   {8, {0, 0, 0, kTonePorta, 0x00}}},
                                  16)));
}

// ---- arpeggio ---------------------------------------------------------------------

void Arpeggio(std::vector<BehaviourFile>& files) {
  // The same cells at three speeds make files that differ only in ticks per row. The cells cover
  // 0x47 and 0x37 over new notes, 0x0C and 0xC0 with only one offset, and a row 12 with no
  // arpeggio.
  const auto arpeggios = [](uint16_t speed) {
    return OneChannel({{0, {kC4, 1, 0, kArpeggio, 0x47}},
                       {1, {0, 0, 0, kArpeggio, 0x47}},
                       {2, {0, 0, 0, kArpeggio, 0x47}},
                       {3, {0, 0, 0, kArpeggio, 0x47}},
                       {4, {kE4, 0, 0, kArpeggio, 0x37}},
                       {5, {0, 0, 0, kArpeggio, 0x37}},
                       {6, {0, 0, 0, kArpeggio, 0x37}},
                       {7, {0, 0, 0, kArpeggio, 0x37}},
                       {8, {kC4, 1, 0, kArpeggio, 0x0C}},
                       {9, {0, 0, 0, kArpeggio, 0x0C}},
                       {10, {0, 0, 0, kArpeggio, 0xC0}},
                       {11, {0, 0, 0, kArpeggio, 0xC0}},
                       {12, {kG4, 0}},
                       {13, {0, 0, 0, kArpeggio, 0x47}},
                       {14, {0, 0, 0, kArpeggio, 0x47}},
                       {15, {0, 0, 0, kArpeggio, 0x47}}},
                      16, speed);
  };
  // At speed 6 a row is 6 ticks long.
  files.push_back(File("arp_speed6.xm", "at speed 6 the arpeggio plays 0, y, x from each row's first tick", arpeggios(6)));
  files.push_back(File("arp_speed5.xm", "at speed 5 the arpeggio plays y, x, 0, y, x: its step is counted from the row's end",
                       arpeggios(5)));
  // At speed 20 each row runs 20 ticks, four ticks more than the 16 the description names.
  files.push_back(File("arp_speed20.xm",
                       "past 16 ticks a row the arpeggio reads beyond its table and plays its second offset",
                       arpeggios(20)));

  // Row 0's 103 slides the pitch between semitones before the 047 rows, and row 6's 205 slides it
  // the other way before the 037 rows.
  files.push_back(File("arp_after_slide.xm",
                       "an arpeggio after a portamento adds its semitones to the slid pitch rounded to a semitone",
                       OneChannel({{0, {kC4, 1, 0, kPortaUp, 0x03}},
                                   {3, {0, 0, 0, kArpeggio, 0x47}},
                                   {4, {0, 0, 0, kArpeggio, 0x47}},
                                   {5, {0, 0, 0, kArpeggio, 0x47}},
                                   {6, {0, 0, 0, kPortaDown, 0x05}},
                                   {9, {0, 0, 0, kArpeggio, 0x37}},
                                   {10, {0, 0, 0, kArpeggio, 0x37}},
                                   {11, {0, 0, 0, kArpeggio, 0x37}}},
                                  16)));

  // A-7 plus 1 and 5 semitones, and B-7 plus 3 and 12, all go past B-7. C-4 with 07C reaches G-4
  // and C-5, both in range, as a check.
  files.push_back(File("arp_top_of_range.xm", "arpeggio notes above B-7 stop at B-7 with fine tune 0",
                       OneChannel({{0, {kA7, 1, 0, kArpeggio, 0x15}},
                                   {2, {0, 0, 0, kArpeggio, 0x15}},
                                   {4, {kB7, 0, 0, kArpeggio, 0x3C}},
                                   {6, {0, 0, 0, kArpeggio, 0x3C}},
                                   {8, {kC4, 0, 0, kArpeggio, 0x7C}}},
                                  12)));
}

// ---- the period range -------------------------------------------------------------

void PeriodRange(std::vector<BehaviourFile>& files) {
  // C-1 slides down by 2FF on each of rows 0 to 9; the C-4 on row 12 brings back a known pitch.
  files.push_back(File("freq_slide_down_wrap.xm",
                       "portamento down has no lower limit: the period runs on past the lowest note and wraps",
                       OneChannel({{0, {kC1, 1, 0, kPortaDown, 0xFF}}, {1, {0, 0, 0, kPortaDown, 0xFF}},
                                   {2, {0, 0, 0, kPortaDown, 0xFF}}, {3, {0, 0, 0, kPortaDown, 0xFF}},
                                   {4, {0, 0, 0, kPortaDown, 0xFF}}, {5, {0, 0, 0, kPortaDown, 0xFF}},
                                   {6, {0, 0, 0, kPortaDown, 0xFF}}, {7, {0, 0, 0, kPortaDown, 0xFF}},
                                   {8, {0, 0, 0, kPortaDown, 0xFF}}, {9, {0, 0, 0, kPortaDown, 0xFF}},
                                   {12, {kC4, 1}}},
                                  16)));

  // A-7 slides up by 1FF on rows 0 to 3; row 4's 240 slides down again, so the point where the
  // rise stopped can be heard.
  files.push_back(File("freq_slide_up_limit.xm", "portamento up stops at the highest period FastTracker II allows",
                       OneChannel({{0, {kA7, 1, 0, kPortaUp, 0xFF}}, {1, {0, 0, 0, kPortaUp, 0xFF}},
                                   {2, {0, 0, 0, kPortaUp, 0xFF}}, {3, {0, 0, 0, kPortaUp, 0xFF}},
                                   {4, {0, 0, 0, kPortaDown, 0x40}}, {6, {kC4, 1}}},
                                  10)));

  {
    // The sample is tuned two octaves down: C-0 and C#0 fall below the
    // range, B-(-1) is played with the previous note.
    XmTestSong song = OneChannel({{0, {kC4, 1}},
                                  {2, {Note(0, 0), 1}},
                                  {4, {Note(1, 11), 1}},
                                  {6, {Note(1, 0), 1}},
                                  {8, {Note(0, 11), 1}},
                                  {10, {kC4, 1}}},
                                 14);
    // A relative note of -12 lowers each note by 12. Note(0, 0) = 1 falls below 1. Note(1, 0) = 13
    // becomes 1, which is C-0. Note(0, 11) = 12 becomes 0, which is B-(-1).
    song.instruments[0].samples[0].relativeNote = -12;
    files.push_back(File("note_lowest.xm",
                         "a note transposed below C-0 is no note; B-(-1) plays the channel's previous note", song));
  }
}

// ---- vibrato and tremolo waveforms ------------------------------------------------------

void Waveforms(std::vector<BehaviourFile>& files) {
  // Each block of four rows restarts C-4 with an instrument number and E4x, sets 4C once and then
  // recalls it with 400, so each waveform starts from the same place.
  files.push_back(File("vib_waveforms.xm", "E4x selects the vibrato waveform: sine, ramp down, square, square",
                       OneChannel({{0, {kC4, 1, 0, kE, Ex(4, 0)}}, {1, {0, 0, 0, kVibrato, 0x4C}},
                                   {2, {0, 0, 0, kVibrato, 0x00}}, {3, {0, 0, 0, kVibrato, 0x00}},
                                   {4, {kC4, 1, 0, kE, Ex(4, 1)}}, {5, {0, 0, 0, kVibrato, 0x4C}},
                                   {6, {0, 0, 0, kVibrato, 0x00}}, {7, {0, 0, 0, kVibrato, 0x00}},
                                   {8, {kC4, 1, 0, kE, Ex(4, 2)}}, {9, {0, 0, 0, kVibrato, 0x4C}},
                                   {10, {0, 0, 0, kVibrato, 0x00}}, {11, {0, 0, 0, kVibrato, 0x00}},
                                   {12, {kC4, 1, 0, kE, Ex(4, 3)}}, {13, {0, 0, 0, kVibrato, 0x4C}},
                                   {14, {0, 0, 0, kVibrato, 0x00}}, {15, {0, 0, 0, kVibrato, 0x00}}},
                                  16)));

  // E44 picks the sine with its retrigger off. Row 6's E40 turns the retrigger back on, and the
  // notes after it restart the vibrato.
  files.push_back(File("vib_no_retrigger.xm", "E44 keeps the vibrato's position over new notes; E40 restarts it",
                       OneChannel({{0, {kC4, 1, 0, kE, Ex(4, 4)}}, {1, {0, 0, 0, kVibrato, 0x3C}},
                                   {2, {kD4, 0, 0, kVibrato, 0x00}}, {3, {kE4, 0, 0, kVibrato, 0x00}},
                                   {4, {kC4, 0, 0, kVibrato, 0x00}}, {5, {kD4, 0, 0, kVibrato, 0x00}},
                                   {6, {0, 0, 0, kE, Ex(4, 0)}}, {7, {kC4, 0, 0, kVibrato, 0x00}},
                                   {8, {kD4, 0, 0, kVibrato, 0x00}}, {9, {kE4, 0, 0, kVibrato, 0x00}},
                                   {10, {kC4, 0, 0, kVibrato, 0x00}}, {11, {kD4, 0, 0, kVibrato, 0x00}}},
                                  14)));

  // There are three blocks, one per waveform E70 to E72; unlike the vibrato file, this one has no
  // E73 block.
  files.push_back(File("trem_waveforms.xm", "E7x selects the tremolo waveform: sine, ramp down, square",
                       OneChannel({{0, {kC4, 1, 0, kE, Ex(7, 0)}}, {1, {0, 0, 0, kTremolo, 0x4C}},
                                   {2, {0, 0, 0, kTremolo, 0x00}}, {3, {0, 0, 0, kTremolo, 0x00}},
                                   {4, {kC4, 1, 0, kE, Ex(7, 1)}}, {5, {0, 0, 0, kTremolo, 0x4C}},
                                   {6, {0, 0, 0, kTremolo, 0x00}}, {7, {0, 0, 0, kTremolo, 0x00}},
                                   {8, {kC4, 1, 0, kE, Ex(7, 2)}}, {9, {0, 0, 0, kTremolo, 0x4C}},
                                   {10, {0, 0, 0, kTremolo, 0x00}}, {11, {0, 0, 0, kTremolo, 0x00}}},
                                  14)));
}

}  // namespace

// The groups run in a fixed order, so the files always come back in the same order.
std::vector<BehaviourFile> XmRulesFiles() {
  std::vector<BehaviourFile> files;
  Panning(files);
  Portamento(files);
  Arpeggio(files);
  PeriodRange(files);
  Waveforms(files);
  return files;
}

}  // namespace tune::test
