// `tune info` driven as a program: what it prints for valid files and how it
// refuses bad ones.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "module/builder.h"
#include "tests/support/song_text.h"
#include "tests/convert/xm_writer.h"
#include "unpack/pack.h"

namespace tune {
namespace {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Per test and process, so that tests running side by side never share a file.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "info_cli_" + std::to_string(::getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

// If the file cannot be opened, the stream iterator equals the end iterator at once and the result
// is an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE in a void helper returns only from WriteFile, not from the calling test, so a
  // failed write is reported but the test goes on.
  ASSERT_TRUE(out.good()) << path;
}

ToolRun TuneInfo(const std::string& file, const std::string& options = "") {
  // The tool's stdout and stderr each go to their own temp file, so the two streams can be checked
  // apart. Stdin comes from /dev/null so the tool can never wait on input.
  const std::string out = TempPath("stdout"), err = TempPath("stderr");
  // The tool path and file paths are single-quoted for the shell, but options are not, so "--json
  // --packed-size" splits into two arguments.
  const std::string command = std::string("'") + TUNE_TOOL_PATH + "' info " + options + " '" + file + "' >'" + out +
                              "' 2>'" + err + "' </dev/null";
  const int status = std::system(command.c_str());
  ToolRun run;
  // A run ended by a signal rather than by exit shows as -1, which no test expects, so a crash
  // fails the exit-code checks instead of passing as 0 or 1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = Slurp(out);
  run.err = Slurp(err);
  return run;
}

// The expected text in the tests below is traced from these values. The order list {0, 1, 0} gives
// song length 3 with restart 1; the patterns give 4 and 12 rows; the pitches -128 and 4608 print
// as -0.50 and +18.00 semitones, i.e. 256 units a semitone.
ModuleDescription Song() {
  ModuleDescription d;
  d.orders = {0, 1, 0};
  d.restartPosition = 1;
  d.channelCount = 3;
  d.initialSpeed = 4;
  d.initialTempo = 140;
  d.patterns.push_back(test::ParsePattern({"C-4 01", "", "", ""}));
  d.patterns.push_back(test::ParsePattern({"C-5 02", "", "", "", "", "", "", "", "", "", "", ""}));
  // Instrument 0 has one sample. It is 100 long with no loop flag, so it should print as "no loop,
  // 8-bit" with volume 48.
  BuilderSample drum = test::RampSample(100);
  drum.defaultVolume = 48;
  drum.pitch = -128;
  d.instruments.push_back(test::SingleSampleInstrument(drum));
  BuilderInstrument pad;
  pad.samples.push_back(test::RampSample(64, kSample16Bit | kSampleForwardLoop, 16));
  pad.samples.push_back(test::RampSample(32, kSamplePingPong, 4));
  pad.samples.back().pitch = 4608;
  // Notes from 48 up to the end of the map play sample 1, the ping-pong sample; lower notes keep
  // sample 0.
  for (int k = 48; k < kNotesInMap; ++k) pad.noteSampleMap[k] = 1;
  // lastPoint 2 means three envelope points are in use, which the test expects as "volume envelope
  // of 3 points".
  pad.volumeEnvelope.lastPoint = 2;
  pad.volumeEnvelope.points[0] = {5, 64};
  pad.volumeEnvelope.points[1] = {5, 20};
  pad.volumeEnvelope.points[2] = {0, 0};
  d.instruments.push_back(pad);
  return d;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(TuneInfo, DescribesAModuleImage) {
  // The image is written as is, so its byte count is also the "bytes unpacked" figure.
  const std::vector<uint8_t> image = BuildModuleImage(Song());
  const std::string path = TempPath("song.tkz");
  WriteFile(path, image);
  const ToolRun run = TuneInfo(path);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string& out = run.out;
  EXPECT_TRUE(Contains(out, path + ": module image\n")) << out;
  EXPECT_TRUE(Contains(out, std::to_string(image.size()) + " bytes unpacked")) << out;
  EXPECT_TRUE(Contains(out, "song length 3, restart 1, channels 3, speed 4, tempo 140\n")) << out;
  EXPECT_TRUE(Contains(out, "orders: 0 1 0\n")) << out;
  EXPECT_TRUE(Contains(out, "pattern 0: 4 rows\n")) << out;
  EXPECT_TRUE(Contains(out, "pattern 1: 12 rows\n")) << out;
  EXPECT_TRUE(Contains(out, "instruments: 2\n")) << out;
  EXPECT_TRUE(Contains(out,
                       "sample 0: length 100, no loop, 8-bit, volume 48, panning 128, pitch -128 "
                       "(-0.50 semitones)\n"))
      << out;
  EXPECT_TRUE(Contains(out, "sample 0: length 64, forward loop 16..64, 16-bit")) << out;
  EXPECT_TRUE(Contains(out,
                       "sample 1: length 32, ping-pong loop 4..32, 8-bit, volume 64, panning 128, "
                       "pitch 4608 (+18.00 semitones)\n"))
      << out;
  EXPECT_TRUE(Contains(out, "volume envelope of 3 points")) << out;
}

TEST(TuneInfo, DescribesPackedData) {
  const std::vector<uint8_t> image = BuildModuleImage(Song());
  // The same image is packed, so the tool must report both the unpacked size of the image and the
  // size of the packed file.
  const std::vector<uint8_t> packed = PackData(image.data(), image.size());
  const std::string path = TempPath("song.qv");
  WriteFile(path, packed);
  const ToolRun run = TuneInfo(path);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, path + ": packed module image\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, std::to_string(image.size()) + " bytes unpacked, " +
                                    std::to_string(packed.size()) + " bytes packed\n"))
      << run.out;
}

TEST(TuneInfo, JsonSaysWhatTheTextSays) {
  // Three channels, the third without notes; named instruments and samples.
  test::XmTestSong song = test::OnePatternSong({{{49, 1}, {52, 2}}, {}, {{}, {}, {0, 0, 0, 0xF, 3}}}, 8, 3);
  // The embedded quotes check that JSON output escapes them and that the text output prints them
  // raw.
  song.title = "Json \"song\"";
  song.instruments.push_back(test::OneSampleInstrument(test::SineSample()));
  song.instruments.back().name = "lead";
  song.instruments.back().samples[0].name = "sine";
  song.instruments.push_back(test::OneSampleInstrument(test::SineSample(32)));
  song.instruments.back().name = "bass";
  const std::vector<uint8_t> bytes = test::WriteXm(song);
  const std::string path = TempPath("song.xm");
  WriteFile(path, bytes);

  const ToolRun text = TuneInfo(path);
  // Both runs read the same file, so every JSON field below can be matched against a line of the
  // text output.
  const ToolRun json = TuneInfo(path, "--json");
  ASSERT_EQ(text.exitCode, 0) << text.err;
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["file"], path);
  EXPECT_EQ(j["kind"], "xm");
  EXPECT_EQ(j["title"], "Json \"song\"");
  EXPECT_TRUE(Contains(text.out, "title: Json \"song\"\n")) << text.out;
  // Two rows at speed 6 and six at speed 3, tempo 125: 30 ticks of 882 frames.
  EXPECT_EQ(j["length"]["frames"], 30 * 882);
  EXPECT_EQ(j["length"]["ends"], true);
  EXPECT_TRUE(Contains(text.out, "length: " + j["length"]["text"].get<std::string>() + "\n")) << text.out;
  EXPECT_EQ(j["length"]["text"], "0:00.6");
  // Without --packed-size, the JSON holds null for the packed size and the text omits the "bytes
  // packed" part.
  EXPECT_TRUE(j["size"]["packed"].is_null());
  EXPECT_FALSE(Contains(text.out, "bytes packed")) << text.out;
  EXPECT_TRUE(Contains(text.out, std::to_string(j["size"]["unpacked"].get<size_t>()) + " bytes unpacked")) << text.out;

