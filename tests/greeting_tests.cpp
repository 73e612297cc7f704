// SPDX-License-Identifier: GPL-2.0-or-later
// The greeting stage: five lines from row 19 over the picture, then the five-second pause.

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "support/harness.h"
#include "support/text_cells.h"

namespace korva::test {
namespace {

constexpr std::array<std::string_view, 5> kLines{
    "            Merry Christmas",
    "       from Vemlo & Ilsen Quarne!",
    "",
    "   Thanks for keeping the past alive,   ",
    "     and keep on retro-ing in 2018!     ",
};

TEST(Greeting, FiveLinesOnRows19To23OverThePicture) {
  Harness h;
  ASSERT_EQ(h.run_card(), 0);
  const VideoMemory* before = h.log.screen_at("greeting");
  const VideoMemory* after = h.log.screen_at("performance");
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);

  // Rows 19 to 23 in turn, each line from column 1; the empty third line leaves row 21 alone, and
  // nothing scrolls.
  VideoMemory expected = *before;
  for (std::size_t i = 0; i < kLines.size(); ++i) paint_text(expected, 19 + static_cast<int>(i), 1, kLines[i]);
  EXPECT_TRUE(after->bytes == expected.bytes);

  bool outside_changed = false, row_21_changed = false;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool changed = after->pixel(x, y) != before->pixel(x, y);
      if (y < 144 || y > 183) outside_changed |= changed;
      if (y >= 160 && y < 168) row_21_changed |= changed;
    }
  }
  EXPECT_FALSE(outside_changed) << "the text covers pixel rows 144 to 183 only";
  EXPECT_FALSE(row_21_changed);

  EXPECT_EQ(h.rt.screen.text.cursor_row, 24);
  EXPECT_EQ(h.rt.screen.text.cursor_column, 1);
}

TEST(Greeting, PausesFiveSecondsOrUntilAKey) {
  struct Case {
    const char* keys;
    Periods performance_at;
  };
  const Case cases[] = {
      {"", 91 * Periods{kStandardCount}},  // five seconds are 91 standard ticks
      {"2:a", seconds_to_periods(2)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string("keys '") + k.keys + "'");
    Harness h;
    if (*k.keys != '\0') h.keys(k.keys);
    ASSERT_EQ(h.run_card(), 0);
    EXPECT_EQ(h.log.events("pause").front(), "pause\t5");
    EXPECT_EQ(h.log.time_of("stage\tperformance"), k.performance_at);
  }
}

constexpr std::string_view kGreetingLines =
    "            Merry Christmas\r\n"
    "       from Vemlo & Ilsen Quarne!\r\n"
    "\r\n"
    "   Thanks for keeping the past alive,   \r\n"
    "     and keep on retro-ing in 2018!     \r\n";

TEST(Greeting, RedirectedOutputGetsTheLinesByteForByte) {
  Harness h({.output_is_console = false});
  ASSERT_EQ(h.run_card(), 0);
  EXPECT_EQ(h.output, kGreetingLines);
  EXPECT_EQ(h.drawn, "") << "nothing is drawn";
  const VideoMemory* before = h.log.screen_at("greeting");
  const VideoMemory* after = h.log.screen_at("performance");
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(after->bytes == before->bytes);
}

// On the console the lines are drawn, and the host has them in words as well (the page's screen readers).
TEST(Greeting, DrawnLinesReachTheHostInWords) {
  Harness h;
  ASSERT_EQ(h.run_card(), 0);
  EXPECT_EQ(h.drawn, kGreetingLines);
  EXPECT_EQ(h.output, "");
}

}  // namespace
}  // namespace korva::test
