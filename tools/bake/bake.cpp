// tunebake SONG_DIR OUT.cpp: builds the demonstration image, packs it and
// writes it as a C++ array. (Placeholder song until the real one lands.)
#include <cstdio>
#include <fstream>

#include "module/builder.h"
#include "unpack/pack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tunebake SONG_DIR OUT.cpp\n");
    return 2;
  }
  tune::ModuleDescription d;
  d.channelCount = 1;
  tune::BuilderSample s;
  s.endPoint = 4;
  s.typeFlags = tune::kSampleForwardLoop;
  s.points = {0, 40, 0, -40};
  s.AddGuardPoint();
  tune::BuilderInstrument inst;
  inst.samples.push_back(s);
  d.instruments.push_back(inst);
  tune::BuilderPattern p;
  p.rows.resize(16);
  p.rows[0].push_back({0, true, 49, 1, false, 0, false, 0, 0});
  d.patterns.push_back(p);
  const auto image = tune::BuildModuleImage(d);
  const auto packed = tune::PackData(image.data(), image.size());
  std::ofstream out(argv[2]);
  out << "#include \"assets/demo_image.h\"\nnamespace tune {\nconst uint8_t kDemoPackedImage[] = {";
  for (size_t i = 0; i < packed.size(); ++i) out << (i % 16 ? " " : "\n") << int(packed[i]) << ",";
  out << "0};\nconst size_t kDemoPackedImageSize = " << packed.size() << ";\n}  // namespace tune\n";
  return out ? 0 : 1;
}
