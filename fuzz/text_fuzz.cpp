// SPDX-License-Identifier: GPL-2.0-or-later
// Text on the graphics screen with arbitrary bytes and rows: the cursor follows the line rules and stays on
// the grid, nothing outside the cells drawn into (and the window that scrolls) changes, the unshown tails of
// the display memory are never touched, and locate_row refuses only the rows it must.

#include <algorithm>
#include <string>

#include "screen/screen_mode.h"
#include "screen/text.h"
#include "support/fuzz_support.h"

namespace {

using namespace korva;

// The cursor as the line rules move it, and what a print did besides.
struct CursorModel {
  int row = 1, column = 1;
  int window_bottom = 24;
  bool scrolled = false;
  bool drew_on_last_row = false;

  void end_line() {
    column = 1;
    if (row > window_bottom) {
      row = window_bottom;
      scrolled = true;
    } else if (row == window_bottom) {
      scrolled = true;
    } else {
      ++row;
    }
  }
  void print(std::string_view text) {
    scrolled = drew_on_last_row = false;
    if (text.size() > static_cast<std::size_t>(41 - column) && column != 1) end_line();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (column > 40) end_line();
      drew_on_last_row = drew_on_last_row || row == 25;
      ++column;
    }
    end_line();
  }
};

bool same_bytes(const VideoMemory& a, const VideoMemory& b, std::size_t from, std::size_t to) {
  return std::equal(a.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                    a.bytes.begin() + static_cast<std::ptrdiff_t>(to),
                    b.bytes.begin() + static_cast<std::ptrdiff_t>(from));
}

// Pixel rows 192 to 199, text row 25: below the window, so only a character drawn there changes them.
bool same_last_row(const VideoMemory& a, const VideoMemory& b) {
  for (int y = 192; y < 200; ++y) {
    const std::size_t start = VideoMemory::offset_of(0, y);
    if (!same_bytes(a, b, start, start + kBytesPerRow)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  const std::uint8_t flags = in.byte();
  const bool graphics = (flags & 1) == 0;
  const bool redirected = (flags & 2) != 0;
  const bool key_line = (flags & 4) != 0;

  fuzz::FuzzMachine m(!redirected);
  ScreenRuntime& rt = m.rt;
  rt.startup.output_redirected = redirected;
  if (graphics) set_screen_mode(rt, 1);
  rt.screen.text.key_line_shown = key_line;
  VideoMemory& memory = m.platform.machine.video().memory;
  for (std::size_t i = 0; i < memory.bytes.size(); ++i) memory.bytes[i] = static_cast<std::uint8_t>(i * 29 + flags);
  const VideoMemory start = memory;
  CursorModel model;
  model.window_bottom = rt.screen.text.window_bottom;

  for (int step = 0; step < 64 && !in.empty(); ++step) {
    const std::uint8_t op = in.byte();
    const VideoMemory before = memory;
    if (op % 2 == 0) {
      const int row = (op & 0x80) != 0 ? static_cast<int>(in.value<std::int16_t>()) : static_cast<int>(in.byte());
      const MessageId id = fuzz::raised([&] { locate_row(rt, row); }, {msg::kIllegalFunctionCall});
      const bool accepted = graphics && row >= 1 && row <= (key_line ? 24 : 25);
      fuzz::check((id == 0) == accepted, "locate_row: a row taken or refused wrongly");
      if (accepted) model.row = row;
      fuzz::check(memory.bytes == before.bytes, "locate_row drew on the screen");
    } else {
      const std::size_t length = (op & 0x80) != 0 ? in.value<std::uint16_t>() % 700 : op >> 1 & 0x3F;
      const std::string_view text = in.bytes(length);
      const std::size_t output_before = m.output.size();
      const MessageId id = fuzz::raised([&] { print_line(rt, text); }, {msg::kIllegalFunctionCall});
      if (redirected) {
        fuzz::check(id == 0, "print_line to a file failed");
        fuzz::check(m.output.substr(output_before) == std::string(text) + "\r\n",
                    "print_line: not the line in the file");
        fuzz::check(memory.bytes == before.bytes, "print_line to a file drew on the screen");
        continue;
      }
      fuzz::check((id == 0) == graphics, "print_line: failed in the graphics mode, or drew without it");
      if (id != 0) continue;
      model.print(text);
      if (!model.drew_on_last_row) fuzz::check(same_last_row(memory, before), "print_line changed row 25");
      if (text.empty() && !model.scrolled) fuzz::check(memory.bytes == before.bytes, "an empty line drew something");
    }
    if (graphics && !redirected) {
      fuzz::check(rt.screen.text.cursor_row == model.row && rt.screen.text.cursor_column == model.column,
                  "the cursor is not where the line rules put it");
    }
    fuzz::check(rt.screen.text.cursor_row >= 1 && rt.screen.text.cursor_row <= 25 &&
                    rt.screen.text.cursor_column >= 1 && rt.screen.text.cursor_column <= 41,
                "the cursor left the grid");
    // The tails of the two banks are never shown, and nothing draws there.
    fuzz::check(same_bytes(memory, start, 8000, 8192) && same_bytes(memory, start, 16192, 16384),
                "a write into the unshown tail of a bank");
  }
  return 0;
}
