#include "tools/commands.h"

// Placeholder until this subcommand lands.
namespace tune::tool {
void AddInfoCommand(CLI::App&, int&) {}
}  // namespace tune::tool
