/*
 * Gathers what `tune info` reports about an opened song into a SongInfo and writes it as one JSON
 * object. DescribeSong reads the module header, the order list, the patterns that list plays,
 * every instrument with its envelopes and samples, and each channel's use. It then copies the
 * conversion's notes and times the whole song and each subsong by walking the image. SongInfoJson
 * joins the fields by string concatenation: text goes through JsonString, numbers through Num and
 * Int, and lists through JsonArray.
 */
#include "inspect/song_info.h"

#include <cstdio>

#include "module/image.h"
#include "inspect/json_text.h"
#include "inspect/pattern_text.h"
#include "inspect/song_walk.h"
#include "inspect/subsongs.h"
#include "unpack/pack.h"

namespace tune::inspect {

namespace {

EnvelopeInfo ReadEnvelope(const uint8_t* env) {
  EnvelopeInfo e;
  const uint32_t last = EnvelopeLastPoint(env);
  // A last point of 0 means no envelope: points stays 0 and sustain and loop stay -1.
  if (last == 0) return e;
  e.points = last + 1;
  if (EnvelopeSustainPoint(env) <= last) e.sustain = EnvelopeSustainPoint(env);
  // The loop is reported only when its end index lies below the last point; otherwise both loop
  // fields stay -1.
  if (EnvelopeLoopEndPoint(env) < last) {
    e.loopStart = EnvelopeLoopStartPoint(env);
    e.loopEnd = EnvelopeLoopEndPoint(env);
  }
  return e;
}

InstrumentInfo ReadInstrument(const uint8_t* inst, uint32_t number, const convert::SongNames& names) {
  InstrumentInfo info;
  info.number = number;
  const convert::SongNames::Instrument* named =
      number <= names.instruments.size() ? &names.instruments[number - 1] : nullptr;
  if (named) info.name = named->name;
  info.fadeout = InstrumentFadeoutStep(inst);
  info.volumeEnvelope = ReadEnvelope(InstrumentVolumeEnvelope(inst));
  info.panningEnvelope = ReadEnvelope(InstrumentPanningEnvelope(inst));
  info.vibratoType = InstrumentVibratoType(inst);
  info.vibratoDepth = InstrumentVibratoDepth(inst);
  info.vibratoRate = InstrumentVibratoRate(inst);
  info.vibratoSweep = InstrumentVibratoSweep(inst);
  bool played[256] = {};
  // Marks every sample index the note map sends a note to, so a sample no note reaches is reported
  // as not played.
  for (uint32_t note = 1; note <= kNotesInMap; ++note) played[InstrumentNoteSample(inst, note)] = true;
  const uint32_t count = InstrumentSampleCount(inst);
  for (uint32_t index = 0; index < count; ++index) {
    const SampleRecord r = ReadSampleRecord(InstrumentSampleRecord(inst, index));
    SampleInfo s;
    s.index = index;
    if (named && index < named->samples.size()) s.name = named->samples[index];
    s.length = r.endPoint;
    // The ping-pong flag is tested first, so it wins when both loop flags are set.
    s.loop = (r.typeFlags & kSamplePingPong)      ? LoopKind::PingPong
             : (r.typeFlags & kSampleForwardLoop) ? LoopKind::Forward
                                                  : LoopKind::None;
    s.loopStart = r.loopStart;
    s.bits = (r.typeFlags & kSample16Bit) ? 16 : 8;
    s.volume = r.defaultVolume;
    s.panning = r.defaultPanning;
    s.pitch = r.pitch;
    s.played = index < 256 && played[index];
    info.samples.push_back(std::move(s));
  }
  return info;
}

// The key word "kind" takes in JSON; a value outside the enum falls back to "image".
const char* KindKey(convert::SongFileKind kind) {
  switch (kind) {
    case convert::SongFileKind::Packed:
      return "packed";
    case convert::SongFileKind::Image:
      return "image";
    case convert::SongFileKind::Xm:
      return "xm";
    case convert::SongFileKind::Mod:
      return "mod";
    case convert::SongFileKind::S3m:
      return "s3m";
    case convert::SongFileKind::Unread:
      return "unread";
  }
  return "image";
}

std::string Num(uint64_t v) { return std::to_string(v); }
std::string Int(int64_t v) { return std::to_string(v); }

template <typename T, typename F>
std::string JsonArray(const std::vector<T>& items, F item) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + item(items[i]);
  return out + "]";
}

std::string EnvelopeJson(const EnvelopeInfo& e) {
  return "{\"points\":" + Num(e.points) + ",\"sustain\":" + Int(e.sustain) + ",\"loopStart\":" + Int(e.loopStart) +
         ",\"loopEnd\":" + Int(e.loopEnd) + "}";
}

std::string SampleJson(const SampleInfo& s) {
  return "{\"index\":" + Num(s.index) + ",\"name\":" + JsonString(s.name) + ",\"length\":" + Num(s.length) +
         ",\"loop\":" + JsonString(LoopName(s.loop)) + ",\"loopStart\":" + Num(s.loopStart) +
         ",\"bits\":" + Num(s.bits) + ",\"volume\":" + Num(s.volume) + ",\"panning\":" + Num(s.panning) +
         ",\"pitch\":" + Int(s.pitch) + ",\"played\":" + (s.played ? "true" : "false") + "}";
}

std::string InstrumentJson(const InstrumentInfo& i) {
  return "{\"number\":" + Num(i.number) + ",\"name\":" + JsonString(i.name) + ",\"fadeout\":" + Num(i.fadeout) +
         ",\"volumeEnvelope\":" + EnvelopeJson(i.volumeEnvelope) +
         ",\"panningEnvelope\":" + EnvelopeJson(i.panningEnvelope) + ",\"autoVibrato\":{\"type\":" +
         Num(i.vibratoType) + ",\"depth\":" + Num(i.vibratoDepth) + ",\"rate\":" + Num(i.vibratoRate) +
         ",\"sweep\":" + Num(i.vibratoSweep) + "},\"samples\":" + JsonArray(i.samples, SampleJson) + "}";
}

}  // namespace

