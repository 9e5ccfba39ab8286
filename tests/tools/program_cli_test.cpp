// tune program: a copy of the small Windows program with another song in its
// last section. The program to start from is a PE file made here with the
// same layout as tunedemo.exe (and tunedemo.exe itself, when this tune
// carries it); the copies are checked by a reading of the headers of our own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module/image.h"
#include "tests/convert/xm_writer.h"
#include "tests/tools/program_maker.h"
#include "tools/files.h"
#include "program/program_file.h"
#include "tools/program_bytes.h"
#include "unpack/unpack.h"

namespace tune::tool {
namespace {

namespace fs = std::filesystem;
using namespace exe;  // the program writer
using Bytes = std::vector<uint8_t>;

// The section table of a program, checked against its file and its headers:
// the sections follow each other in the file and in memory without overlap,
// each aligned; the file ends where the last section's contents end; the
// image size covers the last section; a checksum, when there is one, is the
// file's. Returns the song section's contents.
Bytes CheckedSong(const Bytes& file) {
  ProgramLayout layout;
  std::string problem;
  EXPECT_TRUE(ReadProgramLayout(file, layout, problem)) << problem;
  if (layout.sections.empty()) return {};
  uint32_t nextRaw = layout.headersSize;
  uint32_t nextAddress = 0;
  for (const ProgramSection& s : layout.sections) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.virtualAddress % layout.sectionAlignment, 0u);
    EXPECT_GE(s.virtualAddress, nextAddress);
    nextAddress = AlignUp(uint64_t{s.virtualAddress} + s.virtualSize, layout.sectionAlignment);
    if (s.rawSize == 0) continue;
    EXPECT_EQ(s.rawOffset % layout.fileAlignment, 0u);
    EXPECT_EQ(s.rawSize % layout.fileAlignment, 0u);
    EXPECT_GE(s.rawOffset, nextRaw);
    EXPECT_GE(s.rawSize, s.virtualSize <= s.rawSize ? s.virtualSize : s.rawSize);
    nextRaw = s.rawOffset + s.rawSize;
  }
  EXPECT_EQ(nextRaw, file.size());
  EXPECT_EQ(layout.imageSize, nextAddress);
  const ProgramSection& song = layout.sections.back();
  EXPECT_EQ(song.name, kSongSection);
  if (layout.checksum != 0) {
    const uint32_t pe = ReadU32(&file[pe::kDosNewHeader]);
    EXPECT_EQ(layout.checksum, ProgramChecksum(file, pe + pe::kOptional + pe::kOptChecksum));
  }
  return Bytes(file.begin() + song.rawOffset, file.begin() + song.rawOffset + song.virtualSize);
}

class ProgramCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("program_cli_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static void Write(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Runs `tune ARGS`; returns the exit code, with standard error in err_.
  int Tune(const std::string& args) {
    const std::string command = std::string("'") + TUNE_TOOL_PATH + "' " + args + " >/dev/null 2>'" +
                                Path("stderr") + "'";
    const int status = std::system(command.c_str());
    const Bytes err = Read(Path("stderr"));
    err_.assign(err.begin(), err.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
  std::string err_;
};

// The songs: XM files made here, one sample of `points` points each.
test::XmTestSong Song(uint32_t points) {
  test::XmTestSong song = test::OnePatternSong({{{49, 1}}, {{0, 0, 0, 0xA, 0x02}}});
  test::XmTestSample sample = test::SineSample(64);
  for (uint32_t i = 64; i < points; ++i) sample.points.push_back(static_cast<int16_t>((i * 7919) % 200 - 100));
  sample.loopLength = static_cast<uint32_t>(sample.points.size());
  song.instruments.push_back(test::OneSampleInstrument(sample));
  return song;
}

TEST_F(ProgramCommand, WritesTheProgramWithTheSongInItsLastSection) {
  const Bytes ownSong(3000, 0x5A);
  std::vector<std::pair<std::string, Bytes>> programs = {
      {"made here", MakeProgram(ownSong, false)},
      {"made here, with a checksum", MakeProgram(ownSong, true)},
  };
  if (kSmallProgramSize != 0) {
    programs.emplace_back("tunedemo.exe", Bytes(kSmallProgram, kSmallProgram + kSmallProgramSize));
  }
  test::XmTestSong amiga = Song(64);
  amiga.flags = 0;  // the Amiga frequency table: converted with a warning
  Write(Path("small.xm"), test::WriteXm(Song(64)));
  Write(Path("large.xm"), test::WriteXm(Song(30000)));
  Write(Path("amiga.xm"), test::WriteXm(amiga));
  ASSERT_EQ(Tune("convert '" + Path("small.xm") + "' -o '" + Path("small.tkz") + "'"), 0) << err_;
  ASSERT_EQ(Tune("convert '" + Path("large.xm") + "' -o '" + Path("large.qv") + "'"), 0) << err_;
  const struct {
    const char* name;
    std::string song;
    bool warns;
  } songs[] = {
      {"small XM", Path("small.xm"), false},
      {"XM above 20000 bytes unpacked", Path("large.xm"), false},
      {"XM with a warning", Path("amiga.xm"), true},
      {"module image", Path("small.tkz"), false},
      {"packed data, carried as it is", Path("large.qv"), false},
  };
  for (const auto& [programName, program] : programs) {
    SCOPED_TRACE(programName);
    Write(Path("start.exe"), program);
    const Bytes original = CheckedSong(program);
    ProgramLayout before;
    std::string problem;
    ASSERT_TRUE(ReadProgramLayout(program, before, problem));
    const ProgramSection& oldSong = before.sections.back();

    for (const auto& song : songs) {
      SCOPED_TRACE(song.name);
      fs::remove(Path("song.exe"));
      ASSERT_EQ(Tune("program '" + song.song + "' --program '" + Path("start.exe") + "' -o '" +
                     Path("song.exe") + "'"),
                0)
          << err_;
      EXPECT_EQ(err_.find(": warning: ") != std::string::npos, song.warns) << err_;
      const Bytes made = Read(Path("song.exe"));
      const Bytes carried = CheckedSong(made);

      // Everything before the song is the original's, but for the sizes in
      // the headers.
      ASSERT_GE(made.size(), oldSong.rawOffset);
      ProgramLayout after;
      ASSERT_TRUE(ReadProgramLayout(made, after, problem));
      ASSERT_EQ(after.sections.size(), before.sections.size());
      for (size_t i = 0; i + 1 < before.sections.size(); ++i) {
        const ProgramSection& s = before.sections[i];
        EXPECT_EQ(after.sections[i].rawOffset, s.rawOffset);
        EXPECT_EQ(after.sections[i].virtualAddress, s.virtualAddress);
        EXPECT_TRUE(std::equal(program.begin() + s.rawOffset, program.begin() + s.rawOffset + s.rawSize,
                               made.begin() + s.rawOffset));
      }
      EXPECT_EQ(after.sections.back().virtualAddress, oldSong.virtualAddress);
      EXPECT_EQ(after.initializedData - before.initializedData,
                after.sections.back().rawSize - oldSong.rawSize);

      // The carried song unpacks to the module image that tune reads from
      // the song file; packed data goes in unchanged.
      convert::SongFile module;
      ASSERT_TRUE(ReadSongFile(song.song, module, problem)) << problem;
      if (module.kind == convert::SongFileKind::Packed) {
        EXPECT_EQ(carried, Read(song.song));
      }
      if (song.song == Path("large.xm")) {
        EXPECT_GT(module.image.size(), 20000u);
      }
      Bytes image(PackedSize(carried.data()));
      const UnpackResult r = UnpackBounded(carried.data(), carried.size(), image.data(), image.size());
      EXPECT_EQ(r.error, UnpackError::None);
      EXPECT_EQ(image, module.image);

      // --data writes that packed song alone.
      ASSERT_EQ(Tune("program '" + song.song + "' --data -o '" + Path("song.qv") + "'"), 0) << err_;
      EXPECT_EQ(Read(Path("song.qv")), carried);
    }
  }
}

TEST_F(ProgramCommand, RefusesInOneLineAndWritesNothing) {
  Write(Path("start.exe"), MakeProgram(Bytes(100, 1), false));
  const Bytes xm = test::WriteXm(Song(64));
  Write(Path("cut.xm"), Bytes(xm.begin(), xm.begin() + 200));
  Write(Path("song.xm"), xm);
  Write(Path("not_a_program.exe"), Bytes(4096, 'x'));
  Bytes noSong = MakeProgram(Bytes(100, 1), false);
  // The song section renamed: a PE file that is not tunedemo.
  noSong[0x80 + pe::kOptional + pe::kOptDirectories + 16 * 8 + 3 * pe::kSectionRecord + 1] = 'x';
  Write(Path("other.exe"), noSong);
  Bytes trailing = MakeProgram(Bytes(100, 1), false);
  trailing.resize(trailing.size() + 16, 0xEE);  // something after the song
  Write(Path("trailing.exe"), trailing);

  const std::string song = Path("song.xm");
  const struct {
    const char* name;
    std::string args;
    std::string named;  // the file the line must name
  } cases[] = {
      {"refused song", "'" + Path("cut.xm") + "' --program '" + Path("start.exe") + "'", Path("cut.xm")},
      {"missing song", "'" + Path("none.xm") + "' --program '" + Path("start.exe") + "'", Path("none.xm")},
      {"not a program", "'" + song + "' --program '" + Path("not_a_program.exe") + "'",
       Path("not_a_program.exe")},
      {"no song section", "'" + song + "' --program '" + Path("other.exe") + "'", Path("other.exe")},
      {"data after the song", "'" + song + "' --program '" + Path("trailing.exe") + "'",
       Path("trailing.exe")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Tune("program " + c.args + " -o '" + Path("out.exe") + "'"), 1);
    EXPECT_NE(err_.find(c.named), std::string::npos) << err_;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
    EXPECT_FALSE(fs::exists(Path("out.exe")));
  }
}

TEST_F(ProgramCommand, SaysSoWhenThereIsNoProgramToStartFrom) {
  if (kSmallProgramSize != 0) GTEST_SKIP() << "this tune carries tunedemo.exe";
  Write(Path("song.xm"), test::WriteXm(Song(64)));
  EXPECT_EQ(Tune("program '" + Path("song.xm") + "' -o '" + Path("out.exe") + "'"), 1);
  EXPECT_NE(err_.find("--program"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(Path("out.exe")));
}

}  // namespace
}  // namespace tune::tool
