// SPDX-License-Identifier: GPL-2.0-or-later
#include "cardfile/picture_fit.h"

#include <algorithm>
#include <cmath>

#include "screen/picture.h"

namespace korva::cardfile {
namespace {

constexpr double kPixelAspect = 1.2;  // a screen pixel's height over its width, at 4:3

// The card's own frames as its picture carries them: red, green and brown bulbs side by side.
constexpr const char* kStandardCorner[8] = {
    "0000000000000000", "0022000110003300", "0222201111033330", "0222201111033330",
    "0222201111033330", "0222201111033330", "0022000110003300", "0022000110003300",
};

struct Color {
  double r = 0, g = 0, b = 0;
};

Color color_of(Rgb c) { return {double(c.r), double(c.g), double(c.b)}; }

// Nearest by a weighted distance that follows the eye's greater sense of green.
int nearest(const Color& c, const std::array<Color, 4>& palette) {
  int best = 0;
  double best_distance = 0;
  for (int v = 0; v < 4; ++v) {
    const Color& p = palette[static_cast<std::size_t>(v)];
    const double dr = c.r - p.r, dg = c.g - p.g, db = c.b - p.b;
    const double d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (v == 0 || d < best_distance) {
      best = v;
      best_distance = d;
    }
  }
  return best;
}

// The image averaged over each screen pixel's part of it (nearest when the image is smaller).
std::vector<Color> resample(const RgbImage& image, int columns, int rows) {
  std::vector<Color> out(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  const double sx = double(image.width) / columns, sy = double(image.height) / rows;
  for (int y = 0; y < rows; ++y) {
    const int y0 = std::min(image.height - 1, int(std::floor(y * sy)));
    const int y1 = std::max(y0 + 1, std::min(image.height, int(std::ceil((y + 1) * sy))));
    for (int x = 0; x < columns; ++x) {
      const int x0 = std::min(image.width - 1, int(std::floor(x * sx)));
      const int x1 = std::max(x0 + 1, std::min(image.width, int(std::ceil((x + 1) * sx))));
      Color sum;
      for (int v = y0; v < y1; ++v) {
        const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(v) * image.width + x0) * 3];
        for (int u = x0; u < x1; ++u, p += 3) {
          sum.r += p[0];
          sum.g += p[1];
          sum.b += p[2];
        }
      }
      const double n = double(x1 - x0) * (y1 - y0);
      out[static_cast<std::size_t>(y) * columns + x] = {sum.r / n, sum.g / n, sum.b / n};
    }
  }
  return out;
}

// Bayer's 8 x 8 threshold matrix.
double bayer(int x, int y) {
  int v = 0;
  for (int bit = 0; bit < 3; ++bit) {
    const int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
    v |= ((xb ^ yb) << (2 * (2 - bit) + 1)) | (yb << (2 * (2 - bit)));
  }
  return (v + 0.5) / 64.0 - 0.5;
}

}  // namespace

std::string fit_size_error(int width, int height) {
  // Far more than a photo needs to become 320 x 200 pixels, and little enough to decode at once.
  constexpr int kSide = 10'000;
  constexpr long kPixels = 40'000'000;
  if (width <= kSide && height <= kSide && long{width} * height <= kPixels) return {};
  return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels; a picture to fit has at most 10,000 a side and 40 million in all";
}

ColorSelect shown_colors(int background, int palette) {
  const int b = background % 16;
  return ColorSelect{static_cast<std::uint8_t>((b >= 8 ? b + 16 : b) | ((palette & 1) << 5))};
}

bool take_exact(const RgbImage& image, ColorSelect colors, VideoMemory& out) {
  if (image.width != kScreenWidth || image.height != kScreenHeight) return false;
  // Each pixel is looked up among the four as one number: a card's picture is read at every start.
  std::array<std::uint32_t, 4> shown{};
  for (int v = 0; v < 4; ++v) {
    const Rgb c = colors.rgb(v);
    shown[static_cast<std::size_t>(v)] = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
  }
  VideoMemory memory{};
  if (!image.index.empty()) {
    // A palette image: each of its colours is one of the four, or the picture is not the card's.
    std::array<std::uint8_t, 256> value{};
    value.fill(4);  // a number past the palette's end is no colour at all
    for (std::size_t i = 0; i * 3 + 2 < image.palette.size(); ++i) {
      const std::uint32_t c = std::uint32_t{image.palette[i * 3]} << 16 | std::uint32_t{image.palette[i * 3 + 1]} << 8 |
                              image.palette[i * 3 + 2];
      unsigned v = 0;
      while (v < 4 && shown[v] != c) ++v;
      value[i] = static_cast<std::uint8_t>(v);
    }
    const std::uint8_t* q = image.index.data();
    for (int y = 0; y < kScreenHeight; ++y) {
      std::uint8_t* row = &memory.bytes[VideoMemory::offset_of(0, y)];
      for (int x = 0; x < kScreenWidth; x += 4) {
        unsigned byte = 0;
        for (int k = 0; k < 4; ++k) {
          const unsigned v = value[*q++];
          if (v == 4) return false;
          byte = byte << 2 | v;
        }
        row[x / 4] = static_cast<std::uint8_t>(byte);
      }
    }
    out = memory;
    return true;
  }
  const std::uint8_t* p = image.rgb.data();
  for (int y = 0; y < kScreenHeight; ++y) {
    std::uint8_t* row = &memory.bytes[VideoMemory::offset_of(0, y)];
    for (int x = 0; x < kScreenWidth; x += 4) {
      unsigned byte = 0;
      for (int k = 0; k < 4; ++k, p += 3) {
        const std::uint32_t c = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        unsigned v = 0;
        while (v < 4 && shown[v] != c) ++v;
        if (v == 4) return false;
        byte = byte << 2 | v;
      }
      row[x / 4] = static_cast<std::uint8_t>(byte);
    }
  }
  out = memory;
  return true;
}