const char* LoopName(LoopKind loop) {
  switch (loop) {
    case LoopKind::Forward:
      return "forward";
    case LoopKind::PingPong:
      return "ping-pong";
    case LoopKind::None:
      break;
  }
  return "no";
}

std::string FormatDuration(uint64_t frames) {
  // Counts whole tenths of a second, truncating. At 44100 Hz a tenth is 4410 frames, so 2690100
  // frames are 610 tenths and print "1:01.0". Minutes do not wrap into hours.
  const uint64_t tenths = frames / (kOutputRate / 10);
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60), static_cast<unsigned long long>(tenths % 10));
  return text;
}

SongInfo DescribeSong(const std::string& path, convert::SongFile& file, const PackSizeRequest* packSize) {
  SongInfo info;
  const uint8_t* image = file.image.data();
  ModuleHeader h;
  ReadModuleHeader(image, h);
  info.path = path;
  info.kind = file.kind;
  info.title = file.names.title;
  info.tracker = file.names.tracker;
  info.fileBytes = file.fileSize;
  info.unpackedBytes = file.image.size();
  if (file.kind == convert::SongFileKind::Packed) {
    // A file read packed already has its packed size: its own size.
    info.packedBytes = file.fileSize;
  } else if (packSize != nullptr) {
    // Before the walk: loading decodes the sample data in place.
    const std::vector<uint8_t> packed = PackData(image, file.image.size(), packSize->progress, packSize->context);
    // An empty result from PackData leaves the packed size unknown, written as null in JSON.
    if (!packed.empty()) info.packedBytes = packed.size();
  }
  info.songLength = h.songLength;
  info.restart = h.restartPosition;
  info.channelCount = h.channelCount;
  info.speed = h.initialSpeed;
  info.tempo = h.initialTempo;
  info.minPeriod = h.minPeriod;
  info.maxPeriod = h.maxPeriod;
  info.deltaCoded = (h.flags & kFlagDeltaCoded) != 0;
  info.keepChannelPanning = (h.flags & kFlagKeepChannelPanning) != 0;

  // Patterns the order list plays, listed once each in number order with their row counts, however
  // often the list repeats them.
  bool used[kMaxPatterns] = {};
  for (uint32_t i = 0; i < h.songLength; ++i) {
    info.orders.push_back(h.orderTable[i]);
    used[h.orderTable[i]] = true;
  }
  for (uint32_t p = 0; p < static_cast<uint32_t>(kMaxPatterns); ++p)
    if (used[p]) info.patterns.push_back({p, ReadU32(image + h.patternTable[p])});
  for (uint32_t n = 1; n <= h.instrumentCount; ++n)
    info.instruments.push_back(ReadInstrument(image + h.instrumentTable[n - 1], n, file.names));
  const std::vector<ChannelUse> use = CountChannelUse(image, h);
  for (uint32_t c = 0; c < use.size(); ++c) {
    ChannelInfo channel;
    channel.number = c + 1;
    channel.notes = use[c].notes;
    // Entry 0 (events with no instrument) is skipped.
    for (uint32_t n = 1; n <= static_cast<uint32_t>(kMaxInstruments); ++n)
      if (use[c].instruments[n]) channel.instruments.push_back(n);
    info.channels.push_back(std::move(channel));
  }
  info.rewrites = file.rewrites;
  info.adjustments = file.adjustments;
  info.warnings = file.warnings;

  // The walk comes after everything that reads the image as stored, including the packing above.
  const SongTiming walk = WalkSong(file.image);
  info.frames = walk.frames;
  info.ends = walk.ended;
  // Each subsong keeps its start order with its own length and end flag.
  for (const Subsong& subsong : FindSubsongs(file.image))
    info.subsongs.push_back({subsong.startOrder, subsong.timing.frames, subsong.timing.ended});
  return info;
}

