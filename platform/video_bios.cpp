// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/video_bios.h"

#include <algorithm>
#include <cstring>

#include "platform/font.h"

namespace korva {
namespace {

constexpr int kTextRows = 25;
constexpr int kCellPixels = 8;
constexpr std::uint8_t kBlankAttribute = 0x07;  // light grey on black

// The offset of a text cell's character byte; its attribute follows it.
std::size_t text_offset(const VideoAdapter& v, int row, int column) {
  // With 80 columns, row 1, column 2 is cell 82, at offset 164.
  return 2 * static_cast<std::size_t>(row * v.columns + column);
}

}  // namespace

bool VideoBios::set_mode(int mode) {
  VideoAdapter& v = machine_.video();
  // The host is asked first, so a refused mode leaves memory, cursor and colours untouched.
  if (!machine_.host().show_mode(mode)) return false;
  // Has to be set before graphics() is asked below, as that reads it.
  v.mode = mode;
  v.page = 0;
  v.cursor_row = 0;
  v.cursor_column = 0;
  if (v.graphics()) {
    v.memory.bytes.fill(0);
    v.columns = 40;
    v.colors.value = 0x30;  // background 0, intensity on, palette 1
  } else {
    // Text memory holds a character and an attribute a cell: blanks in light grey on black.
    for (std::size_t i = 0; i < v.memory.bytes.size(); i += 2) {
      v.memory.bytes[i] = 0x20;
      v.memory.bytes[i + 1] = 0x07;
    }
    v.columns = mode <= 1 ? 40 : 80;
    v.colors.value = 0;
  }
  machine_.present();
  return true;
}

VideoModeInfo VideoBios::get_mode() const {
  const VideoAdapter& v = machine_.video();
  return {v.mode, v.columns, v.page};
}

// Sub-function 0 replaces the low five bits and keeps bit 5; any other moves the lowest bit of
// `value` into bit 5 and keeps the low five. From 0x30, sub-function 0 with 1 gives 0x21, and
// sub-function 1 with 0 gives 0x10.
void VideoBios::set_color_palette(int sub_function, std::uint8_t value) {
  ColorSelect& c = machine_.video().colors;
  if (sub_function == 0) {
    c.value = static_cast<std::uint8_t>((c.value & 0x20) | (value & 0x1F));
  } else {
    c.value = static_cast<std::uint8_t>((c.value & 0x1F) | ((value & 1) << 5));
  }
  machine_.present();
}

void VideoBios::select_page(int page) { machine_.video().page = page; }

void VideoBios::get_cursor(int& row, int& column, std::uint16_t& shape) const {
  const VideoAdapter& v = machine_.video();
  row = v.cursor_row;
  column = v.cursor_column;
  shape = v.cursor_shape;
}

void VideoBios::set_cursor_shape(std::uint16_t shape) { machine_.video().cursor_shape = shape; }

// Clamping keeps the cell within text memory or the screen for the drawing methods, which do not
// check. The column limit follows the mode: 100 becomes 39 with 40 columns. set_mode() homes the
// cursor, so a narrower mode cannot leave it outside.
void VideoBios::set_cursor(int row, int column) {
  VideoAdapter& v = machine_.video();
  v.cursor_row = std::clamp(row, 0, 24);
  v.cursor_column = std::clamp(column, 0, v.columns - 1);
}

// Row and column must lie on the screen; they are not checked here. In text mode `color` is the
// whole attribute byte. In graphics its low two bits are the colour, and bit 7 combines the glyph
// by exclusive or, so drawing it twice restores the picture; otherwise the cell's background is
// overwritten with colour 0. Presenting is left to the caller.
void VideoBios::draw_character(int row, int column, unsigned char c, std::uint8_t color) {
  VideoAdapter& v = machine_.video();
  if (!v.graphics()) {
    const std::size_t at = text_offset(v, row, column);
    v.memory.bytes[at] = c;
    v.memory.bytes[at + 1] = color;
    return;
  }
  const std::span<const std::uint8_t, 8> rows = glyph(c);
  const bool combine = (color & 0x80) != 0;
  const unsigned value = color & 3u;
  const int x = column * kCellPixels;
  for (int r = 0; r < kCellPixels; ++r) {
    // Eight pixels of two bits: two whole bytes, as a cell starts on a byte boundary.
    unsigned bits = 0;
    for (int b = 0; b < 8; ++b) {
      // The leftmost pixel goes into the top two bits. A glyph row of 0x81 in colour 3 gives
      // 0xC003, stored as 0xC0 and then 0x03.
      if ((rows[static_cast<std::size_t>(r)] >> (7 - b)) & 1u) bits |= value << (14 - 2 * b);
    }
    const std::size_t at = VideoMemory::offset_of(x, row * kCellPixels + r);
    std::uint8_t& high = v.memory.bytes[at];
    std::uint8_t& low = v.memory.bytes[at + 1];
    if (combine) {
      high = static_cast<std::uint8_t>(high ^ (bits >> 8));
      low = static_cast<std::uint8_t>(low ^ bits);
    } else {
      high = static_cast<std::uint8_t>(bits >> 8);
      low = static_cast<std::uint8_t>(bits);
    }
  }
}

// Repeats the character from the cursor without moving it, and stops at the right edge instead of
// wrapping: from column 78 of 80, a count of 5 writes two cells.
void VideoBios::write_character(unsigned char c, std::uint8_t color, int count) {
  const VideoAdapter& v = machine_.video();
  for (int column = v.cursor_column; column < v.columns && column < v.cursor_column + count; ++column) {
    draw_character(v.cursor_row, column, c, color);
  }
  machine_.present();
}

// Moves the window's rows up and fills those freed at the bottom. Zero lines, or more than the
// window holds, clears all of it; a negative count or crossed edges do nothing. Presenting is left
// to the callers, so teletype() shows a character and its scroll together.
void VideoBios::scroll_window(int lines, int top, int left, int bottom, int right, std::uint8_t fill) {
  VideoAdapter& v = machine_.video();
  top = std::clamp(top, 0, kTextRows - 1);
  bottom = std::clamp(bottom, 0, kTextRows - 1);
  left = std::clamp(left, 0, v.columns - 1);
  right = std::clamp(right, 0, v.columns - 1);
  if (top > bottom || left > right || lines < 0) return;
  const int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = height;
  const int kept = height - lines;

  if (v.graphics()) {
    // A text row is eight pixel rows; a column is two bytes of each.
    const auto first = static_cast<std::size_t>(left) * 2;
    const auto width = static_cast<std::size_t>(right - left + 1) * 2;
    const int y_top = top * kCellPixels;
    const int y_kept_end = y_top + kept * kCellPixels;
    const int y_end = (bottom + 1) * kCellPixels;
    std::uint8_t* m = v.memory.bytes.data();
    // Top to bottom, because each row is copied from one further down that must not have been
    // overwritten yet. Scrolling the full screen by one line moves pixel rows 8 to 199 up to 0 to
    // 191.
    for (int y = y_top; y < y_kept_end; ++y) {
      std::memmove(m + VideoMemory::offset_of(0, y) + first,
                   m + VideoMemory::offset_of(0, y + lines * kCellPixels) + first, width);
    }
    // Multiplying by 0x55 repeats the two-bit colour in all four pixels: 2 becomes 0xAA.
    const auto fill_byte = static_cast<std::uint8_t>((fill & 3) * 0x55);
    for (int y = y_kept_end; y < y_end; ++y) std::memset(m + VideoMemory::offset_of(0, y) + first, fill_byte, width);
    return;
  }
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      const std::size_t to = text_offset(v, row, column);
      if (row < top + kept) {
        const std::size_t from = text_offset(v, row + lines, column);
        v.memory.bytes[to] = v.memory.bytes[from];
        v.memory.bytes[to + 1] = v.memory.bytes[from + 1];
      } else {
        v.memory.bytes[to] = ' ';
        v.memory.bytes[to + 1] = fill;
      }
    }
  }
}

