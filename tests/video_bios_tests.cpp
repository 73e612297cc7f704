// SPDX-License-Identifier: GPL-2.0-or-later
// The video BIOS's character functions in the graphics mode: write, scroll and teletype output.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/harness.h"
#include "support/text_cells.h"

namespace korva::test {
namespace {

// Runs the character functions on a whole emulated machine and compares its video memory with a
// copy of the same starting pattern on which the test has painted or scrolled what it expects.
// Because the complete memory is compared, a change outside the intended cells fails as well. The
// BIOS calls count rows and columns from 0, while the painting helpers count them from 1. The last
// test builds its own harness, since it needs the text mode.
struct BiosHarness {
  BiosHarness() {
    bios().set_mode(bios_mode::kGraphics4);
    // The pattern goes in after the mode is set, so nothing the mode change does to the memory can
    // disturb it.
    memory() = pattern_memory();
  }
  VideoBios& bios() { return h.platform.video_bios; }
  VideoMemory& memory() { return h.platform.machine.video().memory; }
  const VideoAdapter& adapter() { return h.platform.machine.video(); }

  Harness h;
};

TEST(VideoBios, TeletypeDrawsAndMovesTheCursor) {
  struct Case {
    const char* name;
    int row, column;  // the cursor before, counted from 0
    std::string bytes;
    // Applied to a fresh pattern; an empty function means that the memory must stay as it was.
    std::function<void(VideoMemory&)> expect;
    int end_row, end_column;
  };
  // One character more than a row of 40 holds: from row 2, column 0, the first 40 fill that row
  // and the last lands at row 3, column 0, which leaves the cursor at column 1.
  const std::string s41(41, 'w');
  const Case cases[] = {
      {"characters advance the cursor", 0, 0, "Hi", [](VideoMemory& m) { paint_text(m, 1, 1, "Hi", 2); }, 0, 2},
      {"carriage return goes back to column 0", 0, 0, "AB\rC", [](VideoMemory& m) { paint_text(m, 1, 1, "CB", 2); }, 0,
       1},
      {"backspace steps back one column", 5, 3, "AB\bC", [](VideoMemory& m) { paint_text(m, 6, 4, "AC", 2); }, 5, 5},
      {"backspace stops at column 0", 5, 0, "\b", [](VideoMemory&) {}, 5, 0},
      {"the bell draws nothing", 5, 7, "\a", [](VideoMemory&) {}, 5, 7},
      {"line feed keeps the column", 3, 5, "\n", [](VideoMemory&) {}, 4, 5},
      {"past column 39 the next row", 2, 0, s41,
       [&s41](VideoMemory& m) {
         paint_text(m, 3, 1, s41.substr(0, 40), 2);
         paint_text(m, 4, 1, "w", 2);
       },
       3, 1},
      {"line feed on the last row scrolls all 25 rows", 24, 6, "\n", [](VideoMemory& m) { scroll_text_window(m, 25); },
       24, 6},
      {"the last cell's wrap scrolls all 25 rows", 24, 39, "X",
       [](VideoMemory& m) {
         // Paint first, then scroll: the X is drawn in the last cell and moves up with its row.
         // The other order would expect it on the bottom row.
         paint_text(m, 25, 40, "X", 2);
         scroll_text_window(m, 25);
       },
       24, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BiosHarness b;
    b.bios().set_cursor(k.row, k.column);
    for (const char c : k.bytes) b.bios().teletype(static_cast<unsigned char>(c), 2);
    VideoMemory expected = pattern_memory();
    k.expect(expected);
    EXPECT_TRUE(b.memory().bytes == expected.bytes);
    EXPECT_EQ(b.adapter().cursor_row, k.end_row);
    EXPECT_EQ(b.adapter().cursor_column, k.end_column);
  }
}

TEST(VideoBios, WriteCharacterRepeatsToTheRowsEndAndLeavesTheCursor) {
  BiosHarness b;
  b.bios().set_cursor(10, 37);
  // Five copies are asked for, but from column 37 only columns 37, 38 and 39 are left, so three
  // appear and none wraps to the next row.
  b.bios().write_character('M', 1, 5);
  VideoMemory expected = pattern_memory();
  paint_text(expected, 11, 38, "MMM", 1);
  EXPECT_TRUE(b.memory().bytes == expected.bytes);
  EXPECT_EQ(b.adapter().cursor_row, 10);
  EXPECT_EQ(b.adapter().cursor_column, 37);
}

TEST(VideoBios, WriteCharacterWithBit7CombinesByExclusiveOr) {
  BiosHarness b;
  b.bios().set_cursor(3, 4);
  b.bios().write_character('A', 0x83);
  // This memory has to start as all zeros: exclusive or with zero leaves a byte alone, so the loop
  // below also proves that nothing outside the glyph changed.
  VideoMemory glyph_only;
  paint_text(glyph_only, 4, 5, "A");
  const VideoMemory pattern = pattern_memory();
  for (std::size_t i = 0; i < pattern.bytes.size(); ++i) {
    ASSERT_EQ(b.memory().bytes[i], pattern.bytes[i] ^ glyph_only.bytes[i]) << "byte " << i;
  }
}

TEST(VideoBios, ScrollUpMovesOnlyItsWindow) {
  BiosHarness b;
  // Columns 10 to 19 of rows 2 to 5 up by two rows, filled with colour 1.
  b.bios().scroll_up(2, 2, 10, 5, 19, 1);
  const VideoMemory pattern = pattern_memory();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // Cells are 8 by 8 pixels, so columns 10 to 19 are x 80 to 159 and rows 2 to 5 are y 16 to
      // 47.
      const bool inside = x >= 80 && x < 160 && y >= 16 && y < 48;
      // Two rows are 16 pixels: the window's upper half takes what stood 16 lines lower, as y 16
      // from y 32, and its lower half, from y 32, is the fill colour.
      const int want = !inside ? pattern.pixel(x, y) : y < 32 ? pattern.pixel(x, y + 16) : 1;
      ASSERT_EQ(b.memory().pixel(x, y), want) << "x " << x << " y " << y;
    }
  }
}

TEST(VideoBios, TeletypeInTheTextModeKeepsTheAttributes) {
  Harness h;
  VideoBios& bios = h.platform.video_bios;
  bios.set_mode(bios_mode::kText80);
  bios.set_cursor(1, 78);
  for (const char c : std::string("abc")) bios.teletype(static_cast<unsigned char>(c), 2);
  const auto& bytes = h.platform.machine.video().memory.bytes;
  // A text cell is two bytes, the character and then its attribute. Row 1, column 78 is cell 158,
  // so the characters are at bytes 316, 318 and 320, the last already on row 2.
  const std::size_t at = 2 * (80 + 78);
  EXPECT_EQ(
      std::string({static_cast<char>(bytes[at]), static_cast<char>(bytes[at + 2]), static_cast<char>(bytes[at + 4])}),
      "abc");
  // The colour 2 given to teletype must not reach the attribute bytes.
  EXPECT_EQ(bytes[at + 1], 0x07);
  EXPECT_EQ(bytes[at + 5], 0x07);
  EXPECT_EQ(h.platform.machine.video().cursor_row, 2);
  EXPECT_EQ(h.platform.machine.video().cursor_column, 1);
}

}  // namespace
}  // namespace korva::test
