// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Expected screens for text tests: characters painted into 8 x 8 cells pixel by pixel, and the text
// window scrolled, written plainly so that they can stand against the drawing code.

#include <cstdint>
#include <string_view>

#include "platform/font.h"
#include "platform/video_memory.h"

namespace korva::test {

// Paints `text` from the cell at (row, column), counted from 1, along one row: glyph pixels in `color`,
// the others colour 0.
inline void paint_text(VideoMemory& m, int row, int column, std::string_view text, std::uint8_t color = 3) {
  for (const char c : text) {
    const auto rows = glyph(static_cast<unsigned char>(c));
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool set = (rows[static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
        m.set_pixel(8 * (column - 1) + x, 8 * (row - 1) + y, set ? color : 0);
      }
    }
    ++column;
  }
}

// Text rows 1 to `last_row` up by one over the whole width; the uncovered pixel rows become colour 0.
inline void scroll_text_window(VideoMemory& m, int last_row = 24) {
  const int end = 8 * last_row;
  for (int y = 0; y < end; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) m.set_pixel(x, y, y < end - 8 ? m.pixel(x, y + 8) : 0);
  }
}

}  // namespace korva::test
