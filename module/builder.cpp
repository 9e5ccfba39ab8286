/*
 * Turns a ModuleDescription into a module image. BuildModuleImage checks the counts, fills a
 * ModuleHeader, and appends instrument records, packed patterns and the sample area in that order,
 * noting each one's image offset in the header's tables. It writes the header into the first
 * kHeaderSize bytes last, once every offset and point count is known. Sample numbers are settled
 * before any record is written, so each sample record and the sample table agree.
 */
#include "module/builder.h"

#include <map>
#include <stdexcept>

namespace tune {

// The header's fields at their offsets (the engine only ever reads them).
void WriteModuleHeader(const ModuleHeader& h, uint8_t* image) {
  namespace o = header_offset;
  WriteU32(image + o::magic, h.magic);
  WriteU32(image + o::songLength, h.songLength);
  WriteU32(image + o::restartPosition, h.restartPosition);
  WriteU32(image + o::channelCount, h.channelCount);
  WriteU32(image + o::patternCount, h.patternCount);
  WriteU32(image + o::instrumentCount, h.instrumentCount);
  image[o::initialSpeed] = h.initialSpeed;
  image[o::initialTempo] = h.initialTempo;
  WriteU16(image + o::flags, h.flags);
  WriteU32(image + o::sampleDataOffset, h.sampleDataOffset);
  WriteU32(image + o::data8Points, h.data8Points);
  WriteU32(image + o::data16Points, h.data16Points);
  // Signed periods are stored as their two's-complement bits, and ReadI32 gives them back.
  WriteU32(image + o::minPeriod, static_cast<uint32_t>(h.minPeriod));
  WriteU32(image + o::maxPeriod, static_cast<uint32_t>(h.maxPeriod));
  for (int i = 0; i < kMaxChannels; ++i) image[o::channelPanning + i] = h.channelPanning[i];
  // All kMaxOrders bytes are written; BuildModuleImage zero-initialises the entries past
  // songLength.
  for (int i = 0; i < kMaxOrders; ++i) image[o::orderTable + i] = h.orderTable[i];
  for (int i = 0; i < kMaxInstruments; ++i)
    WriteU32(image + o::instrumentTable + 4 * i, h.instrumentTable[i]);
  for (int i = 0; i < kMaxPatterns; ++i)
    WriteU32(image + o::patternTable + 4 * i, h.patternTable[i]);
  for (int i = 0; i < kMaxSamples; ++i)
    WriteU32(image + o::sampleTable + 4 * i, h.sampleTable[i]);
}

BuilderEnvelope BuilderEnvelope::Flat(uint16_t value) {
  BuilderEnvelope e;
  // Two identical points at tick 1, with lastPoint left at 0.
  e.points[0] = {1, value};
  e.points[1] = {1, value};
  return e;
}

void BuilderSample::AddGuardPoint() {
  // For a forward or ping-pong loop the guard copies the loop start, otherwise the point before
  // endPoint. With endPoint 0 or an index outside `points`, the guard is 0.
  const bool loops = (typeFlags & (kSampleForwardLoop | kSamplePingPong)) != 0;
  int16_t guard = 0;
  if (loops && loopStart < points.size()) {
    guard = points[loopStart];
  } else if (endPoint > 0 && endPoint - 1 < points.size()) {
    guard = points[endPoint - 1];
  }
  // resize pads a short vector with zeros and cuts off points past endPoint. Example: endPoint 4,
  // points {10,20,30,40}, no loop, gives {10,20,30,40,40}.
  points.resize(static_cast<size_t>(endPoint) + 1, 0);
  points[endPoint] = guard;
}

std::vector<uint8_t> BuildPatternBytes(const BuilderPattern& pattern) {
  // Layout: a 4-byte row count, then for each row its events (a mask byte and its fields), then a
  // 0 byte ending the row.
  std::vector<uint8_t> out(4);
  WriteU32(out.data(), static_cast<uint32_t>(pattern.rows.size()));
  for (const auto& row : pattern.rows) {
    for (const BuilderEvent& e : row) {
      // Channel bits beyond kEventChannelMask are dropped, so channel 33 lands on channel 1.
      uint8_t mask = static_cast<uint8_t>(e.channel & kEventChannelMask);
      if (e.hasNote) mask |= kEventHasNote;
      if (e.hasVolume) mask |= kEventHasVolume;
      if (e.hasEffect) mask |= kEventHasEffect;
      // This also keeps a mask from being 0 (channel 0, no fields), which would match the 0 byte
      // that ends a row.
      if ((mask & 0xE0) == 0) continue;  // an event with nothing in it is left out
      out.push_back(mask);
      if (e.hasNote) {
        out.push_back(e.note);
        out.push_back(e.instrument);
      }
      if (e.hasVolume) out.push_back(e.volume);
      if (e.hasEffect) {
        out.push_back(e.effect);
        out.push_back(e.param);
      }
    }
    out.push_back(0);
  }
  return out;
}

namespace {
// The four index bytes, then kEnvelopePoints pairs of u16 (ticks, value): 4 + 12 × 4 = 52 bytes,
// kEnvelopeRecordSize.
void WriteEnvelope(const BuilderEnvelope& e, uint8_t* p) {
  p[0] = e.lastPoint;
  p[1] = e.sustainPoint;
  p[2] = e.loopStartPoint;
  p[3] = e.loopEndPoint;
  for (int i = 0; i < kEnvelopePoints; ++i) {
    WriteU16(p + 4 + 4 * i, e.points[i][0]);
    WriteU16(p + 6 + 4 * i, e.points[i][1]);
  }
}
}  // namespace

std::vector<uint8_t> BuildModuleImage(const ModuleDescription& d) {
  // An empty order list is refused, as is one longer than the order table.
  if (d.orders.empty() || d.orders.size() > kMaxOrders)
    throw std::invalid_argument("module needs 1 to 256 orders");
  if (d.patterns.size() > kMaxPatterns) throw std::invalid_argument("too many patterns");
  if (d.instruments.size() > kMaxInstruments) throw std::invalid_argument("too many instruments");

  ModuleHeader h{};
  h.magic = kModuleMagic;
  h.songLength = static_cast<uint32_t>(d.orders.size());
  h.restartPosition = d.restartPosition;
  h.channelCount = d.channelCount;
  // A given patternCount goes into the header as it is; the tables are still filled from
  // `patterns`.
  h.patternCount = d.patternCount.value_or(static_cast<uint32_t>(d.patterns.size()));
  h.instrumentCount = d.instrumentCount.value_or(static_cast<uint32_t>(d.instruments.size()));
  h.initialSpeed = d.initialSpeed;
  h.initialTempo = d.initialTempo;
  h.flags = d.flags;
  h.minPeriod = d.minPeriod;
  h.maxPeriod = d.maxPeriod;
  for (int i = 0; i < kMaxChannels; ++i) h.channelPanning[i] = d.channelPanning[i];
  for (size_t i = 0; i < d.orders.size(); ++i) h.orderTable[i] = d.orders[i];

  // The header area is zero-filled up front so the records start at kHeaderSize; WriteModuleHeader
  // overwrites it at the end.
  std::vector<uint8_t> image(kHeaderSize, 0);

  // Sample numbers: explicit ones stand, the others are handed out in order
  // of appearance, skipping numbers already taken.
  std::map<uint16_t, const BuilderSample*> byNumber;
  // numbers[i][k] is the sample number of instrument i's sample k. In the first pass, when two
  // samples give the same explicit number, the first one keeps the map entry.
  std::vector<std::vector<uint16_t>> numbers(d.instruments.size());
  for (const auto& inst : d.instruments)
    for (const auto& s : inst.samples)
      if (s.sampleNumber && !byNumber.count(*s.sampleNumber)) byNumber[*s.sampleNumber] = &s;
  // Automatic numbers only move forward past taken ones. With 0 and 2 explicit, the unnumbered
  // samples get 1, 3, 4, and so on.
  uint16_t next = 0;
  for (size_t i = 0; i < d.instruments.size(); ++i) {
    for (const auto& s : d.instruments[i].samples) {
      uint16_t n;
      if (s.sampleNumber) {
        n = *s.sampleNumber;
      } else {
        while (byNumber.count(next)) ++next;
        // Running past the sample table throws instead of wrapping.
        if (next >= kMaxSamples) throw std::invalid_argument("too many samples");
        n = next;
        byNumber[n] = &s;
      }
      numbers[i].push_back(n);
    }
  }

  // Instrument records.
  for (size_t i = 0; i < d.instruments.size(); ++i) {
    const BuilderInstrument& inst = d.instruments[i];
    const size_t at = image.size();
    h.instrumentTable[i] = static_cast<uint32_t>(at);
    // Each record is kInstrumentBaseSize plus 16 bytes per sample; 3 samples give 256 + 48 = 304
    // bytes.
    image.resize(at + InstrumentRecordSize(static_cast<uint32_t>(inst.samples.size())), 0);
    // p is taken after the resize, since resizing can move the vector's storage.
    uint8_t* p = image.data() + at;
    WriteU32(p + instrument_offset::sampleCount, static_cast<uint32_t>(inst.samples.size()));
    for (int k = 0; k < kNotesInMap; ++k) p[instrument_offset::noteSampleMap + k] = inst.noteSampleMap[k];
    WriteU16(p + instrument_offset::fadeoutStep, inst.fadeoutStep);
    p[instrument_offset::vibratoType] = inst.vibratoType;
    p[instrument_offset::vibratoSweep] = inst.vibratoSweep;
    p[instrument_offset::vibratoDepth] = inst.vibratoDepth;
    p[instrument_offset::vibratoRate] = inst.vibratoRate;
    WriteEnvelope(inst.volumeEnvelope, p + instrument_offset::volumeEnvelope);
    WriteEnvelope(inst.panningEnvelope, p + instrument_offset::panningEnvelope);
    for (size_t k = 0; k < inst.samples.size(); ++k) {
      const BuilderSample& s = inst.samples[k];
      // The record carries the resolved number, so explicit and assigned numbers both reach the
      // image.
      SampleRecord r{s.loopStart, s.endPoint,   s.typeFlags,   s.defaultVolume,
                     s.defaultPanning, s.pitch, numbers[i][k], s.reserved};
      WriteSampleRecord(r, p + instrument_offset::samples + k * kSampleRecordSize);
    }
  }

  // Patterns.
  for (size_t i = 0; i < d.patterns.size(); ++i) {
    // Patterns sit back to back with no padding; each table entry is the offset of a row count.
    h.patternTable[i] = static_cast<uint32_t>(image.size());
    const std::vector<uint8_t> bytes = BuildPatternBytes(d.patterns[i]);
    image.insert(image.end(), bytes.begin(), bytes.end());
  }

  // Sample area: 8-bit block, then 16-bit block, in one allocation.
  size_t sampleBytes = 0;
  // Two bytes per point for 16-bit samples, one otherwise; the sum lets reserve make room once.
  for (const auto& [n, s] : byNumber) sampleBytes += s->points.size() * ((s->typeFlags & kSample16Bit) ? 2 : 1);
  image.reserve(image.size() + sampleBytes);
  h.sampleDataOffset = static_cast<uint32_t>(image.size());
  const bool delta = (d.flags & kFlagDeltaCoded) != 0;
  // prev8 carries across samples, so delta coding runs through the whole 8-bit block as one
  // stream. Points 5, 3, then a next sample's 4, give bytes 5, 254, 1.
  uint8_t prev8 = 0;
  // byNumber is ordered by sample number, so each block holds its samples by ascending number, not
  // by instrument.
  for (const auto& [n, s] : byNumber) {
    if (s->typeFlags & kSample16Bit) continue;
    h.sampleTable[n] = static_cast<uint32_t>(image.size());
    for (int16_t v : s->points) {
      // Only the low byte of an 8-bit point is kept, so -1 is stored as 255.
      const uint8_t b = static_cast<uint8_t>(v);
      image.push_back(delta ? static_cast<uint8_t>(b - prev8) : b);
      prev8 = b;
    }
    // Counts points, not bytes.
    h.data8Points += static_cast<uint32_t>(s->points.size());
  }
  // The 16-bit block has its own running value, starting again at 0.
  uint16_t prev16 = 0;
  for (const auto& [n, s] : byNumber) {
    if (!(s->typeFlags & kSample16Bit)) continue;
    h.sampleTable[n] = static_cast<uint32_t>(image.size());
    for (int16_t v : s->points) {
      const uint16_t w = static_cast<uint16_t>(v);
      const uint16_t stored = delta ? static_cast<uint16_t>(w - prev16) : w;
      // Low byte first, matching ReadU16.
      image.push_back(static_cast<uint8_t>(stored));
      image.push_back(static_cast<uint8_t>(stored >> 8));
      prev16 = w;
    }
    h.data16Points += static_cast<uint32_t>(s->points.size());
  }

  // Written last, after every table entry and point count is known.
  WriteModuleHeader(h, image.data());
  return image;
}

}  // namespace tune
