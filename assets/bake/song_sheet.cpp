/*
 * Compiles a song sheet into a ModuleDescription. CompileSongSheet splits the text into lines and
 * feeds them in order to one SheetReader, whose state records the section being filled and its
 * number. Header lines switch that state, and every other line is read as a setting or pattern row
 * of the current section. After the last line, Finish checks the collected definitions against
 * each other, numbers them into the description and synthesises each instrument's sample.
 * BuildSongImage wraps this for a file on disk and then lays out the module image.
 */
#include "assets/bake/song_sheet.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "assets/bake/sheet_words.h"
#include "assets/bake/synth.h"

namespace tune::song {

namespace {

// ---- the sheet ------------------------------------------------------------------

struct InstrumentSheet {
  // -1 means no plays line was given; Finish rejects that as an instrument without a defined
  // sample.
  int sample = -1;
  uint8_t volume = 64;
  uint8_t panning = 128;
  int16_t pitch = 0;
  uint16_t fadeout = 0;
  uint8_t reserved = 0x20;
};

struct PatternSheet {
  uint32_t rows = 0;
  // Holds the highest row read so far, -1 before the first, so that rows must ascend.
  int lastRow = -1;
  BuilderPattern pattern;
};

enum class Section { None, Song, Sample, Instrument, Pattern };

// Keeps every definition in maps keyed by the number the sheet gives, so definitions may come in
// any order. Numbering and cross references are checked only in Finish.
class SheetReader {
 public:
  void Line(std::string_view line) {
    const auto t = Tokens(StripComment(line));
    if (t.empty()) return;
    const std::string_view key = t[0];
    // A header sets number_ to the definition it opens. Each following non-header line goes to
    // that definition until the next header.
    if (key == "song") {
      Expect(t, 1);
      section_ = Section::Song;
    } else if (key == "sample") {
      Expect(t, 2);
      number_ = static_cast<int>(ParseInteger(t[1], 0, kMaxSamples - 1, "sample number"));
      // A duplicate fails at once, reported at the line of the second definition.
      if (samples_.count(number_)) Fail("sample " + std::to_string(number_) + " is defined twice");
      samples_[number_] = SampleRecipe{};
      section_ = Section::Sample;
    } else if (key == "instrument") {
      Expect(t, 2);
      number_ = static_cast<int>(ParseInteger(t[1], 1, kMaxInstruments, "instrument number"));
      if (instruments_.count(number_)) Fail("instrument " + std::to_string(number_) + " is defined twice");
      instruments_[number_] = InstrumentSheet{};
      section_ = Section::Instrument;
    } else if (key == "pattern") {
      if (t.size() != 4 || t[2] != "rows") Fail("write a pattern as: pattern NUMBER rows COUNT");
      number_ = static_cast<int>(ParseInteger(t[1], 0, kMaxPatterns - 1, "pattern number"));
      if (patterns_.count(number_)) Fail("pattern " + std::to_string(number_) + " is defined twice");
      PatternSheet& p = patterns_[number_];
      p.rows = static_cast<uint32_t>(ParseInteger(t[3], 1, 256, "row count"));
      // The rows are sized now so that RowLine can write any row from 0 to rows-1 directly.
      p.pattern.rows.resize(p.rows);
      section_ = Section::Pattern;
    } else {
      switch (section_) {
        case Section::None:
          // Fail does not return, so this case never falls into the next.
          Fail("'" + std::string(key) + "' outside a section (song, sample, instrument, pattern)");
        case Section::Song:
          SongLine(t);
          break;
        case Section::Sample:
          SampleLine(t, samples_[number_]);
          break;
        case Section::Instrument:
          InstrumentLine(t, instruments_[number_]);
          break;
        case Section::Pattern:
          // Pattern rows get the uncut line, because RowLine splits cells at '|' rather than at
          // spaces.
          RowLine(line, patterns_[number_]);
          break;
      }
    }
  }