  ASSERT_EQ(j["instruments"].size(), 2u);
  EXPECT_EQ(j["instruments"][0]["name"], "lead");
  EXPECT_EQ(j["instruments"][0]["samples"][0]["name"], "sine");
  EXPECT_EQ(j["instruments"][0]["samples"][0]["loop"], "forward");
  EXPECT_EQ(j["instruments"][1]["name"], "bass");
  EXPECT_TRUE(Contains(text.out, "  instrument 1 \"lead\": 1 sample")) << text.out;
  EXPECT_TRUE(Contains(text.out, "    sample 0 \"sine\": length 64, forward loop 0..64")) << text.out;
  EXPECT_TRUE(Contains(text.out, "  instrument 2 \"bass\": 1 sample")) << text.out;

  ASSERT_EQ(j["channels"].size(), 3u);
  EXPECT_EQ(j["channels"][0]["notes"], 1);
  // Only instrument 2 is played in channel 2, so its list holds just that number.
  EXPECT_EQ(j["channels"][1]["instruments"], nlohmann::json::array({2}));
  EXPECT_EQ(j["channels"][2]["notes"], 0);
  EXPECT_TRUE(Contains(text.out, "channels: 2 of 3 play notes\n")) << text.out;
  EXPECT_TRUE(Contains(text.out, "  channel 2: 1 notes, instruments 2\n")) << text.out;
  EXPECT_TRUE(Contains(text.out, "  channel 3: no notes\n")) << text.out;
  EXPECT_EQ(j["orders"], nlohmann::json::array({0}));

