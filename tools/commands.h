// The subcommands of `tune`. Each Add...Command registers one subcommand on
// the app; its callback sets the process exit code through `exitCode`.
#pragma once

#include <CLI/CLI.hpp>

namespace tune::tool {

void AddPackCommands(CLI::App& app, int& exitCode);     // pack, unpack
void AddInfoCommand(CLI::App& app, int& exitCode);      // info
void AddRenderCommand(CLI::App& app, int& exitCode);    // render
void AddPlayCommand(CLI::App& app, int& exitCode);      // play
void AddConvertCommand(CLI::App& app, int& exitCode);   // convert
void AddDemoCommand(CLI::App& app, int& exitCode);      // demo
void AddProgramCommand(CLI::App& app, int& exitCode);   // program

// Exit statuses of `tune`, as its help and manual page give them.
inline constexpr int kExitFailed = 1;       // the input or the output was refused, or the work failed
inline constexpr int kExitUsage = 2;        // the command line was not understood
inline constexpr int kExitInterrupted = 130;  // SIGINT (143 for SIGTERM): 128 + the signal

// The version flag, the examples that end each subcommand's help and the
// exit statuses that end the app's (help_text.cpp).
void AddHelpTexts(CLI::App& app);

// Parses the command line and runs the subcommand: the exit status of the
// command, 0 after --help or --version, kExitUsage (with one line naming the
// problem) when the command line is not understood.
int ParseAndRun(CLI::App& app, int argc, char** argv, int& exitCode);

}  // namespace tune::tool