  // Checks the whole sheet and fills the description.
  void Finish(ModuleDescription& d) {
    d = desc_;
    if (d.orders.empty()) Fail("the song has no orders");
    // restart indexes the order list, so with three orders it must be 0, 1 or 2.
    if (d.restartPosition >= d.orders.size()) Fail("restart position beyond the order list");
    for (uint8_t o : d.orders)
      if (!patterns_.count(o)) Fail("order list names pattern " + std::to_string(o) + ", which is not defined");
    // std::map visits keys in ascending order, so comparing each key with the count so far finds
    // gaps: patterns 0, 1, 3 fail at 3, where 2 was expected.
    for (const auto& [n, p] : patterns_) {
      if (n != static_cast<int>(d.patterns.size()))
        Fail("patterns must be numbered 0, 1, 2, ... without gaps");
      d.patterns.push_back(p.pattern);
    }
    for (const auto& [n, inst] : instruments_) {
      // Instruments count from 1, so instrument n must be the n-th one pushed.
      if (n != static_cast<int>(d.instruments.size()) + 1)
        Fail("instruments must be numbered 1, 2, 3, ... without gaps");
      const auto s = samples_.find(inst.sample);
      if (s == samples_.end())
        Fail("instrument " + std::to_string(n) + " needs a defined sample (plays sample NUMBER)");
      const SampleRecipe& r = s->second;
      if (r.length == 0) Fail("sample " + std::to_string(inst.sample) + " has no length");
      // This is checked again here because SampleLine's loop check waits for a length, and a
      // sample with no length line keeps length 0.
      if (r.loops && r.loopStart >= r.length)
        Fail("sample " + std::to_string(inst.sample) + ": the loop must start before the length");
      BuilderInstrument bi;
      bi.fadeoutStep = inst.fadeout;
      BuilderSample bs;
      bs.loopStart = r.loops ? r.loopStart : 0;
      bs.endPoint = r.length;
      bs.typeFlags = static_cast<uint8_t>((r.wide ? kSample16Bit : 0) | (r.loops ? kSampleForwardLoop : 0));
      bs.defaultVolume = inst.volume;
      bs.defaultPanning = inst.panning;
      bs.pitch = inst.pitch;
      bs.reserved = inst.reserved;
      bs.sampleNumber = static_cast<uint16_t>(inst.sample);
      // The synthesised points carry a guard point and padding beyond endPoint.
      bs.points = SynthesiseSample(r);
      bi.samples.push_back(std::move(bs));
      d.instruments.push_back(std::move(bi));
    }
    // RowLine accepts any instrument up to kMaxInstruments. Only now, with the defined instruments
    // known, can a cell that names a missing one be rejected.
    for (const auto& [n, p] : patterns_)
      for (const auto& row : p.pattern.rows)
        for (const BuilderEvent& e : row)
          if (e.instrument > d.instruments.size())
            Fail("pattern " + std::to_string(n) + " names instrument " + std::to_string(e.instrument) +
                 ", which is not defined");
  }

 private:
  // n counts the keyword too, so Expect(t, 2) means one value and the message reads "takes 1
  // value".
  static void Expect(const std::vector<std::string_view>& t, size_t n) {
    if (t.size() != n)
      Fail("'" + std::string(t[0]) + "' takes " + std::to_string(n - 1) + " value" + (n == 2 ? "" : "s"));
  }

