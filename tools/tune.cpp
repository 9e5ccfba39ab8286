// tune: convert, render, play, inspect, pack and unpack tracker modules.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>

#include "tools/commands.h"
#include "tools/files.h"

int main(int argc, char** argv) {
  CLI::App app{"tune: convert XM, MOD and S3M files, render to WAV, play, inspect, pack and unpack modules, make programs"};
  // Exactly one subcommand must be given on each run.
  app.require_subcommand(1);
  // Each command adder receives this by reference, and ParseAndRun gets the same variable, so a
  // command's run can set the value main returns.
  int exitCode = 0;
  using AddCommand = void (*)(CLI::App&, int&);
  static const AddCommand kCommands[] = {
      tune::tool::AddConvertCommand, tune::tool::AddRenderCommand, tune::tool::AddPlayCommand,
      tune::tool::AddInfoCommand,    tune::tool::AddPackCommands,  tune::tool::AddDemoCommand,
      tune::tool::AddProgramCommand,
  };
  for (AddCommand add : kCommands) add(app, exitCode);
  // Runs only after every command in kCommands has been added to the app.
  tune::tool::AddHelpTexts(app);
  // Set up before parsing, so it is in place for the whole run of any command.
  tune::tool::RemoveTempOnInterrupt();
  return tune::tool::ParseAndRun(app, argc, argv, exitCode);
}
