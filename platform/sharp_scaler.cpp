// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sharp_scaler.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace korva {

// Integer arithmetic throughout: 1920 x 1080 gives a 1440 x 1080 area at x = 240. The lower bound
// of 1 keeps very flat or narrow outputs from yielding an empty area.
PictureArea letterbox(int output_width, int output_height) {
  PictureArea r{0, 0, output_width, output_height};
  if (output_width * 3 > output_height * 4) {
    r.width = (output_height * 8 + 3) / 6;  // 4/3 of the height, rounded
  } else {
    r.height = (output_width * 6 + 4) / 8;  // 3/4 of the width, rounded
  }
  r.width = std::max(1, std::min(r.width, output_width));
  r.height = std::max(1, std::min(r.height, output_height));
  r.x = (output_width - r.width) / 2;
  r.y = (output_height - r.height) / 2;
  return r;
}

// For 320 pixels brought to 1000 the factor is 3 and the prescaled width 960. Picture pixel 3 lies
// at 7 * 960 * 256 / 2000 - 128 = 732, that is, prescaled pixel 2 plus 220/256; pixels 2 and 3
// belong to source pixels 0 and 1, so it takes 36 parts of the first and 220 of the second. At an
// exact multiple every weight is 0.
std::vector<SharpScaler::Tap> SharpScaler::taps(int source, int size) {
  // The whole multiple up to the size (at least 1), then the rest linearly, sampled at pixel centres.
  const int factor = std::max(1, size / source);
  const long long prescaled = static_cast<long long>(source) * factor;
  std::vector<Tap> t(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    // Position in the prescaled picture, in 1/256 of a pixel: (i + 0.5) * prescaled / size - 0.5.
    const long long p = ((2LL * i + 1) * prescaled * 256) / (2LL * size) - 128;
    // The outermost centres can fall outside the prescaled picture; clamping keeps both indices
    // within the source.
    const long long at = std::clamp(p, 0LL, (prescaled - 1) * 256);
    const long long whole = at / 256;
    const long long next = std::min(whole + 1, prescaled - 1);
    Tap& tap = t[static_cast<std::size_t>(i)];
    tap.first = static_cast<std::uint16_t>(whole / factor);
    tap.second = static_cast<std::uint16_t>(next / factor);
    tap.weight = tap.first == tap.second ? 0 : static_cast<std::uint16_t>(at % 256);
    // A neighbour without weight must not be named, or rows_showing() would report rows it does
    // not affect and scale() would miss equal rows it could copy.
    if (tap.weight == 0) tap.second = tap.first;
  }
  return t;
}

void SharpScaler::resize(int width, int height) {
  columns_ = taps(kScreenWidth, std::max(1, width));
  rows_ = taps(kScreenHeight, std::max(1, height));
}

// Taps never step backwards along the picture, so the matching rows form one unbroken run. At a
// height of 300, screen row 1 contributes to picture rows 1 to 3, giving {1, 4}. When the picture
// is much smaller than the screen a row may show nowhere, giving {0, 0}.
std::pair<int, int> SharpScaler::rows_showing(int first_row, int last_row) const {
  int begin = height(), end = 0;
  for (int y = 0; y < height(); ++y) {
    const Tap& r = rows_[static_cast<std::size_t>(y)];
    if ((r.first >= first_row && r.first <= last_row) || (r.second >= first_row && r.second <= last_row)) {
      begin = std::min(begin, y);
      end = y + 1;
    }
  }
  return begin < end ? std::pair{begin, end} : std::pair{0, 0};
}