  void SongLine(const std::vector<std::string_view>& t) {
    const std::string_view k = t[0];
    if (k == "orders") {
      // A later orders line replaces the earlier list instead of adding to it. The length limit is
      // checked only after every value is parsed.
      desc_.orders.clear();
      for (size_t i = 1; i < t.size(); ++i)
        desc_.orders.push_back(static_cast<uint8_t>(ParseInteger(t[i], 0, kMaxPatterns - 1, "order")));
      if (desc_.orders.size() > kMaxOrders) Fail("more than 256 orders");
      return;
    }
    if (k == "panning") {
      // One value sets every channel's panning. Otherwise exactly one value per channel is
      // required, kMaxChannels of them.
      if (t.size() == 2) {
        desc_.channelPanning.fill(static_cast<uint8_t>(ParseInteger(t[1], 0, 255, "panning")));
        return;
      }
      if (t.size() != kMaxChannels + 1) Fail("panning takes one value for all channels, or 32 values");
      for (size_t i = 1; i < t.size(); ++i)
        desc_.channelPanning[i - 1] = static_cast<uint8_t>(ParseInteger(t[i], 0, 255, "panning"));
      return;
    }
    if (k == "periods") {
      Expect(t, 3);
      desc_.minPeriod = static_cast<int32_t>(ParseInteger(t[1], -32768, 32767, "period"));
      desc_.maxPeriod = static_cast<int32_t>(ParseInteger(t[2], -32768, 32767, "period"));
      if (desc_.minPeriod > desc_.maxPeriod) Fail("the lowest period is above the highest");
      return;
    }
    Expect(t, 2);
    // channels must come before the patterns, since RowLine checks each row's cells against the
    // count current at that line.
    if (k == "channels") {
      desc_.channelCount = static_cast<uint32_t>(ParseInteger(t[1], 1, kMaxChannels, "channel count"));
    } else if (k == "speed") {
      desc_.initialSpeed = static_cast<uint8_t>(ParseInteger(t[1], 1, 255, "speed"));
    } else if (k == "tempo") {
      desc_.initialTempo = static_cast<uint8_t>(ParseInteger(t[1], 1, 255, "tempo"));
    } else if (k == "flags") {
      desc_.flags = static_cast<uint16_t>(ParseInteger(t[1], 0, 0xFFFF, "flags"));
    } else if (k == "restart") {
      desc_.restartPosition = static_cast<uint32_t>(ParseInteger(t[1], 0, kMaxOrders - 1, "restart position"));
    } else {
      Fail("unknown song setting '" + std::string(k) + "'");
    }
  }

  static void SampleLine(const std::vector<std::string_view>& t, SampleRecipe& r) {
    const std::string_view k = t[0];
    if (k == "harmonics" || k == "lines" || k == "sine" || k == "noise") {
      r.layers.push_back(Layer(t));
      return;
    }
    Expect(t, 2);
    if (k == "bits") {
      // The range admits 8 to 16, and the values between are then refused.
      const auto bits = ParseInteger(t[1], 8, 16, "bits");
      if (bits != 8 && bits != 16) Fail("bits is 8 or 16");
      r.wide = bits == 16;
    } else if (k == "length") {
      r.length = static_cast<uint32_t>(ParseInteger(t[1], 1, 1 << 20, "length"));
    } else if (k == "loop") {
      r.loops = true;
      r.loopStart = static_cast<uint32_t>(ParseInteger(t[1], 0, 1 << 20, "loop start"));
    } else if (k == "pad") {
      r.pad = static_cast<uint32_t>(ParseInteger(t[1], 0, 1 << 16, "pad"));
    } else if (k == "rate") {
      r.rate = ParseNumber(t[1], "rate");
      if (r.rate <= 0) Fail("rate must be above 0");
    } else if (k == "peak") {
      r.peak = ParseNumber(t[1], "peak");
    } else {
      Fail("unknown sample setting '" + std::string(k) + "'");
    }
    // This runs after every sample setting, but only once a length is known. "loop 100" followed
    // by "length 64" fails at the length line.
    if (r.loops && r.loopStart >= r.length && r.length > 0) Fail("the loop must start before the length");
  }

