// What `tune --help` and each subcommand's --help end with (examples, exit
// statuses), --version, and the command line's parse with its exit statuses.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/commands.h"

#ifndef TUNE_VERSION
#define TUNE_VERSION "unknown"
#endif

namespace tune::tool {

namespace {

struct Examples {
  const char* command;
  const char* text;  // the lines after "Examples:", each "  tune ...  what it does"
};

// Kept in step with the manual page (tools/tune.1).
constexpr Examples kExamples[] = {
    {"convert",
     "  tune convert song.xm -o song.tkz     the module image of song.xm\n"
     "  tune convert song.mod -o song.qv     the same, packed\n"
     "  tune convert song.xm --strict -o song.tkz   refused when anything would be lost"},
    {"render",
     "  tune render song.xm                  song.wav, the song played once through\n"
     "  tune render song.mod --seconds 30 -o intro.wav\n"
     "  tune render song.qv -o - | aplay -f cd   raw samples to a player"},
    {"play",
     "  tune play song.xm                    play it, with the keys shown below the song\n"
     "  tune play --shuffle --loop *.xm      a playlist in random order, each song looped\n"
     "  tune play --quiet --seconds 10 song.mod"},
    {"info",
     "  tune info song.xm                    the song as its tracker saved it, then its image\n"
     "  tune info --json song.qv             the same as one JSON object\n"
     "  tune info --packed-size song.mod     with the size it packs to"},
    {"pack",
     "  tune pack song.tkz song.qv           pack a module image\n"
     "  tune pack notes.txt notes.qv         any file packs"},
    {"unpack",
     "  tune unpack song.qv song.tkz         the module image back, checked\n"
     "  tune unpack notes.qv notes.txt       any packed file, its checksum checked"},
    {"demo",
     "  tune demo -o demo.qv                 the packed song that tunedemo carries\n"
     "  tune demo --image -o demo.tkz        the same unpacked\n"
     "  tune demo --song assets/demo -o my.qv   an edited song sheet compiled"},
    {"program",
     "  tune program song.xm -o song.exe     the Windows program playing song.xm\n"
     "  tune program song.qv --program tunedemo.exe -o song.exe\n"
     "  tune program song.xm --data -o song.qv   only the packed song it would carry"},
};

constexpr char kExitStatuses[] =
    "Exit status: 0 done; 1 the input or output was refused (one line says why) or the work failed;\n"
    "2 the command line was not understood; 130 interrupted (Ctrl-C), 143 terminated: what was being\n"
    "written is removed.\n"
    "See tune COMMAND --help for each command's options and examples.\n";

}  // namespace

void AddHelpTexts(CLI::App& app) {
  app.set_version_flag("--version", std::string("tune ") + TUNE_VERSION);
  app.footer(kExitStatuses);
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    for (const Examples& e : kExamples) {
      if (command->get_name() != e.command) continue;
      // After what the command says itself (the player's keys), last.
      const std::string before = command->get_footer();
      command->footer((before.empty() ? "" : before + "\n\n") + "Examples:\n" + e.text + "\n");
    }
  }
}

int ParseAndRun(CLI::App& app, int argc, char** argv, int& exitCode) {
  // A first word that is no option and no command: named, with the commands.
  if (argc > 1 && argv[1][0] != '-') {
    std::string names;
    bool known = false;
    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
      known = known || command->get_name() == argv[1];
      names += (names.empty() ? "" : ", ") + command->get_name();
    }
    if (!known) {
      std::fprintf(stderr, "tune: unknown command '%s' (the commands: %s)\n", argv[1], names.c_str());
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version print and succeed; any other parse error prints
    // its line and is a usage error.
    const int status = app.exit(e);
    return status == 0 ? 0 : kExitUsage;
  }
  return exitCode;
}

}  // namespace tune::tool
