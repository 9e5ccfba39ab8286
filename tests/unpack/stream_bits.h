// Hand-built packed streams for the unpacker's tests: one call per code,
// written bit by bit, independent of the packer.
#pragma once

#include <cstdint>
#include <vector>

namespace tune::test {

class StreamBits {
 public:
  // n bits of v, most significant first.
  StreamBits& Put(uint64_t v, int n) {
    for (int k = n - 1; k >= 0; --k) bits_.push_back(static_cast<uint8_t>((v >> k) & 1));
    return *this;
  }
  // The gamma code: the bits below the leading 1, each followed by a
  // continue-bit (1: more follow).
  StreamBits& Gamma(uint32_t v) {
    int top = 31;
    while (!((v >> top) & 1)) --top;
    for (int k = top - 1; k >= 0; --k) {
      Put((v >> k) & 1, 1);
      Put(k > 0 ? 1 : 0, 1);
    }
    return *this;
  }

  StreamBits& Width8() { return Put(0b001'0000'0'1, 9); }
  StreamBits& Width7(uint8_t base) { return Put(0b001'0000'0'0, 9).Put(base, 8); }
  StreamBits& Literal(uint32_t v, int width) { return Put(1, 1).Put(v, width); }
  StreamBits& Reference(uint32_t g, uint32_t low, int offsetWidth, uint32_t n) {
    return Put(0b01, 2).Gamma(g).Put(low, offsetWidth).Gamma(n);
  }
  StreamBits& Repeat(uint32_t n) { return Put(0b01, 2).Gamma(2).Gamma(n); }
  StreamBits& Nibble(uint32_t c) { return Put(0b001, 3).Put(c, 4); }
  // Raw blocks of 256 bytes each, chained with 1 bits.
  StreamBits& Raw(const std::vector<uint8_t>& bytes) {
    Put(0b001'0000'1, 8);
    for (size_t i = 0; i < bytes.size(); ++i) {
      Put(bytes[i], 8);
      if (i % 256 == 255) Put(i + 1 < bytes.size() ? 1 : 0, 1);
    }
    return *this;
  }
  StreamBits& Short(uint32_t d, uint32_t m) { return Put(0, 3).Put(d, 7).Put(m, 2); }
  StreamBits& DistanceWidth(uint32_t m, uint32_t v) { return Put(0, 10).Put(m, 2).Put(v, static_cast<int>(m) + 3); }
  StreamBits& End() { return Put(0, 12); }

  size_t size() const { return bits_.size(); }

  // The stream as 32-bit little-endian words, padded with zero bits.
  std::vector<uint8_t> Words() const {
    std::vector<uint8_t> out;
    for (size_t w = 0; w < bits_.size(); w += 32) {
      uint32_t word = 0;
      for (size_t k = 0; k < 32; ++k) word = (word << 1) | (w + k < bits_.size() ? bits_[w + k] : 0u);
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(word >> (8 * k)));
    }
    return out;
  }

  // Header ("QV", size, checksum) and the stream.
  std::vector<uint8_t> Packed(uint32_t unpackedSize, uint32_t checksum) const {
    std::vector<uint8_t> out = {0x51, 0x56};
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(unpackedSize >> (8 * k)));
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(checksum >> (8 * k)));
    const std::vector<uint8_t> words = Words();
    out.insert(out.end(), words.begin(), words.end());
    return out;
  }

 private:
  std::vector<uint8_t> bits_;
};

}  // namespace tune::test