  // harmonics A1 A2 ... | lines P V P V ... | sine HZ | noise SEED, then options.
  static SynthLayer Layer(const std::vector<std::string_view>& t) {
    SynthLayer l;
    size_t i = 1;
    auto isOption = [](std::string_view w) {
      return w == "level" || w == "attack" || w == "decay" || w == "from" || w == "to" || w == "glide" ||
             w == "bright" || w == "dark";
    };
    // Values run until the first option word, so "harmonics 1 0.5 level 0.8" has the values 1 and
    // 0.5.
    if (t[0] == "harmonics" || t[0] == "lines") {
      l.kind = t[0] == "harmonics" ? LayerKind::Harmonics : LayerKind::Lines;
      while (i < t.size() && !isOption(t[i])) l.values.push_back(ParseNumber(t[i++], "value"));
      if (l.values.empty()) Fail(std::string(t[0]) + " needs values");
      if (l.kind == LayerKind::Lines) {
        if (l.values.size() < 4 || l.values.size() % 2) Fail("lines takes point, value pairs (two or more)");
        for (size_t k = 2; k < l.values.size(); k += 2)
          if (l.values[k] <= l.values[k - 2]) Fail("lines: the points must rise");
      }
    } else if (t[0] == "sine") {
      l.kind = LayerKind::Sine;
      if (t.size() < 2) Fail("sine needs a frequency");
      // Both frequencies start equal. A later glide replaces only freqEnd with its target, which
      // leaves freqStart as the starting pitch.
      l.freqStart = l.freqEnd = ParseNumber(t[i++], "frequency");
    } else {
      l.kind = LayerKind::Noise;
      if (t.size() < 2) Fail("noise needs a seed");
      l.seed = static_cast<uint32_t>(ParseInteger(t[i++], 1, 0xFFFFFFFFll, "seed"));
    }
    // Options may follow any layer kind. bright and dark take no value, glide takes two, and every
    // other option takes one.
    while (i < t.size()) {
      const std::string_view o = t[i++];
      if (o == "bright" || o == "dark") {
        l.tone = o == "bright" ? 1 : -1;
        continue;
      }
      if (o == "glide") {
        if (i + 2 > t.size()) Fail("glide takes a frequency and a time");
        l.freqEnd = ParseNumber(t[i++], "frequency");
        l.glideMs = ParseNumber(t[i++], "glide time");
        continue;
      }
      if (i >= t.size()) Fail("'" + std::string(o) + "' needs a value");
      const std::string_view v = t[i++];
      if (o == "level") {
        l.level = ParseNumber(v, "level");
      } else if (o == "attack") {
        l.attackMs = ParseNumber(v, "attack");
      } else if (o == "decay") {
        l.decayMs = ParseNumber(v, "decay");
      } else if (o == "from") {
        l.from = static_cast<uint32_t>(ParseInteger(v, 0, 1 << 20, "point"));
      } else if (o == "to") {
        l.to = static_cast<uint32_t>(ParseInteger(v, 0, 1 << 20, "point"));
      } else {
        Fail("unknown layer option '" + std::string(o) + "'");
      }
    }
    return l;
  }

  static void InstrumentLine(const std::vector<std::string_view>& t, InstrumentSheet& inst) {
    const std::string_view k = t[0];
    if (k == "plays") {
      if (t.size() != 3 || t[1] != "sample") Fail("write the instrument's sample as: plays sample NUMBER");
      inst.sample = static_cast<int>(ParseInteger(t[2], 0, kMaxSamples - 1, "sample number"));
      return;
    }
    Expect(t, 2);
    if (k == "volume") {
      inst.volume = static_cast<uint8_t>(ParseInteger(t[1], 0, 64, "volume"));
    } else if (k == "panning") {
      inst.panning = static_cast<uint8_t>(ParseInteger(t[1], 0, 255, "panning"));
    } else if (k == "pitch") {
      inst.pitch = static_cast<int16_t>(ParseInteger(t[1], -32768, 32767, "pitch"));
    } else if (k == "fadeout") {
      inst.fadeout = static_cast<uint16_t>(ParseInteger(t[1], 0, 65535, "fadeout"));
    } else if (k == "reserved") {
      inst.reserved = static_cast<uint8_t>(ParseInteger(t[1], 0, 255, "reserved byte"));
    } else {
      Fail("unknown instrument setting '" + std::string(k) + "'");
    }
  }

