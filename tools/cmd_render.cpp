#include "tools/commands.h"

// Placeholder until this subcommand lands.
namespace tune::tool {
void AddRenderCommand(CLI::App&, int&) {}
}  // namespace tune::tool
