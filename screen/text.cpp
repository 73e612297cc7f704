// SPDX-License-Identifier: GPL-2.0-or-later
#include "screen/text.h"

#include "screen/screen_mode.h"
#include "screen/screen_runtime.h"

namespace korva {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

void scroll_window(ScreenRuntime& rt) {
  const TextScreen& t = rt.screen.text;
  // The BIOS counts rows and columns from 0.
  rt.video_bios.scroll_up(1, t.window_top - 1, 0, t.window_bottom - 1, t.columns - 1, t.fill_color);
}

void end_line(ScreenRuntime& rt) {
  TextScreen& t = rt.screen.text;
  t.cursor_column = 1;
  if (t.cursor_row > t.window_bottom) {
    // Below the window: the cursor comes back into it, onto its last row.
    t.cursor_row = t.window_bottom;
    scroll_window(rt);
  } else if (t.cursor_row == t.window_bottom) {
    scroll_window(rt);
  } else {
    ++t.cursor_row;
  }
}

void draw_character(ScreenRuntime& rt, char c) {
  const TextScreen& t = rt.screen.text;
  rt.video_bios.set_cursor(t.cursor_row - 1, t.cursor_column - 1);
  // The BIOS fills the rest of the cell with colour 0, which is the fill colour here.
  rt.video_bios.write_character(static_cast<unsigned char>(c), t.text_color & 0x7F, 1);
}

}  // namespace

void locate_row(ScreenRuntime& rt, int row) {
  if (row < 0 || row > 255) raise_error(rt, msg::kIllegalFunctionCall);
  require_graphics(rt);
  TextScreen& t = rt.screen.text;
  const int last = t.key_line_shown ? t.window_bottom : t.rows;
  if (row < t.window_top || row > last) raise_error(rt, msg::kIllegalFunctionCall);
  t.cursor_row = row;
}

void print_line(ScreenRuntime& rt, std::string_view text) {
  if (rt.startup.output_redirected) {
    // A file has no rows to fill: the text and its line end, as they are.
    rt.dos.write_output(text);
    rt.dos.write_output(kLineEnd);
    return;
  }
  require_graphics(rt);
  // The screen is the console although standard output is redirected: the line goes there too.
  if (rt.dos.output_copies_console()) {
    rt.dos.write_output(text);
    rt.dos.write_output(kLineEnd);
  }
  TextScreen& t = rt.screen.text;
  const auto room = static_cast<std::size_t>(t.columns + 1 - t.cursor_column);
  if (text.size() > room && t.cursor_column != 1) end_line(rt);
  for (const char c : text) {
    // A full row's line end waits until a character needs the room.
    if (t.cursor_column > t.columns) end_line(rt);
    draw_character(rt, c);
    ++t.cursor_column;
  }
  end_line(rt);
  rt.dos.drawn_text(text);
  rt.dos.drawn_text(kLineEnd);
}

}  // namespace korva
