/*
 * Parses and checks a PE32+ file's headers and rewrites its ".song" section. FindHeaders finds the
 * PE signature, the optional header and the section table, checking every offset against the file.
 * ReadProgramLayout copies the header fields and section records into a ProgramLayout.
 * CheckProgram adds the alignment, headers-size, directory and section-order checks on top of it.
 * ReplaceProgramSong runs those checks, copies everything before the song section, appends the new
 * song padded to the file alignment and patches the sizes and checksum. The checking functions
 * report failure as false with a one-phrase problem.
 */
#include "program/program_file.h"

#include <algorithm>

#include "module/image.h"

namespace tune::exe {

namespace {

// Compares size against what is left after offset instead of adding the two, so the test cannot
// wrap around; a 100-byte file with offset 90 and size 20 fails because 20 > 10.
bool Fits(const std::vector<uint8_t>& file, uint64_t offset, uint64_t size) {
  return offset <= file.size() && size <= file.size() - offset;
}

// The alignment must be nonzero. For example, 0x1234 aligned to 0x200 gives (0x1234 + 0x1FF) /
// 0x200 * 0x200 = 0x1400.
uint64_t AlignUp(uint64_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Offsets of the optional header and the section table, checked.
struct Headers {
  size_t optional = 0;
  size_t table = 0;
  uint32_t count = 0;
};

// Each check makes room for the reads after it: the DOS header, then the signature and COFF
// header, then the optional header, then the section table.
bool FindHeaders(const std::vector<uint8_t>& file, Headers& h, std::string& problem) {
  // The file needs bytes up to the end of the u32 at kDosNewHeader, so both 'M' 'Z' bytes and the
  // PE offset can be read.
  if (!Fits(file, 0, pe::kDosNewHeader + 4) || file[0] != 'M' || file[1] != 'Z') {
    problem = "not a Windows program (no MZ header)";
    return false;
  }
  const uint32_t pe = ReadU32(&file[pe::kDosNewHeader]);
  // Fitting kOptional bytes from the signature covers the 4-byte signature and the COFF header, so
  // the two u16 reads below are in range.
  if (!Fits(file, pe, pe::kOptional) || ReadU32(&file[pe]) != 0x00004550u) {
    problem = "not a Windows program (no PE header)";
    return false;
  }
  const uint16_t optionalSize = ReadU16(&file[pe + pe::kCoffOptionalSize]);
  h.optional = pe + pe::kOptional;
  h.count = ReadU16(&file[pe + pe::kCoffSections]);
  // The section table follows the optional header directly, so its offset depends on the declared
  // optional-header size.
  h.table = h.optional + optionalSize;
  // A size of at least kOptDirectories keeps every fixed field read later, up to the directory
  // count, inside the checked range.
  if (optionalSize < pe::kOptDirectories || !Fits(file, h.optional, optionalSize) ||
      ReadU16(&file[h.optional + pe::kOptMagic]) != pe::kMagicPe32Plus) {
    problem = "not a 64-bit Windows program (no PE32+ optional header)";
    return false;
  }
  if (!Fits(file, h.table, uint64_t{h.count} * pe::kSectionRecord)) {
    problem = "section table past the end of the file";
    return false;
  }
  return true;
}

}  // namespace

bool ReadProgramLayout(const std::vector<uint8_t>& file, ProgramLayout& layout,
                       std::string& problem) {
  Headers h;
  if (!FindHeaders(file, h, problem)) return false;
  const uint8_t* o = &file[h.optional];
  // The layout is reset only after the headers are found. On a later failure it may still hold the
  // sections read so far.
  layout = ProgramLayout{};
  layout.sectionAlignment = ReadU32(o + pe::kOptSectionAlignment);
  layout.fileAlignment = ReadU32(o + pe::kOptFileAlignment);
  layout.imageSize = ReadU32(o + pe::kOptImageSize);
  layout.headersSize = ReadU32(o + pe::kOptHeadersSize);
  layout.initializedData = ReadU32(o + pe::kOptInitializedData);
  layout.checksum = ReadU32(o + pe::kOptChecksum);
  // Zero alignments are rejected here because AlignUp and the modulo checks in CheckSections
  // divide by them.
  if (layout.fileAlignment == 0 || layout.sectionAlignment == 0) {
    problem = "an alignment of 0 in the optional header";
    return false;
  }
  for (uint32_t i = 0; i < h.count; ++i) {
    const uint8_t* s = &file[h.table + size_t{i} * pe::kSectionRecord];
    ProgramSection section;
    // A name takes up to 8 bytes and stops at the first NUL; a full 8-byte name has no terminator.
    for (size_t k = 0; k < 8 && s[k] != 0; ++k) section.name += static_cast<char>(s[k]);
    section.virtualSize = ReadU32(s + pe::kSecVirtualSize);
    section.virtualAddress = ReadU32(s + pe::kSecVirtualAddress);
    section.rawSize = ReadU32(s + pe::kSecRawSize);
    section.rawOffset = ReadU32(s + pe::kSecRawOffset);
    section.flags = ReadU32(s + pe::kSecFlags);
    // Sections with no file contents have their rawOffset left unchecked.
    if (section.rawSize != 0 && !Fits(file, section.rawOffset, section.rawSize)) {
      problem = "section " + section.name + " lies past the end of the file";
      return false;
    }
    layout.sections.push_back(section);
  }
  return true;
}

namespace {

// Clearing the lowest set bit with value & (value - 1) leaves 0 only for a power of two: 4096 &
// 4095 is 0, while 4608 & 4607 is 512.
bool PowerOfTwoIn(uint32_t value, uint32_t low, uint32_t high) {
  return value >= low && value <= high && (value & (value - 1)) == 0;
}

// The bytes a section takes in memory: its virtual size, or its file
// contents when that is 0.
uint64_t MemorySize(const ProgramSection& s) { return s.virtualSize != 0 ? s.virtualSize : s.rawSize; }

// Walks the sections in table order, keeping the lowest address and file offset that the next
// section may take. Memory starts at the headers' size aligned to the section alignment, and the
// file starts at the headers' size. With headers of 0x400 and an alignment of 0x1000, the first
// section must lie at 0x1000 or above.
bool CheckSections(const ProgramLayout& layout, std::string& problem) {
  const std::vector<ProgramSection>& sections = layout.sections;
  if (std::none_of(sections.begin(), sections.end(), [](const ProgramSection& s) { return s.name == kSongSection; })) {
    problem = std::string("no ") + kSongSection + " section: not a tunedemo program";
    return false;
  }
  // The sections are not empty here, because the check before this one found a ".song".
  if (sections.back().name != kSongSection) {
    problem = std::string("the ") + kSongSection + " section is not the last in the section table";
    return false;
  }
  uint64_t nextAddress = AlignUp(layout.headersSize, layout.sectionAlignment);
  uint64_t nextRaw = layout.headersSize;
  for (size_t i = 0; i < sections.size(); ++i) {
    const ProgramSection& s = sections[i];
    // The last section is ".song", so a ".song" at any earlier index is a second one.
    if (i + 1 < sections.size() && s.name == kSongSection) {
      problem = std::string("more than one ") + kSongSection + " section";
      return false;
    }
    if (s.virtualAddress % layout.sectionAlignment != 0 || s.virtualAddress < nextAddress) {
      problem = "section " + s.name + " overlaps the one before it in memory, or is not aligned";
      return false;
    }
    nextAddress = AlignUp(uint64_t{s.virtualAddress} + MemorySize(s), layout.sectionAlignment);
    // A section without file contents still advances the memory cursor but not the file cursor.
    if (s.rawSize == 0) continue;
    if (s.rawOffset % layout.fileAlignment != 0 || s.rawSize % layout.fileAlignment != 0 || s.rawOffset < nextRaw) {
      problem = "section " + s.name + " overlaps the one before it in the file, or is not aligned";
      return false;
    }
    nextRaw = uint64_t{s.rawOffset} + s.rawSize;
  }
  if (layout.imageSize != nextAddress) {
    problem = "the image size " + std::to_string(layout.imageSize) + " is not where the last section ends (" +
              std::to_string(nextAddress) + ")";
    return false;
  }
  return true;
}

}  // namespace

bool CheckProgram(const std::vector<uint8_t>& file, std::string& problem) {
  ProgramLayout layout;
  if (!ReadProgramLayout(file, layout, problem)) return false;
  Headers h;
  // ReadProgramLayout has already succeeded, so this call finds the same headers and cannot fail.
  FindHeaders(file, h, problem);
  if (!PowerOfTwoIn(layout.fileAlignment, pe::kMinFileAlignment, pe::kMaxFileAlignment)) {
    problem = "file alignment " + std::to_string(layout.fileAlignment) + " is not a power of two from 512 to 65536";
    return false;
  }
  if (!PowerOfTwoIn(layout.sectionAlignment, layout.fileAlignment, pe::kMaxSectionAlignment)) {
    problem = "section alignment " + std::to_string(layout.sectionAlignment) +
              " is not a power of two from the file alignment to 2 MiB";
    return false;
  }
  // The headers' size must be file-aligned, cover the whole section table and lie within the file.
  if (layout.headersSize % layout.fileAlignment != 0 || layout.headersSize < h.table + h.count * pe::kSectionRecord ||
      layout.headersSize > file.size()) {
    problem = "the headers' size " + std::to_string(layout.headersSize) + " does not fit the headers and the file";
    return false;
  }
  const size_t optionalSize = h.table - h.optional;
  const uint32_t directories = ReadU32(&file[h.optional + pe::kOptDirectoryCount]);
  // Each directory takes 8 bytes from kOptDirectories: 16 directories need 112 + 128 = 240 bytes
  // of optional header.
  if (directories > pe::kMaxDirectories || pe::kOptDirectories + size_t{directories} * 8 > optionalSize) {
    problem = std::to_string(directories) + " data directories do not fit the optional header";
    return false;
  }
  return CheckSections(layout, problem);
}

// Adds the file as little-endian 16-bit words, with an odd last byte taken as a low byte. The
// carry is folded back after each addition: 0xFFFF + 0x0002 = 0x10001 folds to 0x0002. The two
// words at checksumOffset are skipped.
uint32_t ProgramChecksum(const std::vector<uint8_t>& file, size_t checksumOffset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    if (i == checksumOffset || i == checksumOffset + 2) continue;
    const uint32_t word = file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0u);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

bool ReplaceProgramSong(const std::vector<uint8_t>& program, const std::vector<uint8_t>& song,
                        std::vector<uint8_t>& out, std::string& problem) {
  // Once CheckProgram has passed, the layout and headers are read again; FindHeaders cannot fail
  // on them.
  if (!CheckProgram(program, problem)) return false;
  ProgramLayout layout;
  if (!ReadProgramLayout(program, layout, problem)) return false;
  Headers h;
  FindHeaders(program, h, problem);

  size_t index = layout.sections.size();
  for (size_t i = 0; i < layout.sections.size(); ++i) {
    if (layout.sections[i].name == kSongSection) index = i;
  }
  if (index == layout.sections.size()) {
    problem = std::string("no ") + kSongSection + " section: not a tunedemo program";
    return false;
  }
  const ProgramSection& old = layout.sections[index];
  // Every other section must start below the song section in memory and, when it has file
  // contents, in the file.
  for (size_t i = 0; i < layout.sections.size(); ++i) {
    const ProgramSection& s = layout.sections[i];
    if (i == index) continue;
    if (s.virtualAddress >= old.virtualAddress || (s.rawSize != 0 && s.rawOffset >= old.rawOffset)) {
      problem = std::string("the ") + kSongSection + " section is not the last";
      return false;
    }
  }
  // The song's contents must end exactly at the end of the file, because the copy below keeps only
  // the bytes before rawOffset.
  if (uint64_t{old.rawOffset} + old.rawSize != program.size()) {
    problem = std::string("data after the ") + kSongSection + " section";
    return false;
  }
  const uint8_t* directories = &program[h.optional + pe::kOptDirectories];
  const uint32_t directoryCount = ReadU32(&program[h.optional + pe::kOptDirectoryCount]);
  // The certificate entry's size field, 4 bytes into its 8-byte record, is read only when the
  // directory count includes it and it lies before the section table.
  if (directoryCount > pe::kCertificateDirectory &&
      h.optional + pe::kOptDirectories + 8 * (pe::kCertificateDirectory + 1) <= h.table &&
      ReadU32(directories + 8 * pe::kCertificateDirectory + 4) != 0) {
    problem = "the program is signed; a signature would not survive a new song";
    return false;
  }

  // For example, a 1000-byte song with a file alignment of 512 takes 1024 raw bytes. At virtual
  // address 0x5000 with a section alignment of 0x1000, the image ends at AlignUp(0x53E8) = 0x6000.
  const uint64_t rawSize = AlignUp(song.size(), layout.fileAlignment);
  const uint64_t imageEnd = AlignUp(uint64_t{old.virtualAddress} + song.size(), layout.sectionAlignment);
  // Besides an empty song, any size that would overflow the header's 32-bit fields is refused.
  if (song.empty() || old.rawOffset + rawSize > UINT32_MAX || imageEnd > UINT32_MAX) {
    problem = "the song does not fit a program";
    return false;
  }

  out.assign(program.begin(), program.begin() + old.rawOffset);
  out.insert(out.end(), song.begin(), song.end());
  // The song is padded with zeros up to its file-aligned raw size.
  out.resize(old.rawOffset + rawSize, 0);
  uint8_t* section = &out[h.table + index * pe::kSectionRecord];
  // The virtual size is the exact song length, while the raw size is the padded one.
  WriteU32(section + pe::kSecVirtualSize, static_cast<uint32_t>(song.size()));
  WriteU32(section + pe::kSecRawSize, static_cast<uint32_t>(rawSize));
  uint8_t* optional = &out[h.optional];
  WriteU32(optional + pe::kOptImageSize, static_cast<uint32_t>(imageEnd));
  // The initialized-data total changes only by the difference between the section's old and new
  // raw sizes.
  if ((old.flags & pe::kSecInitializedData) != 0) {
    WriteU32(optional + pe::kOptInitializedData,
             static_cast<uint32_t>(layout.initializedData - old.rawSize + rawSize));
  }
  // The checksum is rewritten only when the original had a nonzero one. It is computed over the
  // new bytes with the old field skipped.
  if (layout.checksum != 0) {
    WriteU32(optional + pe::kOptChecksum, ProgramChecksum(out, h.optional + pe::kOptChecksum));
  }
  return true;
}

}  // namespace tune::exe
