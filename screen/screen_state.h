// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The drawing state of the screen services: the mode, the graphics state, the text grid.

#include <cstdint>
#include <string>

namespace korva {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct GraphicsState {
  int width = 0;  // 0 while the screen is in a text mode
  int height = 0;
  int bits_per_pixel = 0;
  int max_color = 0;
  int clip_left = 0, clip_top = 0, clip_right = 0, clip_bottom = 0;
  Point last_point;
  std::uint8_t draw_color = 0;
};

// The 40 x 25 text grid laid over the graphics screen. Rows and columns count from 1.
struct TextScreen {
  int columns = 40;
  int rows = 25;
  int window_top = 1;
  int window_bottom = 24;
  bool key_line_shown = false;
  std::uint8_t text_color = 3;
  std::uint8_t fill_color = 0;
  int cursor_row = 1;
  int cursor_column = 1;  // 41: the row is full and the next character goes to the next row
};

inline constexpr std::uint16_t kDataSegment = 0x2000;  // the program's own data area

// The picture file that could not be loaded and why, in words, for the user beside the report, which
// says only what went wrong: "screen2.bsv", "no such file in /home/me".
struct PictureFault {
  std::string name;
  std::string reason;
};

struct ScreenState {
  int mode = 0;  // 0 the text mode the program started in, 1 the 320 x 200 four-colour mode
  int color_switch = 0;
  int active_page = 0;
  int visible_page = 0;
  bool taken_over = false;  // the end of the program gives the display back only after this
  std::uint16_t selected_segment = kDataSegment;
  std::uint8_t stored_background = 0;
  GraphicsState graphics;
  TextScreen text;
  PictureFault picture_fault;
};

}  // namespace korva
