// tune program SONG -o song.exe: a copy of the small Windows program that
// carries SONG (an XM file, a module image or packed data) in place of its
// own song. With --data, only the packed song that such a program carries
// (what the build embeds for -DTUNE_SONG).
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/files.h"
#include "program/program_file.h"
#include "program/program_song.h"
#include "tools/program_bytes.h"

namespace tune::tool {

namespace {

struct ProgramOptions {
  std::string song;
  std::string output;
  std::string program;  // empty: the one this tune carries
  bool data = false;
};

int Fail(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

// The program to start from: --program, else the one built in.
bool StartingProgram(const ProgramOptions& o, std::vector<uint8_t>& program, std::string& error) {
  if (!o.program.empty()) return ReadInputFile(o.program, program, error);
  if (kSmallProgramSize == 0) {
    error =
        "tune program: this tune was built without tunedemo.exe (build the windows preset, then "
        "tune); name one with --program PATH";
    return false;
  }
  program.assign(kSmallProgram, kSmallProgram + kSmallProgramSize);
  return true;
}

// The program to start from, checked before the song is read: a refused
// program is one line, with no conversion's warnings before it.
bool CheckedStartingProgram(const ProgramOptions& o, std::vector<uint8_t>& program, std::string& error) {
  if (!StartingProgram(o, program, error)) return false;
  if (exe::CheckProgram(program, error)) return true;
  error = (o.program.empty() ? std::string("built-in tunedemo.exe") : o.program) + ": " + error;
  return false;
}

int RunProgram(const ProgramOptions& o) {
  std::string error;
  if (!CheckOutputName(o.song, o.output, error)) return Fail(error);
  std::vector<uint8_t> program;
  if (!o.data && !CheckedStartingProgram(o, program, error)) return Fail(error);
  std::vector<uint8_t> bytes;
  convert::SongFile module;
  if (!ReadInputFile(o.song, bytes, error) || !convert::OpenSongBytes(o.song, bytes, module, error) ||
      !convert::ImageFitsReading(o.song, module.image.size(), error)) {
    return Fail(error);
  }
  const std::vector<uint8_t> song = exe::ProgramSong(module, bytes);
  std::vector<uint8_t> out;
  if (o.data) {
    out = song;
  } else if (!exe::ReplaceProgramSong(program, song, out, error)) {
    return Fail((o.program.empty() ? std::string("built-in tunedemo.exe") : o.program) + ": " + error);
  }
  if (!WriteWholeFile(o.output, out, error)) return Fail(error);
  if (!o.data && o.output != "-") {
    // A program: executable for whoever may read it.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(o.output.c_str(), 0777 & ~mask);
  }
  for (const std::string& w : module.warnings) {
    std::fprintf(stderr, "%s: warning: %s\n", o.song.c_str(), w.c_str());
  }
  SayWritten(o.song, o.output, out.size(),
             std::string(o.data ? "packed song, " : "Windows program, song ") + SongLengthText(module.image));
  return 0;
}

}  // namespace

void AddProgramCommand(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<ProgramOptions>();
  CLI::App* command =
      app.add_subcommand("program", "Write a copy of the small Windows program tunedemo.exe that plays SONG");
  command->add_option("SONG", o->song, "XM file, module image or packed data")->required();
  command->add_option("-o,--output", o->output, "OUTPUT.exe, the program to write (- for standard output)")->required();
  command->add_option("--program", o->program, "tunedemo.exe to start from (default: the one built in)");
  command->add_flag("--data", o->data, "Write only the packed song that the program would carry");
  command->callback([&exitCode, o] { exitCode = RunProgram(*o); });
}

}  // namespace tune::tool