namespace {

// Red and blue share one multiplication: the weights add up to 256, so blue reaches at most 0xFF00
// and cannot carry into red at bit 16, and red still fits in 32 bits. Results round down: 0 and
// 255 with w = 64 give 63.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  if (w == 0 || a == b) return a;
  const std::uint32_t v = 256 - w;
  const std::uint32_t rb = (((a & 0xFF00FF) * v + (b & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  const std::uint32_t g = (((a & 0x00FF00) * v + (b & 0x00FF00) * w) >> 8) & 0x00FF00;
  return rb | g;
}

}  // namespace

void SharpScaler::scale(const std::uint32_t* screen, std::uint32_t* out, std::size_t pitch, int row_begin,
                        int row_end) const {
  const std::size_t w = columns_.size();
  std::vector<std::uint32_t> first(w), second(w);
  auto scale_row = [&](int source_row, std::uint32_t* to) {
    const std::uint32_t* s = screen + static_cast<std::size_t>(source_row) * kScreenWidth;
    for (std::size_t x = 0; x < w; ++x) to[x] = blend(s[columns_[x].first], s[columns_[x].second], columns_[x].weight);
  };
  // Starts empty on each call, so the first row asked for is worked out in full and never relies
  // on what an earlier call left in `out`.
  const Tap* previous = nullptr;
  const std::uint32_t* previous_out = nullptr;
  for (int y = std::max(0, row_begin); y < std::min(row_end, height()); ++y) {
    const Tap& r = rows_[static_cast<std::size_t>(y)];
    std::uint32_t* to = out + static_cast<std::size_t>(y) * pitch;
    // Within a block of whole rows the picture repeats its row: copied, not worked out again.
    if (previous != nullptr && previous->first == r.first && previous->second == r.second &&
        previous->weight == r.weight) {
      std::memcpy(to, previous_out, w * sizeof(std::uint32_t));
    } else if (r.weight == 0) {
      scale_row(r.first, to);
    } else {
      scale_row(r.first, first.data());
      scale_row(r.second, second.data());
      for (std::size_t x = 0; x < w; ++x) to[x] = blend(first[x], second[x], r.weight);
    }
    previous = &r;
    previous_out = to;
  }
}

namespace {

std::array<std::uint32_t, 4> shown_colors(ColorSelect colors) {
  std::array<std::uint32_t, 4> shown{};
  for (int v = 0; v < 4; ++v) {
    const Rgb c = colors.rgb(v);
    shown[static_cast<std::size_t>(v)] =
        static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
  }
  return shown;
}

// A byte at a time: four pixels, the leftmost in its top two bits.
void row_pixels(const std::uint8_t* row, const std::array<std::uint32_t, 4>& shown, std::uint32_t* to) {
  for (std::size_t b = 0; b < kBytesPerRow; ++b, to += 4) {
    const std::uint8_t v = row[b];
    // A byte of 0x1B, binary 00 01 10 11, gives colours 0, 1, 2 and 3 from left to right.
    to[0] = shown[v >> 6];
    to[1] = shown[(v >> 4) & 3];
    to[2] = shown[(v >> 2) & 3];
    to[3] = shown[v & 3];
  }
}

}  // namespace

void screen_pixels(const VideoMemory& memory, ColorSelect colors, ScreenPixels& out) {
  const std::array<std::uint32_t, 4> shown = shown_colors(colors);
  for (int y = 0; y < kScreenHeight; ++y) {
    row_pixels(memory.bytes.data() + VideoMemory::offset_of(0, y), shown,
               out.data() + static_cast<std::size_t>(y) * kScreenWidth);
  }
}

// `out` must already hold the picture of `before` in these same colours, since rows with equal
// memory are left as they are. After a change of colours, screen_pixels() has to redraw
// everything.
bool screen_pixels_changed(const VideoMemory& memory, const VideoMemory& before, ColorSelect colors,
                           ScreenPixels& out) {
  const std::array<std::uint32_t, 4> shown = shown_colors(colors);
  bool changed = false;
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::size_t at = VideoMemory::offset_of(0, y);
    if (std::memcmp(memory.bytes.data() + at, before.bytes.data() + at, kBytesPerRow) == 0) continue;
    row_pixels(memory.bytes.data() + at, shown, out.data() + static_cast<std::size_t>(y) * kScreenWidth);
    changed = true;
  }
  return changed;
}

}  // namespace korva
