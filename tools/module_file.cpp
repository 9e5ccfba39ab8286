#include "tools/module_file.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "module/module.h"

// Minimal reader until packed data, validation and XM import land here.
namespace tune::tool {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open file";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  if (path == "-") {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
      error = "-: cannot write to standard output";
      return false;
    }
    return std::fflush(stdout) == 0;
  }
  const std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::remove(temp.c_str());
      error = path + ": cannot write file";
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    error = path + ": cannot write file";
    return false;
  }
  return true;
}

bool ParseModuleBytes(const std::string& name, const std::vector<uint8_t>& bytes, ModuleFile& out,
                      std::string& error) {
  out = ModuleFile{};
  out.fileSize = bytes.size();
  out.image = bytes;
  if (bytes.size() < kHeaderSize || ReadU32(bytes.data()) != kModuleMagic) {
    error = name + ": not a module image";
    return false;
  }
  return true;
}

bool ReadModuleFile(const std::string& path, ModuleFile& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  return ParseModuleBytes(path, bytes, out, error);
}

}  // namespace tune::tool