std::string SongInfoJson(const SongInfo& info) {
  std::string out = "{\"file\":" + JsonString(info.path) + ",\"kind\":" + JsonString(KindKey(info.kind)) +
                    ",\"title\":" + JsonString(info.title) + ",\"tracker\":" + JsonString(info.tracker);
  out += ",\"size\":{\"file\":" + Num(info.fileBytes) + ",\"unpacked\":" + Num(info.unpackedBytes) +
         ",\"packed\":" + (info.packedBytes ? Num(*info.packedBytes) : "null") + "}";
  char seconds[32];
  // Seconds with three decimals, from frames at the output rate.
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(info.frames) / kOutputRate);
  out += ",\"length\":{\"frames\":" + Num(info.frames) + ",\"seconds\":" + seconds +
         ",\"text\":" + JsonString(FormatDuration(info.frames)) + ",\"ends\":" + (info.ends ? "true" : "false") + "}";
  out += ",\"subsongs\":[";
  // Subsongs carry a formatted length too, so they are written inline rather than through
  // JsonArray.
  for (size_t i = 0; i < info.subsongs.size(); ++i) {
    const SubsongInfo& subsong = info.subsongs[i];
    out += std::string(i ? "," : "") + "{\"startOrder\":" + Num(subsong.startOrder) + ",\"frames\":" +
           Num(subsong.frames) + ",\"text\":" + JsonString(FormatDuration(subsong.frames)) + ",\"ends\":" +
           (subsong.ends ? "true" : "false") + "}";
  }
  out += "]";
  out += ",\"songLength\":" + Num(info.songLength) + ",\"restart\":" + Num(info.restart) +
         ",\"channelCount\":" + Num(info.channelCount) + ",\"speed\":" + Num(info.speed) +
         ",\"tempo\":" + Num(info.tempo) + ",\"minPeriod\":" + Int(info.minPeriod) +
         ",\"maxPeriod\":" + Int(info.maxPeriod) + ",\"deltaCoded\":" + (info.deltaCoded ? "true" : "false") +
         ",\"keepChannelPanning\":" + (info.keepChannelPanning ? "true" : "false");
  out += ",\"orders\":" + JsonArray(info.orders, [](uint32_t o) { return Num(o); });
  out += ",\"patterns\":" + JsonArray(info.patterns, [](const PatternInfo& p) {
           return "{\"number\":" + Num(p.number) + ",\"rows\":" + Num(p.rows) + "}";
         });
  out += ",\"instruments\":" + JsonArray(info.instruments, InstrumentJson);
  out += ",\"channels\":" + JsonArray(info.channels, [](const ChannelInfo& c) {
           return "{\"number\":" + Num(c.number) + ",\"notes\":" + Num(c.notes) +
                  ",\"instruments\":" + JsonArray(c.instruments, [](uint32_t n) { return Num(n); }) + "}";
         });
  out += ",\"rewrites\":" + JsonArray(info.rewrites, [](const std::string& w) { return JsonString(w); });
  out += ",\"adjustments\":" + JsonArray(info.adjustments, [](const std::string& w) { return JsonString(w); });
  out += ",\"warnings\":" + JsonArray(info.warnings, [](const std::string& w) { return JsonString(w); });
  // The newline closes the single JSON object for the caller.
  return out + "}\n";
}

}  // namespace tune::inspect
