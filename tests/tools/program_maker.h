// A PE32+ program made in the tests with the layout of tunedemo.exe, for
// `tune program --program`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "module/image.h"
#include "program/program_file.h"

namespace tune::tool {

using namespace exe;  // the program writer's names (pe::, kSongSection, ProgramChecksum)

inline constexpr uint32_t kFileAlignment = 0x200;
inline constexpr uint32_t kSectionAlignment = 0x1000;

inline uint32_t AlignUp(uint64_t value, uint32_t alignment) {
  return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

// Where MakeProgram puts its headers: "PE\0\0", the optional header, the
// section table (.text, .data, .bss, .song).
inline constexpr size_t kMadePe = 0x80;
inline constexpr size_t kMadeOptional = kMadePe + pe::kOptional;
inline constexpr size_t kMadeTable = kMadeOptional + pe::kOptDirectories + 16 * 8;

// A PE32+ program as the linker lays out tunedemo.exe: headers, then code,
// data, an uninitialised section and the song last, each section's file
// contents aligned to 512 bytes and its memory to 4096.
inline std::vector<uint8_t> MakeProgram(const std::vector<uint8_t>& song, bool withChecksum) {
  struct Section {
    const char* name;
    uint32_t bytes;     // contents in the file (0: none)
    uint32_t memory;    // size in memory
    uint32_t flags;
  };
  const Section sections[] = {
      {".text", 0x300, 0x2F0, 0x60000020},
      {".data", 0x80, 0x80, 0xC0000040},
      {".bss", 0, 0x88000, 0xC0000080},
      {".song", static_cast<uint32_t>(song.size()), static_cast<uint32_t>(song.size()), 0x40000040},
  };
  constexpr size_t kPe = kMadePe;
  const size_t optional = kMadeOptional;
  const size_t optionalSize = pe::kOptDirectories + 16 * 8;
  const size_t table = kMadeTable;
  const uint32_t headers = AlignUp(table + std::size(sections) * pe::kSectionRecord, kFileAlignment);
  std::vector<uint8_t> file(headers, 0);
  file[0] = 'M';
  file[1] = 'Z';
  WriteU32(&file[pe::kDosNewHeader], kPe);
  WriteU32(&file[kPe], 0x00004550);
  WriteU16(&file[kPe + 4], 0x8664);
  WriteU16(&file[kPe + pe::kCoffSections], static_cast<uint16_t>(std::size(sections)));
  WriteU16(&file[kPe + pe::kCoffOptionalSize], static_cast<uint16_t>(optionalSize));
  WriteU16(&file[optional + pe::kOptMagic], pe::kMagicPe32Plus);
  WriteU32(&file[optional + pe::kOptSectionAlignment], kSectionAlignment);
  WriteU32(&file[optional + pe::kOptFileAlignment], kFileAlignment);
  WriteU32(&file[optional + pe::kOptHeadersSize], headers);
  WriteU32(&file[optional + pe::kOptDirectoryCount], 16);
  uint32_t address = kSectionAlignment;
  uint32_t initialized = 0;
  for (size_t i = 0; i < std::size(sections); ++i) {
    const Section& s = sections[i];
    uint8_t* record = &file[table + i * pe::kSectionRecord];
    std::copy_n(s.name, std::char_traits<char>::length(s.name), record);
    WriteU32(record + pe::kSecVirtualSize, s.memory);
    WriteU32(record + pe::kSecVirtualAddress, address);
    WriteU32(record + pe::kSecFlags, s.flags);
    if (s.bytes != 0) {
      WriteU32(record + pe::kSecRawOffset, static_cast<uint32_t>(file.size()));
      WriteU32(record + pe::kSecRawSize, AlignUp(s.bytes, kFileAlignment));
      const size_t at = file.size();
      file.resize(at + AlignUp(s.bytes, kFileAlignment), 0);
      if (std::string(s.name) == kSongSection) {
        std::copy(song.begin(), song.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        for (uint32_t k = 0; k < s.bytes; ++k) file[at + k] = static_cast<uint8_t>(k * 13 + i);
      }
      if (s.flags & pe::kSecInitializedData) initialized += AlignUp(s.bytes, kFileAlignment);
    }
    address = AlignUp(uint64_t{address} + s.memory, kSectionAlignment);
  }
  WriteU32(&file[optional + pe::kOptInitializedData], initialized);
  WriteU32(&file[optional + pe::kOptImageSize], address);
  if (withChecksum) {
    WriteU32(&file[optional + pe::kOptChecksum], ProgramChecksum(file, optional + pe::kOptChecksum));
  }
  return file;
}

}  // namespace tune::tool
