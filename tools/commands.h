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

}  // namespace tune::tool
