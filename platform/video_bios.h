// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The video BIOS functions that the screen services and the start-up and end of the program call.

#include <cstdint>

#include "platform/machine.h"

namespace korva {

struct VideoModeInfo {
  int mode = 0;
  int columns = 0;
  int page = 0;
};

class VideoBios {
 public:
  explicit VideoBios(Machine& machine) : machine_(machine) {}

  // Function 00h. Clears all display memory; mode 4 leaves background 0, palette 1, intensity on.
  // False when the display cannot show the mode; the mode in force then stays.
  bool set_mode(int mode);

  // Function 0Fh.
  VideoModeInfo get_mode() const;

  // Function 0Bh: sub-function 0 sets background and intensity from bits 0-4, 1 the palette from bit 0.
  void set_color_palette(int sub_function, std::uint8_t value);

  // Function 05h.
  void select_page(int page);

  // Functions 03h, 01h, 02h. Rows and columns count from 0.
  void get_cursor(int& row, int& column, std::uint16_t& shape) const;
  void set_cursor_shape(std::uint16_t shape);
  void set_cursor(int row, int column);

  // Function 09h: `count` copies of the character from the cursor on, which does not move; they stop at
  // the end of the row. In the graphics modes each fills its whole 8 x 8 cell: the glyph's pixels in
  // `color` (bits 0-1) and every other pixel in colour 0, or, with bit 7 of `color` set, the glyph
  // combined with the cell by exclusive or. In the text modes `color` is the attribute.
  void write_character(unsigned char c, std::uint8_t color, int count = 1);

  // Function 06h: the window of text rows top to bottom and columns left to right (counted from 0)
  // moves up by `lines` rows and the rows it uncovers take `fill`: a colour in the graphics modes, an
  // attribute (on blanks) in the text modes. 0 lines, or as many as the window has, blanks it all.
  void scroll_up(int lines, int top, int left, int bottom, int right, std::uint8_t fill);

  // Function 0Eh: the character at the cursor, which moves on; past the last column it goes to the
  // next row, and past the last row the whole screen scrolls up one row. Carriage return, line feed
  // and backspace only move the cursor; the bell draws nothing. In the graphics modes the character
  // is drawn in `color`; in the text modes the cell keeps its attribute.
  void teletype(unsigned char c, std::uint8_t color);

 private:
  void draw_character(int row, int column, unsigned char c, std::uint8_t color);
  void scroll_window(int lines, int top, int left, int bottom, int right, std::uint8_t fill);
  void line_feed();

  Machine& machine_;
};

}  // namespace korva