VideoMemory fit_picture(const RgbImage& image, ColorSelect colors, Dither dither) {
  VideoMemory memory{};
  if (image.width <= 0 || image.height <= 0) return memory;
  if (!image.index.empty()) {
    RgbImage expanded{image.width, image.height, std::vector<std::uint8_t>(image.index.size() * 3)};
    for (std::size_t i = 0; i < image.index.size(); ++i) {
      const std::size_t at = std::size_t{image.index[i]} * 3;
      for (std::size_t k = 0; k < 3; ++k)
        expanded.rgb[i * 3 + k] = at + k < image.palette.size() ? image.palette[at + k] : 0;
    }
    return fit_picture(expanded, colors, dither);
  }
  // The largest size at the image's own shape that the 4:3 screen holds.
  const double shape = double(image.width) / image.height;
  int columns = kScreenWidth, rows = kScreenHeight;
  if (shape * kPixelAspect * kScreenHeight > kScreenWidth) {
    rows = std::clamp(int(std::lround(kScreenWidth / (shape * kPixelAspect))), 1, kScreenHeight);
  } else {
    columns = std::clamp(int(std::lround(shape * kPixelAspect * kScreenHeight)), 1, kScreenWidth);
  }
  const int left = (kScreenWidth - columns) / 2, top = (kScreenHeight - rows) / 2;
  std::vector<Color> pixels = resample(image, columns, rows);
  std::array<Color, 4> palette{};
  for (int v = 0; v < 4; ++v) palette[static_cast<std::size_t>(v)] = color_of(colors.rgb(v));

  const auto at = [&](int x, int y) -> Color& { return pixels[static_cast<std::size_t>(y) * columns + x]; };
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      Color c = at(x, y);
      if (dither == Dither::Ordered) {
        const double t = bayer(x, y) * 128;  // about the distance between the card's colours
        c = {c.r + t, c.g + t, c.b + t};
      }
      const int v = nearest(c, palette);
      memory.set_pixel(left + x, top + y, static_cast<std::uint8_t>(v));
      if (dither != Dither::Diffusion) continue;
      // Floyd and Steinberg's weights: what the chosen colour misses goes on to the pixels still to come.
      const Color& p = palette[static_cast<std::size_t>(v)];
      const Color e{std::clamp(c.r, -64.0, 320.0) - p.r, std::clamp(c.g, -64.0, 320.0) - p.g,
                    std::clamp(c.b, -64.0, 320.0) - p.b};
      const auto spread = [&](int dx, int dy, double w) {
        if (x + dx < 0 || x + dx >= columns || y + dy >= rows) return;
        Color& n = at(x + dx, y + dy);
        n = {n.r + e.r * w, n.g + e.g * w, n.b + e.b * w};
      };
      spread(1, 0, 7.0 / 16);
      spread(-1, 1, 3.0 / 16);
      spread(0, 1, 5.0 / 16);
      spread(1, 1, 1.0 / 16);
    }
  }
  return memory;
}

VideoMemory card_picture(const RgbImage& image, ColorSelect colors, Dither dither) {
  VideoMemory memory{};
  if (take_exact(image, colors, memory)) return memory;
  return fit_picture(image, colors, dither);
}

void stamp_standard_lights(VideoMemory& memory) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) memory.set_pixel(x, y, static_cast<std::uint8_t>(kStandardCorner[y][x] - '0'));
  }
}

std::array<std::vector<std::uint8_t>, 2> picture_file_pair(const VideoMemory& memory) {
  constexpr std::uint16_t kLength = 8'000;  // the visible part of a bank: 100 rows of 80 bytes
  std::array<std::vector<std::uint8_t>, 2> files;
  for (int bank = 0; bank < 2; ++bank) {
    const auto offset = static_cast<std::uint16_t>(bank * kBankSize);
    std::vector<std::uint8_t>& out = files[static_cast<std::size_t>(bank)];
    out = {PictureFile::kMarker,
           static_cast<std::uint8_t>(kVideoSegment & 0xFF),
           static_cast<std::uint8_t>(kVideoSegment >> 8),
           static_cast<std::uint8_t>(offset & 0xFF),
           static_cast<std::uint8_t>(offset >> 8),
           static_cast<std::uint8_t>(kLength & 0xFF),
           static_cast<std::uint8_t>(kLength >> 8)};
    out.insert(out.end(), memory.bytes.begin() + offset, memory.bytes.begin() + offset + kLength);
  }
  return files;
}

}  // namespace korva::cardfile
