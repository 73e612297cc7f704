// SPDX-License-Identifier: GPL-2.0-or-later
// The screen mode and the colour selection.

#include <gtest/gtest.h>

#include "screen/picture.h"
#include "screen/screen_mode.h"
#include "support/harness.h"

namespace korva::test {
namespace {

// Gives the message number that a call ends the program with, or 0 if it returns normally. Other
// exceptions pass through and fail the test.
MessageId error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const ProgramEnd& e) {
    return e.identifier();
  }
  return 0;
}

// The colours of pixel values 0 to 3, taken from the adapter at the time of the call, so a test
// can call it again after each change.
std::array<Rgb, 4> shown(const Harness& h) {
  const ColorSelect c = h.platform.machine.video().colors;
  return {c.rgb(0), c.rgb(1), c.rgb(2), c.rgb(3)};
}

TEST(ScreenMode, TheSwitchClearsTheScreenAndSetsTheDrawingState) {
  Harness h;
  // Fills the memory with something other than zero, so that the clearing can be seen.
  h.platform.machine.video().memory.bytes.fill(0x5A);
  set_screen_mode(h.rt, 1);
  const VideoAdapter& v = h.platform.machine.video();
  EXPECT_EQ(v.mode, bios_mode::kGraphics4);
  EXPECT_TRUE(std::all_of(v.memory.bytes.begin(), v.memory.bytes.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(shown(h), (std::array<Rgb, 4>{{{0, 0, 0}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}}}));
  const GraphicsState& g = h.rt.screen.graphics;
  // The last point starts at the middle of the 320 by 200 screen, and the clip edges are the last
  // column and row, counted from 0. The text cursor counts from 1.
  EXPECT_EQ(g.last_point, (Point{160, 100}));
  EXPECT_EQ(g.draw_color, 3);
  EXPECT_EQ(g.clip_right, 319);
  EXPECT_EQ(g.clip_bottom, 199);
  EXPECT_EQ(h.rt.screen.text.cursor_row, 1);
  EXPECT_EQ(h.rt.screen.text.cursor_column, 1);
  EXPECT_TRUE(h.rt.screen.taken_over);
}

TEST(ScreenMode, TheSameModeAgainChangesNothing) {
  Harness h;
  set_screen_mode(h.rt, 1);
  // The byte and the point are marks: a second switch that cleared the screen or reset the drawing
  // state would wipe them out.
  h.platform.machine.video().memory.bytes[5] = 0x77;
  h.rt.screen.graphics.last_point = {3, 4};
  set_screen_mode(h.rt, 1);
  EXPECT_EQ(h.platform.machine.video().memory.bytes[5], 0x77);
  EXPECT_EQ(h.rt.screen.graphics.last_point, (Point{3, 4}));
}

// All the cases share one harness, so a refused request that left something half changed would
// also show in the cases after it. The marked byte tells whether the screen was cleared before the
// refusal.
TEST(ScreenMode, RefusedRequestsLeaveTheModeAndTheScreen) {
  Harness h;
  set_screen_mode(h.rt, 1);
  h.platform.machine.video().memory.bytes[0] = 0x99;
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"no value", [&] { set_screen_mode(h.rt, std::nullopt); }},
      {"mode above 255", [&] { set_screen_mode(h.rt, 256); }},
      {"negative mode", [&] { set_screen_mode(h.rt, -1); }},
      {"a mode this adapter cannot show", [&] { set_screen_mode(h.rt, 2); }},
      {"page 1", [&] { set_screen_mode(h.rt, 1, std::nullopt, 1); }},
      {"visible page 1", [&] { set_screen_mode(h.rt, 1, std::nullopt, 0, 1); }},
      {"colour above 255", [&] { set_colors(h.rt, 256, 0); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.call), msg::kIllegalFunctionCall) << c.what;
    EXPECT_EQ(h.platform.machine.video().mode, bios_mode::kGraphics4) << c.what;
    EXPECT_EQ(h.platform.machine.video().memory.bytes[0], 0x99) << c.what;
  }
}

// The adapter and the run time each keep a mode, and a refused switch must leave both as they
// were.
TEST(ScreenMode, WithoutAColourDisplayTheModeStays) {
  Harness h;
  h.host.set_graphics_available(false);
  EXPECT_EQ(error_of([&] { set_screen_mode(h.rt, 1); }), msg::kIllegalFunctionCall);
  EXPECT_EQ(h.platform.machine.video().mode, bios_mode::kText80);
  EXPECT_EQ(h.rt.screen.mode, 0);
}

TEST(Colors, SetColorsGivesTheCardsAndOtherColourSets) {
  struct Case {
    std::optional<int> background, palette;
    std::array<Rgb, 4> colors;
  };
  // The low four bits of the background are its colour, and bit 3 of them also turns on the bright
  // set. 9 is 8 + 1, so blue and the set are both bright; 20 is 16 + 4, so it gives plain red and
  // the dim set.
  const Case cases[] = {
      {0, 0, {{{0, 0, 0}, {0, 0xAA, 0}, {0xAA, 0, 0}, {0xAA, 0x55, 0}}}},
      {9, 1, {{{0x55, 0x55, 0xFF}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}}}},
      // Only a palette: the stored background (0 at start) comes first, so intensity goes off.
      {std::nullopt, 0, {{{0, 0, 0}, {0, 0xAA, 0}, {0xAA, 0, 0}, {0xAA, 0x55, 0}}}},
      {std::nullopt, 3, {{{0, 0, 0}, {0, 0xAA, 0xAA}, {0xAA, 0, 0xAA}, {0xAA, 0xAA, 0xAA}}}},
      // Only a background: the palette stays that of the mode switch.
      {20, std::nullopt, {{{0xAA, 0, 0}, {0, 0xAA, 0xAA}, {0xAA, 0, 0xAA}, {0xAA, 0xAA, 0xAA}}}},
  };
  for (const Case& c : cases) {
    // Each case needs a new harness, because the stored background would otherwise carry over from
    // the case before.
    Harness h;
    set_screen_mode(h.rt, 1);
    set_colors(h.rt, c.background, c.palette);
    EXPECT_EQ(shown(h), c.colors) << "background " << c.background.value_or(-1) << " palette "
                                  << c.palette.value_or(-1);
  }
}

TEST(Colors, TheStoredBackgroundCarriesOverToTheNextPalette) {
  Harness h;
  set_screen_mode(h.rt, 1);
  set_colors(h.rt, 12, std::nullopt);
  // 12 has bit 3 set, so it is stored with 16 added for the bright set: 12 + 16 = 28. The next
  // call gives just a palette and takes the background from here; if this were lost, pixel 0 would
  // turn black and pixel 1 dim green.
  EXPECT_EQ(h.rt.screen.stored_background, 28);
  set_colors(h.rt, std::nullopt, 0);
  EXPECT_EQ(shown(h)[0], (Rgb{0xFF, 0x55, 0x55}));
  EXPECT_EQ(shown(h)[1], (Rgb{0x55, 0xFF, 0x55}));  // background 12 keeps the bright set
}

}  // namespace
}  // namespace korva::test
