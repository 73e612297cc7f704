// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The display memory of the four-colour graphics mode and the adapter's colour selection.
// Pure data: the platform shows it, the screen services draw into it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace korva {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr std::size_t kVideoMemorySize = 16'384;
inline constexpr std::size_t kBankSize = 8'192;
inline constexpr std::size_t kBytesPerRow = 80;
inline constexpr std::uint16_t kVideoSegment = 0xB800;

// Two banks of 8,192 bytes, even pixel rows first; 4 pixels a byte, leftmost in bits 7-6.
struct VideoMemory {
  std::array<std::uint8_t, kVideoMemorySize> bytes{};

  static constexpr std::size_t offset_of(int x, int y) {
    return kBankSize * static_cast<std::size_t>(y % 2) + kBytesPerRow * static_cast<std::size_t>(y / 2) +
           static_cast<std::size_t>(x / 4);
  }
  static constexpr int shift_of(int x) { return 6 - 2 * (x % 4); }

  // x and y must lie on the screen.
  std::uint8_t pixel(int x, int y) const { return (bytes[offset_of(x, y)] >> shift_of(x)) & 3; }
  void set_pixel(int x, int y, std::uint8_t value) {
    std::uint8_t& b = bytes[offset_of(x, y)];
    const int s = shift_of(x);
    b = static_cast<std::uint8_t>((b & ~(3 << s)) | ((value & 3) << s));
  }
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The sixteen colours of the colour graphics adapter.
inline constexpr std::array<Rgb, 16> kCgaColors{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The six low bits of the colour-select register: background in bits 0-3, intensity bit 4, palette bit 5.
struct ColorSelect {
  std::uint8_t value = 0;

  int background() const { return value & 0x0F; }
  bool intensity() const { return (value & 0x10) != 0; }
  int palette() const { return (value >> 5) & 1; }

  // The CGA colour number shown for a pixel value 0-3.
  int color_number(int pixel) const {
    if (pixel == 0) return background();
    const int base = palette() == 0 ? 2 * pixel : 2 * pixel + 1;  // 2 4 6, or 3 5 7
    return base + (intensity() ? 8 : 0);
  }
  Rgb rgb(int pixel) const { return kCgaColors[static_cast<std::size_t>(color_number(pixel))]; }
};

// The screen as shown: 320 x 200 RGB triples, row by row.
using ScreenImage = std::array<std::uint8_t, static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 3>;

inline void render_screen(const VideoMemory& memory, ColorSelect colors, ScreenImage& out) {
  std::array<Rgb, 4> shown{};
  for (int v = 0; v < 4; ++v) shown[static_cast<std::size_t>(v)] = colors.rgb(v);
  std::size_t i = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const Rgb c = shown[memory.pixel(x, y)];
      out[i++] = c.r;
      out[i++] = c.g;
      out[i++] = c.b;
    }
  }
}

}  // namespace korva
