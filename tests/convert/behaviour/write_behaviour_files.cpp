// Writes every behaviour file of the converter's test tables into
// DIR/features, so that `bench/fidelity DIR/features/*` measures them
// against the peers as feature files.
//
//   write_behaviour_files DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/convert/behaviour_file.h"
#include "tests/convert/s3m_period_files.h"
#include "tests/convert/xm_flow_files.h"
#include "tests/convert/xm_note_files.h"
#include "tests/convert/xm_rules_files.h"

namespace {

namespace fs = std::filesystem;

// Every table of behaviour files.
std::vector<tune::test::BehaviourFile> AllFiles() {
  // Files keep table order (flow, rules, note, period), and that order is the order of the printed
  // list.
  std::vector<tune::test::BehaviourFile> files = tune::test::XmFlowFiles();
  for (tune::test::BehaviourFile& file : tune::test::XmRulesFiles()) files.push_back(std::move(file));
  for (tune::test::BehaviourFile& file : tune::test::XmNoteFiles()) files.push_back(std::move(file));
  for (tune::test::BehaviourFile& file : tune::test::S3mPeriodFiles()) files.push_back(std::move(file));
  return files;
}

}  // namespace

// Exits with 2 on wrong usage, 1 on the first folder, write or rename failure, and 0 once every
// file is written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_behaviour_files DIR (the files go to DIR/features)\n");
    return 2;
  }
  const fs::path folder = fs::path(argv[1]) / "features";
  std::error_code error;
  // Using the error_code overload means no throw, and a folder that already exists is not an
  // error.
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "write_behaviour_files: %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  for (const tune::test::BehaviourFile& file : AllFiles()) {
    const fs::path path = folder / file.name;
    // Each file is written under a `.part` name first, so a file under its final name is always
    // complete.
    const fs::path part = folder / (file.name + ".part");
    {
      // `trunc` clears a `.part` left behind by an earlier run.
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
      // The stream closes at the end of this block, before the rename.
      if (!out) {
        std::fprintf(stderr, "write_behaviour_files: %s: cannot be written\n", path.c_str());
        fs::remove(part, error);
        return 1;
      }
    }
    // Replaces an existing file of the same name. Files written earlier in the loop stay if a
    // later one fails.
    fs::rename(part, path, error);
    if (error) {
      std::fprintf(stderr, "write_behaviour_files: %s: %s\n", path.c_str(), error.message().c_str());
      fs::remove(part, error);
      return 1;
    }
    // One line for each file written, giving its name and what it shows.
    std::printf("%s  %s\n", file.name.c_str(), file.description.c_str());
  }
  return 0;
}