  // The packed size only when asked for, the same in both.
  const ToolRun packedText = TuneInfo(path, "--packed-size");
  // Both outputs are asked for the packed size so the number from JSON can be looked up in the
  // text.
  const nlohmann::json packed = nlohmann::json::parse(TuneInfo(path, "--json --packed-size").out);
  ASSERT_TRUE(packed["size"]["packed"].is_number());
  EXPECT_TRUE(Contains(packedText.out, std::to_string(packed["size"]["packed"].get<size_t>()) + " bytes packed"))
      << packedText.out;
}

// The file as the musician saved it comes first: its own order list with
// its pattern numbers, restart position and envelopes, then the image.
TEST(TuneInfo, DescribesTheFileAsSavedBeforeTheImage) {
  test::XmTestSong song = test::OnePatternSong({{{49, 1}}}, 8, 2);
  // Three identical patterns let the order list name pattern 2 before pattern 0. This shows that
  // the numbers are printed as saved, not renumbered.
  song.patterns.push_back(song.patterns[0]);
  song.patterns.push_back(song.patterns[0]);
  song.orders = {2, 0, 2};
  song.restart = 1;
  song.instruments.push_back(test::OneSampleInstrument(test::SineSample()));
  song.instruments.back().name = "pad";
  // The expected text reads this as three points ending at tick 40, sustain at point 1, and a loop
  // from point 0 to 2.
  song.instruments.back().volume = {{{0, 64}, {10, 32}, {40, 0}}, 1, 0, 2, 0x7};
  const std::string path = TempPath("saved.xm");
  WriteFile(path, test::WriteXm(song));
  const ToolRun text = TuneInfo(path);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const size_t file = text.out.find("the file: an XM file, 3 orders, restart at order 1, 3 patterns, 1 instrument, 2 channels\n");
  const size_t image = text.out.find("the module image:\n");
  EXPECT_NE(file, std::string::npos) << text.out;
  // The file summary must appear before the image section. If the image line were missing, find
  // would return npos and this check would also fail.
  EXPECT_LT(file, image) << text.out;
  EXPECT_TRUE(Contains(text.out, "  orders (pattern numbers as saved): 2 0 2\n")) << text.out;
  EXPECT_TRUE(Contains(text.out, "  instrument 1 \"pad\": volume envelope of 3 points over 40 ticks, sustain at point 1, "
                                 "loop from point 0 to 2; panning envelope off\n"))
      << text.out;
  EXPECT_TRUE(Contains(text.out, "  speed 6 ticks a row, tempo 125 BPM, linear frequency table\n")) << text.out;
  // The song uses the linear frequency table, so no period range line is expected.
  EXPECT_FALSE(Contains(text.out, "period range")) << text.out;
}

TEST(TuneInfo, SaysWhatAnXmConversionAdjustedAndTheWorstPitchError) {
  // C-1 of a sample without transposition: resampled to play in tune.
  test::XmTestSong song = test::OnePatternSong({{{13, 1}}}, 4);
  song.instruments.push_back(test::OneSampleInstrument(test::SineSample()));
  const std::string path = TempPath("low.xm");
  WriteFile(path, test::WriteXm(song));
  const ToolRun run = TuneInfo(path);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("adjusted: resampled 1 sample"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("adjusted: worst pitch error"), std::string::npos) << run.out;
  // The resampling is reported as an adjustment, not as a warning.
  EXPECT_EQ(run.out.find("warning:"), std::string::npos) << run.out;
}

