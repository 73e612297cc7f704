// SPDX-License-Identifier: GPL-2.0-or-later
// Text on the graphics screen: the grid, the cursor, line ends, scrolling and redirected output.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "screen/screen_mode.h"
#include "screen/text.h"
#include "support/harness.h"
#include "support/text_cells.h"

namespace korva::test {
namespace {

// A harness in the graphics mode with the test pattern on the screen, so that every cell that is
// not drawn into shows whether it was left alone.
struct TextHarness {
  // The pattern goes in after the mode is set, so the tests start from exactly pattern_memory()
  // whatever setting the mode did to the display. The program's start-up is not run here, so the
  // redirection flag is derived from the setup by hand.
  explicit TextHarness(HarnessSetup setup = {}) : h(setup) {
    set_screen_mode(h.rt, 1);
    memory() = pattern_memory();
    h.rt.startup.output_redirected = !setup.output_is_console;
  }
  VideoMemory& memory() { return h.platform.machine.video().memory; }
  TextScreen& text() { return h.rt.screen.text; }
  // Writes the cursor fields directly, without locate_row's checks, and so can also set column 41,
  // the state of a full row whose wrap is still to come.
  void place_cursor(int row, int column) {
    text().cursor_row = row;
    text().cursor_column = column;
  }

  Harness h;
};

// Characters 33 to 126 in turn, with a space every seventh place: no two neighbours alike.
std::string sample(std::size_t length) {
  std::string s;
  // Position 0 gives '!', position 6 a space and position 7 '('. The neighbours differ, so text
  // shifted by one column shows up in a comparison.
  for (std::size_t i = 0; i < length; ++i) s += i % 7 == 6 ? ' ' : static_cast<char>(33 + i % 94);
  return s;
}

TEST(Text, GlyphsFillTheirWholeCell) {
  struct Case {
    char c;
    int row, column;
    std::array<const char*, 8> rows;  // '#' colour 3, '.' colour 0
  };
  // The 'g' sits in the last cell of the screen. Row 25 can be read back after printing because
  // the scroll at the line end leaves it in place; a glyph on row 24 would have moved up.
  const Case cases[] = {
      {'A', 1, 1, {"..###...", ".##.##..", "##...##.", "#######.", "##...##.", "##...##.", "##...##.", "........"}},
      {'g', 25, 40, {"........", "........", ".###.##.", "##..##..", "##..##..", ".#####..", "....##..", "#####..."}},
      {'&', 13, 20, {"..###...", ".##.##..", "..###...", ".###.##.", "##.###..", "##..##..", ".###.##.", "........"}},
      {'!', 8, 2, {"...##...", "..####..", "..####..", "...##...", "...##...", "........", "...##...", "........"}},
      {' ', 7, 7, {"........", "........", "........", "........", "........", "........", "........", "........"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string("character '") + k.c + "' at row " + std::to_string(k.row));
    TextHarness t;
    locate_row(t.h.rt, k.row);
    // Set after locate_row, which changes only the row.
    t.text().cursor_column = k.column;
    print_line(t.h.rt, std::string(1, k.c));
    for (int y = 0; y < 8; ++y) {
      std::string shown;
      for (int x = 0; x < 8; ++x) {
        const int p = t.memory().pixel(8 * (k.column - 1) + x, 8 * (k.row - 1) + y);
        // A question mark stands for colours 1 and 2, left over from the pattern. The space case
        // thus proves that a glyph's background is painted too.
        shown += p == 3 ? '#' : p == 0 ? '.' : '?';
      }
      EXPECT_EQ(shown, k.rows[static_cast<std::size_t>(y)]) << "glyph row " << y;
    }
  }
}

// Paints the expected pieces over a fresh pattern and compares the whole display memory, so a
// stray pixel anywhere fails. The cases all end above the window's last row, which keeps scrolling
// out of this test.
TEST(Text, LinesLandWhereTheRulesPutThem) {
  struct Piece {
    int row, column;
    std::string text;
  };
  struct Case {
    const char* name;
    int row, column;  // the cursor before
    std::string text;
    std::vector<Piece> drawn;
    int end_row, end_column;
  };
  const std::string s40 = sample(40), s41 = sample(41), s10 = sample(10), s256 = sample(256);
  // A row has 40 columns. The 256 characters do not fit the 36 left from column 5, so they start
  // on row 3, fill six rows with 240 and put the last 16 on row 9; the line end then moves to row
  // 10. Exactly 40 characters end one row down, not two, because the wrap and the line end are one
  // move.
  const Case cases[] = {
      {"40 characters fill the row, and the line end is the wrap", 5, 1, s40, {{5, 1, s40}}, 6, 1},
      {"the 41st character goes to the next row", 5, 1, s41, {{5, 1, s40}, {6, 1, s41.substr(40)}}, 7, 1},
      {"an empty text only ends the line", 21, 1, "", {}, 22, 1},
      {"10 characters with 6 columns left start a new row", 10, 35, s10, {{11, 1, s10}}, 12, 1},
      {"10 characters with 10 columns left stay on the row", 10, 31, s10, {{10, 31, s10}}, 11, 1},
      {"a text of 256 never fits the rest of a row",
       2,
       5,
       s256,
       {{3, 1, s256.substr(0, 40)},
        {4, 1, s256.substr(40, 40)},
        {5, 1, s256.substr(80, 40)},
        {6, 1, s256.substr(120, 40)},
        {7, 1, s256.substr(160, 40)},
        {8, 1, s256.substr(200, 40)},
        {9, 1, s256.substr(240)}},
       10,
       1},
      {"a full row waiting for its wrap starts the text on the next row", 3, 41, "ab", {{4, 1, "ab"}}, 5, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TextHarness t;
    t.place_cursor(k.row, k.column);
    print_line(t.h.rt, k.text);
    VideoMemory expected = pattern_memory();
    for (const Piece& p : k.drawn) paint_text(expected, p.row, p.column, p.text);
    EXPECT_TRUE(t.memory().bytes == expected.bytes);
    EXPECT_EQ(t.text().cursor_row, k.end_row);
    EXPECT_EQ(t.text().cursor_column, k.end_column);
  }
}

// Each expectation replays the steps in order, painting first and scrolling after, since the
// scroll comes from the line end and carries the new text with it.
TEST(Text, TheWindowScrollsFromItsLastRowAndFromBelowIt) {
  struct Case {
    const char* name;
    int row;
    std::string text;
    std::function<void(VideoMemory&)> expect;
  };
  const std::string s41 = sample(41);
  // The lambda for the long text holds a reference to s41, which must therefore outlive the table.
  const Case cases[] = {
      {"a line on row 24", 24, "Hi",
       [](VideoMemory& m) {
         paint_text(m, 24, 1, "Hi");
         scroll_text_window(m);
       }},
      {"a line on row 25 stays there while the window above it scrolls", 25, "Hi",
       [](VideoMemory& m) {
         paint_text(m, 25, 1, "Hi");
         scroll_text_window(m);
       }},
      {"41 characters from row 25: the wrap goes to row 24, the line end scrolls again", 25, s41,
       [&s41](VideoMemory& m) {
         // The first 40 characters stay on row 25 while the wrap scrolls the window. The last one
         // lands on row 24 and is carried to row 23 by the line end's own scroll.
         paint_text(m, 25, 1, s41.substr(0, 40));
         scroll_text_window(m);
         paint_text(m, 24, 1, s41.substr(40));
         scroll_text_window(m);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TextHarness t;
    locate_row(t.h.rt, k.row);
    print_line(t.h.rt, k.text);
    VideoMemory expected = pattern_memory();
    k.expect(expected);
    EXPECT_TRUE(t.memory().bytes == expected.bytes);
    EXPECT_EQ(t.text().cursor_row, 24);
    EXPECT_EQ(t.text().cursor_column, 1);
  }
}

// Compares single pixels with the pattern directly, without scroll_text_window, so a mistake in
// that helper cannot hide one in the drawing code. Pixel row 183 takes what was in 191, rows 184
// to 191 are the uncovered text row 24, and 192 is the first of row 25, which must not move.
TEST(Text, ScrollingMovesThePictureAndBlanksTheUncoveredRows) {
  TextHarness t;
  locate_row(t.h.rt, 24);
  print_line(t.h.rt, "");
  const VideoMemory pattern = pattern_memory();
  const VideoMemory& m = t.memory();
  for (int x : {0, 1, 159, 318, 319}) {
    EXPECT_EQ(m.pixel(x, 0), pattern.pixel(x, 8)) << "x " << x;
    EXPECT_EQ(m.pixel(x, 183), pattern.pixel(x, 191)) << "x " << x;
    EXPECT_EQ(m.pixel(x, 184), 0) << "x " << x;
    EXPECT_EQ(m.pixel(x, 191), 0) << "x " << x;
    EXPECT_EQ(m.pixel(x, 192), pattern.pixel(x, 192)) << "x " << x;
  }
}

TEST(Text, LocateRowTakesTheRowsOfTheWindowAndTheLastRow) {
  struct Case {
    int row;
    bool key_line_shown;
    bool accepted;
  };
  // Besides the near misses 0 and 26, the table has 256 and -1, which would become 0 and 255 if
  // cut to a byte. Row 25 is refused only while the key line is shown; row 24 is accepted even
  // then.
  const Case cases[] = {
      {1, false, true},    {24, false, true},   {25, false, true},  {0, false, false}, {26, false, false},
      {255, false, false}, {256, false, false}, {-1, false, false}, {25, true, false}, {24, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("row " + std::to_string(k.row) + (k.key_line_shown ? " with the key line" : ""));
    TextHarness t;
    t.text().key_line_shown = k.key_line_shown;
    // Row 7 is none of the rows tried, so finding it again after a refusal shows that the cursor
    // was left alone. Column 3 must survive in both outcomes.
    t.place_cursor(7, 3);
    if (k.accepted) {
      locate_row(t.h.rt, k.row);
      EXPECT_EQ(t.text().cursor_row, k.row);
    } else {
      try {
        locate_row(t.h.rt, k.row);
        // Records the failure without leaving the test, so the cursor checks below still run.
        ADD_FAILURE() << "accepted";
      } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.identifier(), msg::kIllegalFunctionCall);
      }
      EXPECT_EQ(t.text().cursor_row, 7);
    }
    EXPECT_EQ(t.text().cursor_column, 3);
  }
}

// Both calls must end the program with an error, and the refused line must not reach the host's
// record of drawn text, so the check has to come before anything is recorded.
TEST(Text, NeedsTheGraphicsMode) {
  Harness h;  // still in the text mode the program started in
  EXPECT_THROW(locate_row(h.rt, 5), ProgramEnd);
  EXPECT_THROW(print_line(h.rt, "x"), ProgramEnd);
  EXPECT_EQ(h.drawn, "") << "a line not drawn is not in the host's words either";
}

// The printed line leaves the cursor on row 21, away from home, so the final values can only come
// from the mode changes.
TEST(Text, SettingTheModeBringsTheCursorHome) {
  TextHarness t;
  locate_row(t.h.rt, 20);
  print_line(t.h.rt, "abc");
  set_screen_mode(t.h.rt, 0);
  set_screen_mode(t.h.rt, 1);
  EXPECT_EQ(t.text().cursor_row, 1);
  EXPECT_EQ(t.text().cursor_column, 1);
}

// Starts on row 24, where a drawn line end would scroll, so unchanged memory proves that neither
// text nor scrolling happened. The 41 characters come out unbroken, since the wrap at 40 columns
// belongs to the screen, and each line ends with a carriage return and a line feed.
TEST(Text, RedirectedOutputTakesTheTextAndDrawsNothing) {
  TextHarness t({.output_is_console = false});
  locate_row(t.h.rt, 24);
  const std::string s41 = sample(41);
  print_line(t.h.rt, "ab");
  print_line(t.h.rt, "");
  print_line(t.h.rt, s41);
  EXPECT_EQ(t.h.output, "ab\r\n\r\n" + s41 + "\r\n");
  EXPECT_EQ(t.h.drawn, "");
  EXPECT_TRUE(t.memory().bytes == pattern_memory().bytes);  // and nothing scrolled
  EXPECT_EQ(t.text().cursor_row, 24);
  EXPECT_EQ(t.text().cursor_column, 1);
}

}  // namespace
}  // namespace korva::test
