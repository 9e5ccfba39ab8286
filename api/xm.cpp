// The C interface of tune/xm.h over the XM, MOD and S3M converters.
#include "tune/xm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "convert/convert.h"

namespace {

// Copies as much of the line as fits in the fixed error array, keeping one byte for the
// terminator, so a long message is cut rather than overrunning it.
void SetError(TuneXmImage* out, const std::string& line) {
  const size_t n = std::min(line.size(), sizeof out->error - 1);
  std::memcpy(out->error, line.data(), n);
  out->error[n] = '\0';
}

// The warnings as one malloc'd text, a line each; null when memory runs out.
char* WarningText(const std::vector<std::string>& warnings) {
  // With no warnings the text is empty and the copy is a single terminator, not null, so null from
  // here only means malloc failed.
  std::string text;
  for (const std::string& w : warnings) text += w + "\n";
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

using Converter = bool (*)(const uint8_t* data, size_t size, std::vector<uint8_t>& image,
                           std::vector<std::string>& warnings, std::string& error);

// Converts the bytes when they are of a kind `accept` allows, and lays out the image.
// Otherwise `refusal` is the error.
bool ConvertKind(bool (*accept)(const tune::convert::FileKind&), const char* refusal, const uint8_t* data,
                 size_t size, std::vector<uint8_t>& image, std::vector<std::string>& warnings, std::string& error) {
  // The recognised kind both decides acceptance and is handed to ConvertSong, so recognition runs
  // once per call.
  const tune::convert::FileKind kind = tune::convert::RecogniseFile(data, size);
  if (!accept(kind)) {
    error = refusal;
    return false;
  }
  tune::convert::Conversion conversion;
  // Either step may fail and fill `error`; the warnings are moved out only when both succeed.
  if (!tune::convert::ConvertSong(kind, data, size, conversion, error) ||
      !tune::convert::LayOutImage(conversion.description, image, error))
    return false;
  warnings = std::move(conversion.warnings);
  return true;
}

bool ConvertXm(const uint8_t* data, size_t size, std::vector<uint8_t>& image, std::vector<std::string>& warnings,
               std::string& error) {
  return ConvertKind([](const tune::convert::FileKind& k) { return k.kind == tune::convert::SongFileKind::Xm; },
                     "not an XM file (it does not start with \"Extended Module: \")", data, size, image, warnings, error);
}

bool ConvertAny(const uint8_t* data, size_t size, std::vector<uint8_t>& image, std::vector<std::string>& warnings,
                std::string& error) {
  return ConvertKind(tune::convert::IsTrackerFile, "neither an XM, a MOD nor an S3M file", data, size, image, warnings, error);
}

// Shared by both exported converters. out is reset first, so on every return its pointers are null
// or malloc'd blocks the caller releases with TuneFreeXmImage. Returns 0 on success and -1
// otherwise.
int32_t Convert(Converter convert, const uint8_t* data, size_t size, int32_t strict, TuneXmImage* out) {
  if (out == nullptr) return -1;
  *out = TuneXmImage{};
  if (data == nullptr) {
    SetError(out, "no data");
    return -1;
  }
  std::vector<uint8_t> image;
  std::vector<std::string> warnings;
  std::string error;
  // Exceptions from the converter are caught here, so none leaves through the extern "C"
  // functions; an allocation failure gets its own message.
  try {
    if (!convert(data, size, image, warnings, error)) {
      SetError(out, error);
      return -1;
    }
  } catch (const std::bad_alloc&) {
    SetError(out, "out of memory");
    return -1;
  } catch (const std::exception& e) {
    SetError(out, std::string("cannot lay out the module image: ") + e.what());
    return -1;
  }
  out->warnings = WarningText(warnings);
  if (out->warnings == nullptr) {
    SetError(out, "out of memory");
    return -1;
  }
  // In strict mode any warning fails the call, but the warnings text stays in out for the caller
  // to read and free. Three warnings give "not converted: 3 kinds of loss in strict mode".
  if (strict != 0 && !warnings.empty()) {
    SetError(out, "not converted: " + std::to_string(warnings.size()) +
                      (warnings.size() == 1 ? " kind of loss" : " kinds of loss") + " in strict mode");
    return -1;
  }
  // At least one byte, so that a success never hands back null.
  out->image = static_cast<uint8_t*>(std::malloc(std::max<size_t>(image.size(), 1)));
  if (out->image == nullptr) {
    // Frees the warnings text already set, then writes the error, so this failure hands back no
    // pointer.
    TuneFreeXmImage(out);
    SetError(out, "out of memory");
    return -1;
  }
  // An empty image copies nothing and leaves imageSize 0 with a one-byte buffer.
  std::memcpy(out->image, image.data(), image.size());
  out->imageSize = image.size();
  return 0;
}

}  // namespace

extern "C" {

int32_t TuneConvertXm(const uint8_t* xm, size_t size, int32_t strict, TuneXmImage* out) {
  return Convert(ConvertXm, xm, size, strict, out);
}

int32_t TuneConvertModule(const uint8_t* data, size_t size, int32_t strict, TuneXmImage* out) {
  return Convert(ConvertAny, data, size, strict, out);
}

void TuneFreeXmImage(TuneXmImage* result) {
  if (result == nullptr) return;
  std::free(result->image);
  std::free(result->warnings);
  // Pointers and size are reset, so a second call only frees null, which free ignores.
  result->image = nullptr;
  result->imageSize = 0;
  result->warnings = nullptr;
}

}  // extern "C"