void VideoBios::scroll_up(int lines, int top, int left, int bottom, int right, std::uint8_t fill) {
  scroll_window(lines, top, left, bottom, right, fill);
  machine_.present();
}

// The column is kept. On the last row the cursor stays and the whole screen scrolls up a line
// instead.
void VideoBios::line_feed() {
  VideoAdapter& v = machine_.video();
  if (v.cursor_row < kTextRows - 1) {
    ++v.cursor_row;
    return;
  }
  scroll_window(1, 0, 0, kTextRows - 1, v.columns - 1, v.graphics() ? 0 : kBlankAttribute);
}

void VideoBios::teletype(unsigned char c, std::uint8_t color) {
  VideoAdapter& v = machine_.video();
  switch (c) {
    case '\a': break;  // no glyph, and the cursor stays
    case '\b':
      // Moves back without erasing, and stops at the left edge rather than going up a row.
      if (v.cursor_column > 0) --v.cursor_column;
      break;
    case '\n': line_feed(); break;
    case '\r': v.cursor_column = 0; break;
    default: {
      // In text mode the cell keeps the attribute it already has and `color` goes unused.
      const std::uint8_t attribute =
          v.graphics() ? color : v.memory.bytes[text_offset(v, v.cursor_row, v.cursor_column) + 1];
      draw_character(v.cursor_row, v.cursor_column, c, attribute);
      // The wrap happens as soon as the last column is filled, so a character written in the
      // bottom right cell scrolls the screen at once.
      if (++v.cursor_column >= v.columns) {
        v.cursor_column = 0;
        line_feed();
      }
    }
  }
  machine_.present();
}

}  // namespace korva
