// The Windows program as a file: a PE32+ image whose last section, ".song",
// holds the packed song that the program plays. Replacing that section's
// contents gives the same program with another song.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tune::exe {

// Header offsets of the PE32+ format that the rewrite reads and corrects.
namespace pe {
inline constexpr size_t kDosNewHeader = 0x3C;      // u32: offset of "PE\0\0"
inline constexpr size_t kCoffSections = 6;         // u16, from "PE\0\0"
inline constexpr size_t kCoffOptionalSize = 20;    // u16, from "PE\0\0"
inline constexpr size_t kOptional = 24;            // optional header, from "PE\0\0"
inline constexpr size_t kOptMagic = 0;             // u16: 0x20B for PE32+
inline constexpr size_t kOptInitializedData = 8;   // u32
inline constexpr size_t kOptSectionAlignment = 32; // u32
inline constexpr size_t kOptFileAlignment = 36;    // u32
inline constexpr size_t kOptImageSize = 56;        // u32
inline constexpr size_t kOptHeadersSize = 60;      // u32
inline constexpr size_t kOptChecksum = 64;         // u32
inline constexpr size_t kOptDirectoryCount = 108;  // u32
inline constexpr size_t kOptDirectories = 112;     // 8 bytes each: address, size
inline constexpr size_t kCertificateDirectory = 4; // its address is a file offset
inline constexpr size_t kSectionRecord = 40;
inline constexpr size_t kSecVirtualSize = 8;       // u32
inline constexpr size_t kSecVirtualAddress = 12;   // u32
inline constexpr size_t kSecRawSize = 16;          // u32
inline constexpr size_t kSecRawOffset = 20;        // u32
inline constexpr size_t kSecFlags = 36;            // u32
inline constexpr uint32_t kSecInitializedData = 0x40;
inline constexpr uint16_t kMagicPe32Plus = 0x20B;
inline constexpr uint32_t kMaxDirectories = 16;
inline constexpr uint32_t kMinFileAlignment = 512;     // what Windows loads
inline constexpr uint32_t kMaxFileAlignment = 65536;
inline constexpr uint32_t kMaxSectionAlignment = 1u << 21;
}  // namespace pe

inline constexpr char kSongSection[] = ".song";

// One section as the section table gives it.
struct ProgramSection {
  std::string name;
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawOffset = 0;
  uint32_t rawSize = 0;
  uint32_t flags = 0;
};

// What the headers say, read with every offset checked against the file.
struct ProgramLayout {
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t imageSize = 0;
  uint32_t headersSize = 0;
  uint32_t initializedData = 0;
  uint32_t checksum = 0;
  std::vector<ProgramSection> sections;  // in table order
};

// Reads the headers of a PE32+ file. False with `problem` set (no file name)
// when the bytes are not one or a header points outside the file.
bool ReadProgramLayout(const std::vector<uint8_t>& file, ProgramLayout& layout,
                       std::string& problem);

// Checks every field that ReplaceProgramSong relies on, as Windows would
// load the program: the alignments powers of two (the file's 512 to 64 KiB,
// memory's from there to 2 MiB), the headers' size, the sections aligned,
// in ascending order without overlap in the file and in memory, one ".song"
// and last, the image size where the last section ends, at most 16 data
// directories inside the optional header. False with `problem` set (one
// phrase, no file name) otherwise.
bool CheckProgram(const std::vector<uint8_t>& file, std::string& problem);

// The standard PE checksum: 16-bit sums with carries folded in, the checksum
// field left out, plus the file's length.
uint32_t ProgramChecksum(const std::vector<uint8_t>& file, size_t checksumOffset);

// `program` with the contents of its ".song" section replaced by `song`: the
// section's sizes, the image size, the initialized-data size and the
// checksum (when the original has one) are corrected; everything before the
// section stays byte for byte. The section must be the last one, in the file
// and in memory, with nothing after it. False with `problem` set otherwise.
bool ReplaceProgramSong(const std::vector<uint8_t>& program, const std::vector<uint8_t>& song,
                        std::vector<uint8_t>& out, std::string& problem);

}  // namespace tune::exe
