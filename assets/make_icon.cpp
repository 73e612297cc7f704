// SPDX-License-Identifier: GPL-2.0-or-later
// Makes the program's icon at build time: a square part of the card's picture (the tree), as the card
// shows it at 4:3, each icon pixel the average of the picture's area under it.
//
//   korva_make_icon IN.png OUT.png SIZE X Y WIDTH HEIGHT
//
// An OUT ending in .cpp is the same icon as the window's compiled-in table (hosts/sdl/window_icon.h).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/png_file.h"

namespace {

int write_table(const std::string& path, int size, const std::vector<std::uint8_t>& rgb) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "korva_make_icon: cannot write %s\n", path.c_str());
    return 1;
  }
  std::fprintf(f, "// Made by korva_make_icon from the card's picture.\n#include \"hosts/sdl/window_icon.h\"\n\n");
  std::fprintf(f, "namespace korva {\nstatic_assert(kWindowIconSize == %d);\n", size);
  std::fprintf(f, "const std::array<std::uint8_t, %zu> kWindowIconRgb = {\n", rgb.size());
  for (std::size_t i = 0; i < rgb.size(); ++i) std::fprintf(f, "%u,%s", rgb[i], i % 24 == 23 ? "\n" : "");
  std::fprintf(f, "};\n}  // namespace korva\n");
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fputs("usage: korva_make_icon IN.png OUT.png SIZE X Y WIDTH HEIGHT\n", stderr);
    return 2;
  }
  const korva::PngImage in = korva::read_png_rgb(argv[1]);
  if (!in.error.empty()) {
    std::fprintf(stderr, "korva_make_icon: %s\n", in.error.c_str());
    return 1;
  }
  const int size = std::atoi(argv[3]), x0 = std::atoi(argv[4]), y0 = std::atoi(argv[5]), w = std::atoi(argv[6]),
            h = std::atoi(argv[7]);
  if (size < 1 || size > 1024 || x0 < 0 || y0 < 0 || w < 1 || h < 1 || x0 + w > in.width || y0 + h > in.height) {
    std::fputs("korva_make_icon: the part lies outside the picture\n", stderr);
    return 2;
  }
  // Sixteen samples a side under each icon pixel: the area average without fractional bookkeeping.
  constexpr int kSamples = 16;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 3);
  for (int oy = 0; oy < size; ++oy) {
    for (int ox = 0; ox < size; ++ox) {
      unsigned sum[3] = {0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        const int py = y0 + (oy * kSamples + sy) * h / (size * kSamples);
        for (int sx = 0; sx < kSamples; ++sx) {
          const int px = x0 + (ox * kSamples + sx) * w / (size * kSamples);
          const std::uint8_t* p = &in.rgb[(static_cast<std::size_t>(py) * in.width + px) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
        }
      }
      for (int c = 0; c < 3; ++c) {
        out[(static_cast<std::size_t>(oy) * size + ox) * 3 + c] =
            static_cast<std::uint8_t>((sum[c] + kSamples * kSamples / 2) / (kSamples * kSamples));
      }
    }
  }
  const std::string path = argv[2];
  if (path.size() > 4 && path.ends_with(".cpp")) return write_table(path, size, out);
  if (std::string e = korva::write_png_rgb(argv[2], size, size, out.data()); !e.empty()) {
    std::fprintf(stderr, "korva_make_icon: %s\n", e.c_str());
    return 1;
  }
  return 0;
}