  // "ROW  cell | cell | ..." with the row number in decimal; rows ascend and
  // rows left out are empty.
  void RowLine(std::string_view line, PatternSheet& p) {
    // RowLine strips the comment itself because it receives the raw line. The line holds at least
    // one word, since Line returned early otherwise.
    line = StripComment(line);
    size_t start = line.find_first_not_of(" \t");
    size_t end = start;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
    if (end == start) Fail("a pattern line starts with its row number");
    // The row number is the leading run of decimal digits and must lie within the pattern's
    // declared rows.
    const auto row = ParseInteger(line.substr(start, end - start), 0, p.rows - 1, "row");
    if (row <= p.lastRow) Fail("row " + std::to_string(row) + " comes after row " + std::to_string(p.lastRow));
    p.lastRow = static_cast<int>(row);
    std::string_view rest = line.substr(end);
    uint32_t channel = 0;
    auto& events = p.pattern.rows[static_cast<size_t>(row)];
    // Cells are taken between bars, the first at channel 0. An empty cell after the last bar is
    // allowed, but any written cell past channelCount fails.
    while (true) {
      const size_t bar = rest.find('|');
      const std::string_view cell = rest.substr(0, bar);
      if (channel >= desc_.channelCount) {
        if (!Tokens(cell).empty()) Fail("more cells than the song's " + std::to_string(desc_.channelCount) + " channels");
      } else if (auto e = ParseCell(cell, static_cast<uint8_t>(channel), kMaxInstruments)) {
        events.push_back(*e);
      }
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
      ++channel;
    }
  }

  // section_ and number_ together name the definition that non-header lines fill.
  Section section_ = Section::None;
  int number_ = 0;
  ModuleDescription desc_;
  std::map<int, SampleRecipe> samples_;
  std::map<int, InstrumentSheet> instruments_;
  std::map<int, PatternSheet> patterns_;
};

}  // namespace

bool CompileSongSheet(std::string_view text, const std::string& name, ModuleDescription& out,
                      std::string& error) {
  SheetReader reader;
  int lineNumber = 0;
  try {
    size_t pos = 0;
    // The <= lets empty text still read one empty line, and lets text ending in a newline read a
    // final empty line. Both are skipped as blank.
    while (pos <= text.size()) {
      const size_t eol = text.find('\n', pos);
      std::string_view line = text.substr(pos, eol == std::string_view::npos ? text.npos : eol - pos);
      // Removing a carriage return makes CRLF files read the same as LF files.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      ++lineNumber;
      reader.Line(line);
      if (eol == std::string_view::npos) break;
      pos = eol + 1;
    }
    // Zeroed so that errors from Finish read "NAME: problem" without a line number.
    lineNumber = 0;
    reader.Finish(out);
  } catch (const SheetError& e) {
    // Line errors read as NAME:LINE: message, such as "dir/song.txt:12: row 3 comes after row 5".
    error = name + (lineNumber ? ":" + std::to_string(lineNumber) : std::string()) + ": " + e.message;
    return false;
  }
  return true;
}

bool BuildSongImage(const std::string& directory, std::vector<uint8_t>& image, std::string& error) {
  const std::string path = directory + "/" + kSongFileName;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open file";
    return false;
  }
  // The whole file is read in binary mode, so CR characters reach the compiler unchanged and are
  // stripped there.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ModuleDescription d;
  if (!CompileSongSheet(text, path, d, error)) return false;
  try {
    image = BuildModuleImage(d);
  } catch (const std::invalid_argument& e) {
    error = path + ": " + e.what();
    return false;
  }
  return true;
}

}  // namespace tune::song