TEST(TuneInfo, RefusesBadFilesWithOneLineNamingFileAndProblem) {
  std::vector<uint8_t> badChannels = BuildModuleImage(Song());
  // A channel count of zero is written straight into an otherwise valid image, so only that check
  // can reject it.
  WriteU32(badChannels.data() + header_offset::channelCount, 0);
  std::vector<uint8_t> badNote = BuildModuleImage(Song());
  ModuleHeader h;
  // The header is read back to find where pattern 1 begins in the image.
  ReadModuleHeader(badNote.data(), h);
  badNote[h.patternTable[1] + 5] = 99;  // the note of pattern 1's first event
  const std::string xm = "Extended Module: song\x1a";
  std::vector<uint8_t> hugePacked = {'Q', 'V', 0, 0, 0, 0x40, 0, 0, 0, 0};  // 1 GiB unpacked
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* problem;
  } cases[] = {
      {"channels.tkz", badChannels, "channelCount 0 is outside 1..32"},
      {"note.tkz", badNote, "pattern 1 row 0: channel 0 has note 99, above 97"},
      {"text.txt", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a module image"},
      {"empty.tkz", {}, "not a module image"},
      {"short.tkz", {'T', 'K', 'Z', 0, 1, 0}, "shorter than its 10064-byte header"},
      {"song.xm", std::vector<uint8_t>(xm.begin(), xm.end()), "file ends inside the XM header"},
      {"cut.qv", {'Q', 'V', 1, 0}, "packed data shorter than its 10-byte header"},
      {"huge.qv", hugePacked, "packed data claims 1073741824 unpacked bytes"},
  };
  // Each bad file must give exit code 1, nothing on stdout, and exactly one stderr line that
  // starts with the path and a colon.
  for (const auto& c : cases) {
    const std::string path = TempPath(c.name);
    WriteFile(path, c.bytes);
    const ToolRun run = TuneInfo(path);
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    // An rfind starting at position 0 matches only at the start, so this is a prefix test.
    EXPECT_TRUE(run.err.rfind(path + ": ", 0) == 0) << run.err;
    EXPECT_TRUE(Contains(run.err, c.problem)) << run.err;
    // The first newline must be the last character: one line, ending in a newline.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }

  const ToolRun missing = TuneInfo(TempPath("no-such-file"));
  EXPECT_EQ(missing.exitCode, 1);
  // The system's error text for a missing file appears in parentheses after the tool's own
  // wording.
  EXPECT_EQ(missing.err,
            TempPath("no-such-file") + ": cannot open file (No such file or directory)\n");

  // A directory can be named but not read as a file, so the error is "cannot read file" rather
  // than "cannot open file".
  const ToolRun directory = TuneInfo(::testing::TempDir());
  EXPECT_EQ(directory.exitCode, 1);
  EXPECT_TRUE(Contains(directory.err, "cannot read file")) << directory.err;
}

// An XM song whose path the engine would not follow as it stands: info and
// convert both say that its order list was rewritten, and --strict, which
// refuses losses, lets it pass.
TEST(InfoCli, XmSongWithARewrittenOrderListSaysSo) {
  test::XmTestSong song;
  test::XmTestPattern looped;
  looped.rows = 4;
  // In XM, effect E60 on row 1 marks a loop start and E61 on row 3 loops back once to it.
  looped.cells = {{{49, 1}}, {{0, 0, 0, 0xE, 0x60}}, {}, {{0, 0, 0, 0xE, 0x61}}};  // the next pattern starts at row 1
  song.patterns = {looped, looped};
  song.orders = {0, 1};
  song.instruments.push_back(test::OneSampleInstrument(test::SineSample()));
  const std::string path = TempPath("looped.xm");
  WriteFile(path, test::WriteXm(song));

  const ToolRun info = TuneInfo(path);
  EXPECT_EQ(info.exitCode, 0) << info.err;
  // The leading newline requires the "rewritten:" message to begin its own line.
  EXPECT_TRUE(Contains(info.out, "\nrewritten: the order list is rewritten")) << info.out;

  const std::string out = TempPath("looped.tkz"), err = TempPath("convert_stderr");
  const std::string command = std::string("'") + TUNE_TOOL_PATH + "' convert --strict '" + path + "' -o '" + out +
                              "' 2>'" + err + "'";
  // --strict would make convert fail on a loss. An exit status of 0 shows that a rewritten order
  // list is not counted as one, though it is still reported on stderr.
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(Contains(Slurp(err), path + ": rewritten: the order list is rewritten")) << Slurp(err);
}

}  // namespace
}  // namespace tune
