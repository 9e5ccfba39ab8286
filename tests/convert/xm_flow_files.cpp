/*
 * Builds small XM songs that exercise playback flow (pattern loops, where the song ends, pattern
 * delays, retriggers, key-offs, tremor and envelope position) from a short text notation, one cell
 * per channel. ParseXmCell reads one channel's text into a cell, XmPattern splits each listed row
 * at '|' into cells for channels 0, 1, 2 and so on, and Marked fills channel 0 with a changing
 * melody so that the order in which rows play can be heard. XmFlowSongs names, describes and
 * builds every song, and XmFlowFiles writes each one out as XM bytes with WriteXm. No state is
 * shared, and each call builds its songs afresh.
 */
#include "tests/convert/xm_flow_files.h"

#include <cctype>
#include <sstream>
#include <utility>

namespace tune::test {

namespace {

// '0' to '9' give 0 to 9, and letters are upper-cased first, so 'c' and 'C' both give 12.
uint8_t Hex(char c) {
  return static_cast<uint8_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
}

// XM's note number of "C-4" (49) or "===" (97).
uint8_t Note(const std::string& t) {
  // "===" is the key-off note, 97.
  if (t == "===") return 97;
  static const char* const kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  // The note is 1 + semitone + 12 x octave: "C-4" gives 1 + 0 + 48 = 49 and "A#3" gives 1 + 10 +
  // 36 = 47. Text that matches no name gives 0, an empty note.
  for (int n = 0; n < 12; ++n)
    if (t.compare(0, 2, kNames[n]) == 0) return static_cast<uint8_t>(1 + n + 12 * (t[2] - '0'));
  return 0;
}

// A looping sine of one period per 32 points: C-4 sounds at 261.6 Hz x 32 /
// 32, a plain tone.
XmTestInstrument Tone(uint8_t volume = 64) {
  XmTestSample s = SineSample(32, 100);
  // 64 is the default: full volume.
  s.volume = volume;
  return OneSampleInstrument(s);
}

// The same tone with a volume envelope: up at once, held at point 1 while
// the key is down, then down over 24 ticks.
XmTestInstrument EnvelopedTone(bool sustain) {
  XmTestInstrument inst = Tone();
  // Points are (tick, value). Sustain index 1 is the point (8, 48), and after it the value falls
  // to 0 at tick 32, which is 24 ticks later.
  inst.volume.points = {{0, 64}, {8, 48}, {32, 0}};
  inst.volume.sustain = 1;
  // Type bit 1 turns the envelope on and bit 2 turns its sustain on. Without sustain the envelope
  // runs on past point 1 while the key is still down.
  inst.volume.type = static_cast<uint8_t>(1 | (sustain ? 2 : 0));
  inst.fadeout = 1024;
  return inst;
}

// With the default instrument list, instrument 1 in a cell is the plain Tone.
XmTestSong Song(uint16_t channels, std::vector<uint8_t> orders, std::vector<XmTestPattern> patterns,
                std::vector<XmTestInstrument> instruments = {Tone()}) {
  XmTestSong song;
  song.channels = channels;
  song.orders = std::move(orders);
  song.patterns = std::move(patterns);
  song.instruments = std::move(instruments);
  return song;
}

using Rows = std::vector<std::pair<uint32_t, std::string>>;

// A pattern whose channel 0 plays a note on every row, a different one for
// each row and for each `base`, so that the path is heard; `effects` gives
// the other channels' cells by row.
XmTestPattern Marked(uint32_t rows, int base, const Rows& effects) {
  // The name is chosen by step % 5 and the octave by '3' + (step / 5) % 4. For example, base 10 on
  // row 3 gives step 13, which is "G-" in octave 3 + 2, so the cell reads "G-5 01".
  static const char* const kNames[] = {"C-", "D-", "E-", "G-", "A-"};
  Rows text;
  for (uint32_t r = 0; r < rows; ++r) {
    const int step = base + static_cast<int>(r);
    std::string line = std::string(kNames[step % 5]) + static_cast<char>('3' + (step / 5) % 4) + " 01";
    // Every entry for this row is appended, each after a '|'. So "...|E60" leaves channel 1 empty
    // and puts E60 in channel 2, while channel 0 keeps the melody note.
    for (const auto& [row, cells] : effects)
      if (row == r) line += "|" + cells;
    text.emplace_back(r, line);
  }
  return XmPattern(rows, text);
}

}  // namespace

XmTestCell ParseXmCell(const std::string& text) {
  XmTestCell c;
  std::istringstream in(text);
  std::string t;
  // Tokens are split at whitespace, and each kind of token sets its own field, so "C-4 01 v30 E94"
  // fills note, instrument, volume and effect in any order.
  while (in >> t) {
    // Tokens made only of dots are placeholders for empty fields and are skipped.
    if (t.find_first_not_of('.') == std::string::npos) continue;
    // Notes are checked before effects because both are three characters long. "C-4" and "C#4"
    // have '-' or '#' second, while an effect such as "E60" does not.
    if (t.size() == 3 && (t == "===" || (t[1] == '-' || t[1] == '#'))) {
      c.note = Note(t);
    } else if (t.size() == 2 && std::isdigit(static_cast<unsigned char>(t[0]))) {
      // The instrument number is two decimal digits: "01" gives 1 and "12" gives 12.
      c.instrument = static_cast<uint8_t>((t[0] - '0') * 10 + (t[1] - '0'));
    } else if (t.size() == 3 && t[0] == 'v') {
      // A 'v' prefix marks the volume column, read as hex: "v30" gives 0x30.
      c.volume = static_cast<uint8_t>(Hex(t[1]) << 4 | Hex(t[2]));
    } else if (t.size() == 3) {
      // The effect letter counts on from 9 after the digits: "E60" gives effect 14 with parameter
      // 0x60, "K00" gives 20, and "R12" gives 27 with parameter 0x12. Tokens of any other shape
      // are ignored.
      c.effect = std::isdigit(static_cast<unsigned char>(t[0])) ? static_cast<uint8_t>(t[0] - '0')
                                                                 : static_cast<uint8_t>(t[0] - 'A' + 10);
      c.param = static_cast<uint8_t>(Hex(t[1]) << 4 | Hex(t[2]));
    }
  }
  return c;
}

XmTestPattern XmPattern(uint32_t rows, const std::vector<std::pair<uint32_t, std::string>>& text) {
  XmTestPattern p;
  p.rows = rows;
  // Rows not listed in `text` are left with no cells.
  p.cells.resize(rows);
  for (const auto& [row, line] : text) {
    // at() throws std::out_of_range for a row that is not below `rows`. A row listed twice adds
    // its cells after the ones already there.
    std::vector<XmTestCell>& cells = p.cells.at(row);
    size_t from = 0;
    for (;;) {
      // Each '|' starts the next channel's cell, so "C-4 01|C-5 02" gives two cells, and a line
      // with no '|' gives one.
      const size_t bar = line.find('|', from);
      cells.push_back(ParseXmCell(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
  }
  return p;
}

std::vector<BehaviourSong> XmFlowSongs() {
  std::vector<BehaviourSong> out;
  // The song's title is set to its file name, so each built file carries its own name.
  auto add = [&](const char* name, const char* description, XmTestSong song) {
    song.title = name;
    out.push_back({name, description, std::move(song)});
  };

  // The F00 sits on row 8 in channel 1, next to the G-4 in channel 0; pattern 1 after it shows
  // whether play goes on.
  add("flow_f00.xm", "F00 on a row of the first pattern: FastTracker II stops there, both peers play it as no command",
      Song(2, {0, 1},
           {XmPattern(16, {{0, "C-4 01"}, {4, "E-4 01"}, {8, "G-4 01|... .. ... F00"}, {12, "C-5 01"}}),
            XmPattern(16, {{0, "D-4 01"}, {8, "F-4 01"}})}));

  // Pattern loops: each channel keeps its own loop start and counter.
  add("flow_loop_nested.xm", "nested loops on two channels: the inner one runs again each time the outer one jumps back",
      Song(3, {0, 1}, {Marked(8, 0, {{0, "E60"}, {2, "...|E60"}, {4, "...|E62"}, {6, "E61"}}), Marked(8, 10, {})}));
  // On three channels, channel 0's E61 on row 1 comes before any E60, and channel 1 ends its own
  // loop on row 6.
  add("flow_loop_end_first.xm",
      "a loop end before any E60 loops to row 0; a later E60 and end loop from there; the counter is per channel",
      Song(3, {0, 1}, {Marked(8, 0, {{1, "E61"}, {3, "E60"}, {5, "E61"}, {6, "...|E61"}}), Marked(8, 10, {})}));
  add("flow_loop_start_carried.xm",
      "an E60 in one pattern is the loop start of an E6x in the next; the last jump's row is where the next pattern starts",
      Song(2, {0, 1, 2}, {Marked(8, 0, {{2, "E60"}}), Marked(8, 10, {{3, "E62"}}), Marked(8, 20, {})}));
  add("flow_loop_start_beside_end.xm",
      "E60 on the row of another channel's loop end: set as the row is read, after or before that jump",
      Song(3, {0, 1},
           {Marked(8, 0, {{1, "...|E60"}, {3, "E62|E60"}, {5, "...|E61"}}),
            Marked(8, 10, {{1, "E60"}, {3, "E60|E62"}, {6, "...|E61"}})}));
  // The loop start row 5 is carried into order 1, whose pattern has only 4 rows.
  add("flow_loop_overflow.xm",
      "the loop start row carried into a shorter pattern: FastTracker II starts it past its end and goes on to the next order",
      Song(2, {0, 1, 2}, {Marked(8, 0, {{5, "E60"}, {6, "E61"}}), Marked(4, 10, {}), Marked(8, 20, {})}));
  add("flow_loop_break.xm",
      "a loop whose end shares a row with a break, and a jump that keeps the loop's start and counter",
      Song(3, {0, 1, 2},
           {Marked(8, 0, {{1, "E60"}, {3, "E61|D02"}}), Marked(8, 10, {{1, "...|B02"}, {4, "E61"}}),
            Marked(8, 20, {{2, "E61"}, {5, "...|D00"}})}));
  add("flow_loop_jump_back.xm",
      "a loop end beside a jump back to the loop's pattern: the jump wins, and the loop's count goes on there",
      Song(3, {0, 1}, {Marked(8, 0, {{2, "E60"}, {4, "E62"}}), Marked(8, 10, {{2, "E61|B00"}})}));

  // Where the song ends: both peers end it at the first row it plays again
  // (a loop's jump back plays its rows again without ending it), where
  // FastTracker II's position state need not have come round yet.
  add("flow_end_restart_state.xm",
      "the song comes back to its start with another loop start, speed and global volume: it ends there all the same",
      Song(2, {0, 1}, {Marked(8, 0, {{5, "E61"}}), Marked(8, 10, {{2, "E60"}, {4, "F03"}, {6, "G20"}})}));
  {
    // Restart position 1 leaves order 0 out of the repeat; G10 and F04 change global volume and
    // speed in the later patterns.
    XmTestSong song = Song(2, {0, 1, 2}, {Marked(8, 0, {}), Marked(8, 10, {{3, "G10"}}), Marked(8, 20, {{5, "F04"}})});
    song.restart = 1;
    add("flow_end_restart_position.xm",
        "a restart position past order 0 with the speed and global volume changed late: the song ends at the restart",
        std::move(song));
  }
  // In "E61", effect 14 has parameter 0x61, so one repetition is asked for; the second E61 on row
  // 4 is what makes the loop run for ever.
  add("flow_loop_infinite.xm",
      "E60, E61, E61 on one channel: the second loop end finds the counter spent and loops again, for ever",
      Song(2, {0, 1}, {Marked(8, 0, {{0, "E60"}, {2, "E61"}, {4, "E61"}}), Marked(8, 10, {})}));
  add("flow_loop_jump_into.xm",
      "a jump back into a pattern whose loop ran before: the song ends there, though the loop's counter is spent",
      Song(2, {0, 1, 2},
           {Marked(8, 0, {}), Marked(8, 10, {{1, "E60"}, {3, "E61"}}), Marked(8, 20, {{4, "B01"}})}));
  add("flow_loop_break_inside.xm",
      "a break into the middle of a pattern whose loop starts above it: the loop jumps back to rows not yet played",
      Song(2, {0, 1, 2},
           {Marked(8, 0, {{3, "D04"}}), Marked(8, 10, {{1, "E60"}, {5, "E61"}}), Marked(8, 20, {{6, "D03"}})}));
  add("flow_loop_jumps.xm",
      "a loop end beside a jump forward and a jump back to it: the jump is taken each time, the loop's counter runs down",
      Song(3, {0, 1, 2},
           {Marked(8, 0, {{1, "E60"}, {3, "E62|B02"}}), Marked(8, 10, {}), Marked(8, 20, {{2, "...|B00"}})}));
  add("flow_loop_various.xm",
      "loop ends beside breaks on other channels, a loop start on a break's target row, and a break to the loop's row",
      Song(3, {0, 1},
           {Marked(8, 0, {{0, "E60"}, {2, "E61|D04"}, {5, "...|D01"}}),
            Marked(8, 10, {{1, "E60"}, {4, "E61|D01"}, {6, "E61"}})}));
  add("flow_loop_weird.xm",
      "a loop end above its start, a break beside another channel's loop end, and a jump back to the first order",
      Song(3, {0, 1},
           {Marked(8, 0, {{1, "E61"}, {2, "E60"}, {4, "...|E60"}, {6, "E61|D02"}}),
            Marked(8, 10, {{3, "...|E61"}, {5, "B00"}})}));

  // Pattern delays.
  add("flow_delay_note_delay.xm", "a note delay beside a pattern delay starts its note again on every repetition of the row",
      Song(2, {0}, {XmPattern(8, {{0, "C-4 01"}, {2, "E-4 01 .. ED3|... .. ... EE2"}, {4, "G-4 01 .. ED2"},
                                  {5, "C-5 01 .. ED4|... .. ... EE1"}})}));
  // Row 2 sets EE1 in channel 1 and EE0 in channel 2; since the rightmost channel counts, that row
  // is not repeated.
  add("flow_delay_rightmost.xm",
      "of several pattern delays on one row the rightmost channel's counts, even EE0",
      Song(3, {0}, {XmPattern(8, {{0, "C-4 01|... .. ... EE3|... .. ... EE1"}, {2, "E-4 01|... .. ... EE1|... .. ... EE0"},
                                  {4, "G-4 01|... .. ... EE0|... .. ... EE2"}})}));
  // Row 4 puts a volume-column v30 beside the E94 retrigger, while the other rows put fine slides
  // (EB8, E14) and a note cut (EC3) beside delays.
  add("flow_delay_row_commands.xm",
      "a pattern delay repeats a row's per-tick commands (slides, cut) but not its first-tick ones (fine slides, volume)",
      Song(2, {0}, {XmPattern(8, {{0, "C-4 01 .. EB8|... .. ... EE2"}, {1, "... .. ... A02|... .. ... EE1"},
                                  {2, "E-4 01 .. EC3|... .. ... EE2"}, {3, "G-4 01 .. E14|... .. ... EE3"},
                                  {4, "C-4 01 v30 E94|... .. ... EE1"}})}));

  // Retriggers, key-offs, tremor and the envelope position, on a plain tone
  // (instrument 1) and on one with a volume envelope (instrument 2).
  add("flow_retrig_tick0.xm",
      "Rxy beside a note counts from the note; beside a volume-column command its first tick is skipped; E9x retriggers from tick 0",
      Song(1, {0},
           {XmPattern(16, {{0, "C-4 01 .. R03"}, {2, "... .. ... R03"}, {4, "E-4 01 v30 R02"}, {6, "... .. v20 R02"},
                           {8, "G-4 01 .. E93"}, {10, "... .. ... E93"}, {12, "C-4 .. v40 E92"}, {14, "=== 01 .. R02"}})},
           {Tone(), EnvelopedTone(true)}));
  // Each Rxy parameter's high nibble picks a volume change and its low nibble the interval in
  // ticks; "RE2" is parsed as effect 27 with parameter 0xE2.
  add("flow_retrig_volume.xm", "Rxy's volume changes: steps down and up, two thirds, half, one and a half, double",
      Song(1, {0},
           {XmPattern(16, {{0, "C-4 01 v50 R12"}, {2, "... .. ... R52"}, {4, "C-4 01 v50 R62"}, {6, "... .. ... R72"},
                           {8, "C-4 01 v08 RE2"}, {10, "... .. ... RF2"}, {12, "C-4 01 v10 RA2"}, {14, "... .. ... RD2"}})},
           {Tone(), EnvelopedTone(true)}));
  // Channel 0 uses the plain tone (01) and channel 1 the enveloped tone (02), so each key-off form
  // is heard on both at once.
  add("flow_keyoff_variants.xm",
      "key-off note with and without instrument, K00 and timed Kxx, on instruments with and without a volume envelope",
      Song(2, {0},
           {XmPattern(32, {{0, "C-4 01|C-5 02"}, {2, "===|==="}, {4, "C-4 01|C-5 02"}, {6, "=== 01|=== 02"},
                           {8, "C-4 01|C-5 02"}, {10, "C-4 01 .. K00|C-5 02 .. K00"}, {12, "C-4 01|C-5 02"},
                           {14, "... .. ... K03|... .. ... K03"}, {16, "C-4 01|C-5 02"}, {18, "... 01 ... K00|... 02 ... K00"},
                           {20, "C-4 01|C-5 02"}, {22, "... .. v20 K00|... .. v20 K00"}, {24, "C-4 01 .. K04|C-5 02 .. K04"},
                           {28, "=== .. ... ED2|=== .. ... ED2"}})},
           {Tone(), EnvelopedTone(true)}));
  // Instrument 01 stands alone on rows 2, 4, 6 and 9, between rows of T21, T00, T12 and T31.
  add("flow_tremor_instrument.xm", "tremor beside instrument numbers: the instrument resets the tremor's count and volume",
      Song(1, {0},
           {XmPattern(16, {{0, "C-4 01 .. T21"}, {1, "... .. ... T21"}, {2, "... 01 ... T21"}, {3, "... .. ... T21"},
                           {4, "... 01 ... T00"}, {5, "... .. ... T00"}, {6, "... 01 v20 T12"}, {8, "... .. ... T12"},
                           {9, "... 01 ... ..."}, {10, "... .. ... T31"}})}));
  // Channel 0 carries Rxy and channel 1 the matching E9x on the same rows, so the two retriggers
  // can be compared side by side.
  add("flow_retrig_combinations.xm",
      "Rxy and E9x beside a note alone, an instrument alone, a key-off with and without instrument, on an enveloped tone",
      Song(2, {0},
           {XmPattern(24, {{0, "C-4 02 .. R03|C-4 02 .. E93"}, {2, "C-4 .. ... R03|C-4 .. ... E93"},
                           {4, "... 02 ... R03|... 02 ... E93"}, {6, "=== .. ... R02|=== .. ... E92"},
                           {8, "C-4 02|C-4 02"}, {10, "=== 02 ... R02|=== 02 ... E92"}, {12, "... 02 ... R02|... 02 ... E92"},
                           {14, "C-4 .. v30 R02|C-4 .. v30 E92"}, {16, "... .. v20 R02|... .. v20 E92"},
                           {18, "C-4 02 .. R42|C-4 02 .. E94"}, {20, "... .. ... R00|... .. ... E94"}})},
           {Tone(), EnvelopedTone(true)}));
  // Row 12 gives a note without an instrument after the K00 rows, to show what each channel still
  // holds.
  add("flow_k00_with_cells.xm",
      "K00 ignores the note and instrument beside it; beside a volume-column command an envelope-less note fades instead of cutting",
      Song(2, {0},
           {XmPattern(16, {{0, "C-4 01|C-5 02"}, {2, "E-4 01 .. K00|E-5 02 .. K00"}, {4, "C-4 01|C-5 02"},
                           {6, "... .. v30 K00|... .. v30 K00"}, {8, "C-4 01|C-5 02"}, {10, "... 01 ... K00|... 02 ... K00"},
                           {12, "G-4 .. ... ...|G-5 .. ... ..."}})},
           {Tone(), EnvelopedTone(true)}));
  {
    XmTestInstrument panned = EnvelopedTone(true);
    // Panning points go 0, 64 and 32 over 32 ticks; type 1 turns the envelope on with no sustain
    // or loop.
    panned.panning.points = {{0, 0}, {16, 64}, {32, 32}};
    panned.panning.type = 1;
    XmTestInstrument unsustained = panned;
    // The copy keeps the same envelopes but drops the volume sustain bit, so instrument 1 (panned)
    // has sustain on and instrument 2 (unsustained) has it off.
    unsustained.volume.type = 1;
    add("flow_envelope_position.xm",
        "Lxx moves the volume envelope; the panning envelope only where the volume envelope has its sustain on",
        Song(1, {0},
             {XmPattern(16, {{0, "C-4 01 .. L10"}, {2, "... .. ... L04"}, {4, "C-4 02 .. L0C"}, {6, "=== .. ... L08"},
                             {8, "C-4 02"}, {9, "... .. ... L20"}, {12, "C-4 01"}, {13, "=== .. ... L02"}})},
             {panned, unsustained}));
  }
  return out;
}

std::vector<BehaviourFile> XmFlowFiles() {
  std::vector<BehaviourFile> out;
  // Each song keeps its name and description and is written out as XM bytes.
  for (const BehaviourSong& s : XmFlowSongs()) out.push_back({s.name, s.description, WriteXm(s.song)});
  return out;
}

}  // namespace tune::test
