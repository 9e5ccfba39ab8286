// Damaged and crafted files through `tune info`, `render`, `convert` and
// `unpack`, run as the built program. Three valid files (packed data, a
// module image, an XM file) are cut short at many lengths, and each field of
// their headers and records is set in turn to 0, to all ones, to one more
// than it held and, for 32-bit fields, to its top bit alone.
//
// Whatever a command makes of such a file, it neither crashes nor hangs. When
// it refuses the file it writes one line on standard error that names the
// file and the problem, exits with 1 and leaves no output file (not even a
// partial or temporary one); when it accepts, its output is there. Under
// AddressSanitizer a read past the end of the input ends the program with a
// report, which fails the one-line check; there, where a run costs far
// more, the commands that take a kind of file share its table out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "module/builder.h"
#include "module/image.h"
#include "tests/support/song_text.h"
#include "tests/convert/xm_writer.h"
#include "unpack/pack.h"
#include "unpack/unpack.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TUNE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TUNE_SANITIZED 1
#endif
#endif

namespace tune {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

#ifdef TUNE_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// ---- the three valid files ----------------------------------------------------

// A field of a file: where it lies and how many bytes it has (1, 2 or 4,
// little-endian).
struct Field {
  std::string name;
  size_t offset;
  int width;
};

struct ValidFile {
  std::string name;  // the input's file name
  Bytes bytes;
  size_t cutEveryByteBelow;  // every cut below this length is tried
  // Where the parts of the file (header, records, data) start: cuts are
  // tried there and a byte either side.
  std::vector<size_t> boundaries;
  std::vector<Field> fields;
};

// Two patterns on two channels at speed 1, so that a short render reads
// every row of both; one 8-bit sample with a forward loop under a volume
// envelope with sustain and loop, auto-vibrato and fadeout; one 16-bit
// ping-pong sample under a panning envelope.
ModuleDescription ImageSong() {
  ModuleDescription d;
  d.orders = {0, 1, 0};
  d.restartPosition = 1;
  d.channelCount = 2;
  d.initialSpeed = 1;
  d.patterns.push_back(test::ParsePattern({"C-4 01 v30 | E-5 02", "D-4 .. | ... ... 481", "=== | G-4 02", ""}));
  d.patterns.push_back(test::ParsePattern({"G-3 02 | C-5 01 ... A02", "... | ===", "C-4 01 | ...", ""}));
  BuilderInstrument lead = test::SingleSampleInstrument(test::RampSample(60, kSampleForwardLoop, 10));
  lead.volumeEnvelope.lastPoint = 2;
  lead.volumeEnvelope.sustainPoint = 1;
  lead.volumeEnvelope.loopStartPoint = 0;
  lead.volumeEnvelope.loopEndPoint = 1;
  lead.volumeEnvelope.points[0] = {2, 64};
  lead.volumeEnvelope.points[1] = {2, 20};
  lead.volumeEnvelope.points[2] = {0, 0};
  lead.fadeoutStep = 512;
  lead.vibratoDepth = 4;
  lead.vibratoRate = 8;
  lead.vibratoSweep = 2;
  d.instruments.push_back(lead);
  BuilderInstrument bass =
      test::SingleSampleInstrument(test::RampSample(50, kSample16Bit | kSamplePingPong, 20));
  bass.panningEnvelope.lastPoint = 1;
  bass.panningEnvelope.points[0] = {3, 0};
  bass.panningEnvelope.points[1] = {0, 64};
  d.instruments.push_back(bass);
  return d;
}

ValidFile ModuleImageFile() {
  ValidFile f{"song.tkz", BuildModuleImage(ImageSong()), 8, {}, {}};
  ModuleHeader h;
  ReadModuleHeader(f.bytes.data(), h);
  f.boundaries = {kHeaderSize,
                  h.instrumentTable[0],
                  h.instrumentTable[0] + instrument_offset::samples,
                  h.instrumentTable[1],
                  h.instrumentTable[1] + instrument_offset::samples,
                  h.patternTable[0],
                  h.patternTable[1],
                  h.sampleDataOffset,
                  h.sampleDataOffset + h.data8Points};
  namespace ho = header_offset;
  f.fields = {
      {"magic", ho::magic, 4},
      {"songLength", ho::songLength, 4},
      {"restartPosition", ho::restartPosition, 4},
      {"channelCount", ho::channelCount, 4},
      {"patternCount", ho::patternCount, 4},
      {"instrumentCount", ho::instrumentCount, 4},
      {"initialSpeed", ho::initialSpeed, 1},
      {"initialTempo", ho::initialTempo, 1},
      {"flags", ho::flags, 2},
      {"sampleDataOffset", ho::sampleDataOffset, 4},
      {"data8Points", ho::data8Points, 4},
      {"data16Points", ho::data16Points, 4},
      {"minPeriod", ho::minPeriod, 4},
      {"maxPeriod", ho::maxPeriod, 4},
      {"orderTable[0]", ho::orderTable, 1},
      {"instrumentTable[0]", ho::instrumentTable, 4},
      {"patternTable[0]", ho::patternTable, 4},
      {"sampleTable[0]", ho::sampleTable, 4},
      {"sampleTable[1]", ho::sampleTable + 4, 4},
  };
  namespace io = instrument_offset;
  namespace so = sample_offset;
  {
    const size_t inst = h.instrumentTable[0];
    const std::string i = "instrument 1 ";
    const size_t vol = inst + io::volumeEnvelope;
    const size_t pan = inst + io::panningEnvelope;
    const std::vector<Field> fields = {
        {i + "sampleCount", inst + io::sampleCount, 4},
        {i + "noteSampleMap[48]", inst + io::noteSampleMap + 48, 1},
        {i + "vibratoType", inst + io::vibratoType, 1},
        {i + "vibratoDepth", inst + io::vibratoDepth, 1},
        {i + "volume envelope lastPoint", vol, 1},
        {i + "volume envelope sustainPoint", vol + 1, 1},
        {i + "volume envelope loopStartPoint", vol + 2, 1},
        {i + "volume envelope loopEndPoint", vol + 3, 1},
        {i + "volume envelope point 0 ticks", vol + 4, 2},
        {i + "volume envelope point 1 value", vol + 10, 2},
        {i + "panning envelope lastPoint", pan, 1},
    };
    f.fields.insert(f.fields.end(), fields.begin(), fields.end());
    const size_t rec = inst + io::samples;
    const std::string s = i + "sample 0 ";
    const std::vector<Field> sample = {
        {s + "loopStart", rec + so::loopStart, 4},       {s + "endPoint", rec + so::endPoint, 4},
        {s + "typeFlags", rec + so::typeFlags, 1},       {s + "defaultVolume", rec + so::defaultVolume, 1},
        {s + "pitch", rec + so::pitch, 2},               {s + "sampleNumber", rec + so::sampleNumber, 2},
    };
    f.fields.insert(f.fields.end(), sample.begin(), sample.end());
  }
  // Instrument 2 is laid out like instrument 1; its sample is the 16-bit one.
  const size_t inst2 = h.instrumentTable[1];
  const size_t rec2 = inst2 + io::samples;
  const std::vector<Field> second = {
      {"instrument 2 sampleCount", inst2 + io::sampleCount, 4},
      {"instrument 2 sample 0 loopStart", rec2 + so::loopStart, 4},
      {"instrument 2 sample 0 endPoint", rec2 + so::endPoint, 4},
      {"instrument 2 sample 0 typeFlags", rec2 + so::typeFlags, 1},
      {"instrument 2 sample 0 sampleNumber", rec2 + so::sampleNumber, 2},
      {"pattern 0 rowCount", h.patternTable[0], 4},
      {"pattern 0 first event mask", h.patternTable[0] + 4, 1},
      {"pattern 0 first event note", h.patternTable[0] + 5, 1},
      {"pattern 0 first event instrument", h.patternTable[0] + 6, 1},
      {"pattern 1 rowCount", h.patternTable[1], 4},
  };
  f.fields.insert(f.fields.end(), second.begin(), second.end());
  return f;
}

ValidFile PackedFile() {
  const Bytes image = BuildModuleImage(ImageSong());
  ValidFile f{"song.qv", PackData(image.data(), image.size()), kPackedHeaderSize + 1, {}, {}};
  f.fields = {
      {"magic Q", 0, 1},
      {"magic V", 1, 1},
      {"unpacked size", 2, 4},
      {"checksum", 6, 4},
  };
  // The stream has no fields of its own; a spread of its bytes stands in.
  const size_t size = f.bytes.size();
  for (size_t k = 0; k < 4; ++k) {
    const size_t at = kPackedHeaderSize + (size - kPackedHeaderSize - 1) * k / 3;
    f.fields.push_back({"stream byte " + std::to_string(at), at, 1});
  }
  return f;
}

test::XmTestSong TrackerSong() {
  using test::XmTestCell;
  test::XmTestSong song = test::OnePatternSong(
      {{XmTestCell{49, 1, 0x30, 0, 0}, XmTestCell{61, 2, 0, 0xA, 0x02}},
       {XmTestCell{}, XmTestCell{0, 0, 0, 4, 0x81}},
       {XmTestCell{97, 0, 0, 0, 0}, XmTestCell{55, 2, 0, 0, 0}},
       {}},
      4, 2);
  song.speed = 1;
  test::XmTestInstrument lead = test::OneSampleInstrument(test::SineSample(32));
  lead.volume.points = {{0, 64}, {4, 32}, {8, 0}};
  lead.volume.sustain = 1;
  lead.volume.loopStart = 0;
  lead.volume.loopEnd = 1;
  lead.volume.type = 1 | 2 | 4;
  lead.vibratoDepth = 4;
  lead.vibratoRate = 8;
  lead.fadeout = 512;
  song.instruments.push_back(lead);
  test::XmTestSample wide;
  wide.wide = true;
  for (int k = 0; k < 40; ++k) wide.points.push_back(static_cast<int16_t>((k - 20) * 1000));
  wide.loopKind = 2;
  wide.loopStart = 8;
  wide.loopLength = 24;
  test::XmTestInstrument bass = test::OneSampleInstrument(wide);
  bass.panning.points = {{0, 0}, {6, 64}};
  bass.panning.type = 1;
  song.instruments.push_back(bass);
  return song;
}

ValidFile XmFile() {
  const test::XmTestSong song = TrackerSong();
  ValidFile f{"song.xm", test::WriteXm(song), 20, {60, 64, 80}, {}};
  f.fields = {
      {"id text[0]", 0, 1},   {"version", 58, 2},          {"header size", 60, 4},
      {"song length", 64, 2}, {"channels", 68, 2},         {"patterns", 70, 2},
      {"instruments", 72, 2}, {"speed", 76, 2},            {"bpm", 78, 2},
      {"order table[0]", 80, 1},
  };
  const size_t pattern = 60 + song.headerSize;
  f.boundaries.push_back(pattern);
  f.boundaries.push_back(pattern + 9);
  f.fields.push_back({"pattern 0 header length", pattern, 4});
  f.fields.push_back({"pattern 0 rows", pattern + 5, 2});
  f.fields.push_back({"pattern 0 data size", pattern + 7, 2});
  f.fields.push_back({"pattern 0 first byte", pattern + 9, 1});
  size_t inst = pattern + test::xm_writer_detail::PatternBytes(song.patterns[0], song.channels, false).size();
  {
    const std::string i = "instrument 1 ";
    const std::vector<Field> fields = {
        {i + "header size", inst, 4},
        {i + "sample count", inst + 27, 2},
        {i + "sample header size", inst + 29, 4},
        {i + "map[48]", inst + 33 + 48, 1},
        {i + "volume point 0 ticks", inst + 129, 2},
        {i + "volume point 1 value", inst + 135, 2},
        {i + "volume points", inst + 225, 1},
        {i + "panning points", inst + 226, 1},
        {i + "volume sustain", inst + 227, 1},
        {i + "volume loop start", inst + 228, 1},
        {i + "volume loop end", inst + 229, 1},
        {i + "volume type", inst + 233, 1},
        {i + "panning type", inst + 234, 1},
        {i + "vibrato type", inst + 235, 1},
        {i + "vibrato depth", inst + 237, 1},
    };
    f.fields.insert(f.fields.end(), fields.begin(), fields.end());
    const size_t s = inst + song.instruments[0].headerSize;
    const std::string sample = i + "sample 0 ";
    const std::vector<Field> sampleFields = {
        {sample + "length", s, 4},
        {sample + "loop start", s + 4, 4},
        {sample + "loop length", s + 8, 4},
        {sample + "volume", s + 12, 1},
        {sample + "type", s + 14, 1},
        {sample + "relative note", s + 16, 1},
        {sample + "reserved", s + 17, 1},  // 0xAD marks 4-bit ADPCM data
    };
    f.fields.insert(f.fields.end(), sampleFields.begin(), sampleFields.end());
    const size_t data = s + song.instruments[0].sampleHeaderSize;
    f.boundaries.insert(f.boundaries.end(), {inst, inst + 29, s, data});
    inst = data + test::xm_writer_detail::SampleData(song.instruments[0].samples[0]).size();
  }
  // Instrument 2 is laid out like instrument 1; its sample is the 16-bit one.
  const size_t s2 = inst + song.instruments[1].headerSize;
  f.boundaries.insert(f.boundaries.end(), {inst, s2, s2 + song.instruments[1].sampleHeaderSize});
  const std::vector<Field> second = {
      {"instrument 2 header size", inst, 4},
      {"instrument 2 sample count", inst + 27, 2},
      {"instrument 2 sample header size", inst + 29, 4},
      {"instrument 2 sample 0 length", s2, 4},
      {"instrument 2 sample 0 loop start", s2 + 4, 4},
      {"instrument 2 sample 0 loop length", s2 + 8, 4},
      {"instrument 2 sample 0 type", s2 + 14, 1},
  };
  f.fields.insert(f.fields.end(), second.begin(), second.end());
  return f;
}

// ---- the hostile files made from them ----------------------------------------------

struct HostileFile {
  std::string what;
  Bytes bytes;
  bool cut;            // shorter than the valid file
  size_t firstChange;  // the first byte that differs from the valid file
};

uint32_t GetField(const Bytes& b, const Field& f) {
  uint32_t v = 0;
  for (int k = 0; k < f.width; ++k) v |= static_cast<uint32_t>(b[f.offset + k]) << (8 * k);
  return v;
}

void SetField(Bytes& b, const Field& f, uint32_t v) {
  for (int k = 0; k < f.width; ++k) b[f.offset + k] = static_cast<uint8_t>(v >> (8 * k));
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

std::vector<HostileFile> MakeHostileFiles(const ValidFile& valid) {
  std::vector<HostileFile> files;
  const size_t size = valid.bytes.size();
  files.push_back({"the valid file", valid.bytes, false, size});

  // Cuts: every length below cutEveryByteBelow, at every boundary and a
  // byte past it, a spread through the whole file, and one byte short.
  std::set<size_t> cuts;
  for (size_t n = 0; n < valid.cutEveryByteBelow; ++n) cuts.insert(n);
  for (size_t b : valid.boundaries) cuts.insert({b, b + 1});
  for (size_t k = 0; k < 12; ++k) cuts.insert(size * k / 12);
  cuts.insert(size - 1);
  for (size_t n : cuts) {
    if (n >= size) continue;
    files.push_back({"cut to " + std::to_string(n) + " bytes", Bytes(valid.bytes.begin(), valid.bytes.begin() + n),
                     true, n});
  }

  for (const Field& f : valid.fields) {
    // 0, all ones, one more than it held, and for the 32-bit fields (the
    // offsets and sizes) the top bit alone, which turns negative when read
    // as signed and overflows when added to.
    const uint32_t ones = f.width == 4 ? 0xFFFFFFFFu : (1u << (8 * f.width)) - 1;
    const uint32_t held = GetField(valid.bytes, f);
    std::set<uint32_t> values = {0, ones, (held + 1) & ones};
    if (f.width == 4) values.insert(0x80000000u);
    values.erase(held);
    for (uint32_t v : values) {
      Bytes b = valid.bytes;
      SetField(b, f, v);
      files.push_back({f.name + " = " + Hex(v), std::move(b), false, f.offset});
    }
  }
  return files;
}

// ---- running tune ---------------------------------------------------------------

struct ToolRun {
  bool finished = false;  // false: killed after the time limit (or by anyone)
  int status = 0;         // from waitpid
  std::string out;
  std::string err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the built `tune` with `args`, standard input empty and the output
// streams captured in `dir`.
ToolRun RunTune(const std::vector<std::string>& args, const fs::path& dir) {
  const std::string outPath = (dir / "stdout").string();
  const std::string errPath = (dir / "stderr").string();
  std::vector<std::string> words = {TUNE_TOOL_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ToolRun run;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return run;
  }
  // A minute is generous even for the sanitizer builds, where a run takes
  // a fraction of a second. The process's descriptor becomes readable when
  // it ends (without one, on an old kernel, the wait has no limit).
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd ended{pidfd, POLLIN, 0};
    if (poll(&ended, 1, 60000) == 0) kill(pid, SIGKILL);
    close(pidfd);
  }
  run.finished = waitpid(pid, &run.status, 0) == pid && !(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL);
  run.out = Slurp(outPath);
  run.err = Slurp(errPath);
  return run;
}

enum class Kind { Packed, Image, Xm };
enum class Command { Info, Render, Convert, Unpack };

const char* CommandName(Command c) {
  switch (c) {
    case Command::Info:
      return "info";
    case Command::Render:
      return "render";
    case Command::Convert:
      return "convert";
    case Command::Unpack:
      return "unpack";
  }
  return "";
}

// Whether `command` takes files of this kind at all: unpack takes only
// packed data, info, render and convert all three.
bool Takes(Command command, Kind kind) {
  switch (command) {
    case Command::Info:
    case Command::Render:
    case Command::Convert:
      return true;
    case Command::Unpack:
      return kind == Kind::Packed;
  }
  return false;
}

// The arguments of one run, and the file it writes when it accepts (none
// for info, which prints) with its size when that is known.
struct Invocation {
  std::vector<std::string> args;
  std::string output;
  uintmax_t outputSize = 0;
};

constexpr uint32_t kRenderFrames = 12000;

Invocation Invoke(Command command, const std::string& input, const fs::path& outDir) {
  switch (command) {
    case Command::Info:
      return {{"info", input}, "", 0};
    case Command::Render: {
      const std::string out = (outDir / "song.wav").string();
      // A quarter of a second: every row of both patterns at speed 1.
      return {{"render", input, "-o", out, "--frames", std::to_string(kRenderFrames)}, out, 44 + 4 * kRenderFrames};
    }
    case Command::Convert: {
      const std::string out = (outDir / "song.tkz").string();
      return {{"convert", input, "-o", out}, out, 0};
    }
    case Command::Unpack: {
      const std::string out = (outDir / "song.bin").string();
      return {{"unpack", input, out}, out, 0};
    }
  }
  return {};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

struct Param {
  Kind kind;
  Command command;
};

std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
  const char* kinds[] = {"PackedFile", "ModuleImage", "XmFile"};
  std::string command = CommandName(info.param.command);
  command[0] = static_cast<char>(command[0] - 'a' + 'A');
  return std::string(kinds[static_cast<int>(info.param.kind)]) + "_" + command;
}

class HostileFiles : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("hostile_" + std::to_string(::getpid()) + "_" +
                                             ParamName({GetParam(), 0}));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "in");
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_P(HostileFiles, RefusedInOneLineWithNoOutputOrAcceptedWhole) {
  const Kind kind = GetParam().kind;
  const Command command = GetParam().command;
  const ValidFile valid = kind == Kind::Packed ? PackedFile() : kind == Kind::Image ? ModuleImageFile() : XmFile();
  const std::string input = (dir_ / "in" / valid.name).string();
  const fs::path outDir = dir_ / "out";
  const Invocation invocation = Invoke(command, input, outDir);
  const bool takes = Takes(command, kind);
  // Under the sanitizers a run costs a fifth of a second, nearly all of it
  // starting the program; there the commands that take the file share the
  // table out between them, so that each file is still read once.
  size_t share = 0, sharers = 0;
  for (Command c : {Command::Info, Command::Render, Command::Convert, Command::Unpack}) {
    if (!Takes(c, kind)) continue;
    if (c == command) share = sharers;
    ++sharers;
  }
  if (!kSanitized) sharers = 1;

  int runs = 0;
  const std::vector<HostileFile> files = MakeHostileFiles(valid);
  for (size_t index = 0; index < files.size(); ++index) {
    const HostileFile& file = files[index];
    // A command that does not take this kind of file goes by its first
    // bytes alone: the rest of the table would tell nothing new.
    if (!takes && file.firstChange >= valid.cutEveryByteBelow) continue;
    if (takes && index != 0 && index % sharers != share % sharers) continue;
    SCOPED_TRACE(std::string("tune ") + CommandName(command) + " on " + valid.name + ", " + file.what);
    {
      std::ofstream(input, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    }
    const ToolRun run = RunTune(invocation.args, dir_);
    ++runs;
    EXPECT_TRUE(run.finished) << "still running after a minute";
    EXPECT_FALSE(WIFSIGNALED(run.status)) << "killed by signal " << WTERMSIG(run.status) << "\n" << run.err;
    const int code = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
    // Every line on standard error names the file: a refusal, a warning, or
    // nothing (a sanitizer's report does not).
    for (const std::string& line : Lines(run.err)) EXPECT_EQ(line.rfind(input + ": ", 0), 0u) << run.err;

    if (code == 1) {
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line:\n" << run.err;
      EXPECT_GT(run.err.size(), input.size() + 4) << "no reason given: " << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(FilesIn(outDir), std::vector<std::string>{}) << "output left behind";
    } else {
      EXPECT_EQ(code, 0) << run.err;
      if (invocation.output.empty()) {
        EXPECT_NE(run.out, "");
      } else {
        EXPECT_EQ(FilesIn(outDir), std::vector<std::string>{fs::path(invocation.output).filename().string()});
        const uintmax_t size = fs::exists(invocation.output) ? fs::file_size(invocation.output) : 0;
        EXPECT_GT(size, 0u);
        if (invocation.outputSize != 0) {
          EXPECT_EQ(size, invocation.outputSize);
        }
      }
    }
    if (file.bytes == valid.bytes) {
      EXPECT_EQ(code, takes ? 0 : 1) << run.err;
    } else if (file.cut && kind != Kind::Xm) {
      // Packed data and module images have no slack at their end.
      EXPECT_EQ(code, 1);
    }
    for (const std::string& name : FilesIn(outDir)) fs::remove(outDir / name);
  }
  RecordProperty("runs", runs);
}

std::vector<Param> AllParams() {
  std::vector<Param> params;
  for (Kind kind : {Kind::Packed, Kind::Image, Kind::Xm})
    for (Command command : {Command::Info, Command::Render, Command::Convert, Command::Unpack})
      params.push_back({kind, command});
  return params;
}

INSTANTIATE_TEST_SUITE_P(Tune, HostileFiles, ::testing::ValuesIn(AllParams()), ParamName);

}  // namespace
}  // namespace tune
