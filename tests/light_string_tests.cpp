// SPDX-License-Identifier: GPL-2.0-or-later
// The light string: three frames lifted from the picture's corner and twenty lights drawn by exclusive or.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "card/card.h"
#include "screen/screen_mode.h"
#include "support/harness.h"
#include "support/raised.h"

namespace korva::test {
namespace {

using Frame = std::array<std::array<std::uint8_t, 6>, 8>;  // [row][column]

// The frames as the test pattern holds them: 6 x 8 pixels from x = 0, 5 and 10.
std::array<Frame, 3> pattern_frames() {
  const VideoMemory m = pattern_memory();
  std::array<Frame, 3> frames{};
  for (int c = 0; c < 3; ++c) {
    for (int j = 0; j < 8; ++j) {
      for (int i = 0; i < 6; ++i) frames[c][j][i] = m.pixel(5 * c + i, j);
    }
  }
  return frames;
}

// The frame choices of the first twenty draws after start-up.
const std::vector<int> kFirstRow{0, 0, 1, 0, 2, 0, 2, 0, 1, 2, 2, 1, 1, 1, 0, 1, 0, 0, 1, 0};

// The frame choices of the first draws after start-up: the whole part of 3x / 2^24.
std::vector<int> choices(int count) {
  std::vector<int> out;
  std::uint32_t x = 0x50000;
  for (int n = 0; n < count; ++n) {
    x = (214013u * x + 2531011u) & 0xFFFFFF;
    out.push_back(static_cast<int>((3ull * x) >> 24));
  }
  return out;
}

// The pattern with the corner blacked out and rows of lights, twenty choices a row, drawn over it.
VideoMemory lit_pattern(const std::vector<int>& chosen) {
  VideoMemory m = pattern_memory();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) m.set_pixel(x, y, 0);
  }
  const auto frames = pattern_frames();
  for (std::size_t n = 0; n < chosen.size(); ++n) {
    const Frame& f = frames[static_cast<std::size_t>(chosen[n])];
    const int left = 16 * static_cast<int>(n % 20) + 5;
    for (int j = 0; j < 8; ++j) {
      for (int i = 0; i < 6; ++i) m.set_pixel(left + i, j, m.pixel(left + i, j) ^ f[j][i]);
    }
  }
  return m;
}

TEST(LightString, TheGreetingFindsTheCornerClearedAndTheFirstRowLit) {
  Harness h;
  ASSERT_EQ(h.run_card(), 0);
  const VideoMemory* shown = h.log.screen_at("greeting");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->bytes, lit_pattern(kFirstRow).bytes);

  // Told plainly: black around the first light, the first light is frame 0 over black, columns 315-319 and
  // the rows below the lights are the picture's own.
  const VideoMemory picture = pattern_memory();
  const auto frames = pattern_frames();
  for (int y = 0; y < 8; ++y) {
    for (int x : {0, 1, 2, 3, 4, 11, 12, 13, 14, 15}) EXPECT_EQ(shown->pixel(x, y), 0) << x << "," << y;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(shown->pixel(5 + i, y), frames[0][y][i]);
    for (int x = 315; x < 320; ++x) EXPECT_EQ(shown->pixel(x, y), picture.pixel(x, y));
  }
  EXPECT_TRUE(std::equal(shown->bytes.begin() + 320, shown->bytes.begin() + kBankSize, picture.bytes.begin() + 320));
  EXPECT_TRUE(
      std::equal(shown->bytes.begin() + kBankSize + 320, shown->bytes.end(), picture.bytes.begin() + kBankSize + 320));

  // One drawing in this stage; the next comes with the performance.
  EXPECT_LE(h.log.time_of("stage\tlight_string"), h.log.time_of("lights\t1"));
  EXPECT_GE(h.log.time_of("lights\t2"), h.log.time_of("stage\tperformance"));
}

TEST(LightString, FramesHoldTheThreeImagesAndNothingElse) {
  Harness h;
  ASSERT_EQ(h.run_card(), 0);
  const FrameArray& f = h.rt.card.frames;
  const auto frames = pattern_frames();
  for (int c = 0; c < 3; ++c) {
    const std::size_t first = 16 * static_cast<std::size_t>(c);
    SCOPED_TRACE("frame at " + std::to_string(first));
    EXPECT_EQ(f[first], 12);
    EXPECT_EQ(f[first + 1], 8);
    for (int j = 0; j < 8; ++j) {
      const auto& p = frames[c][j];
      const int low = p[0] << 6 | p[1] << 4 | p[2] << 2 | p[3];
      const int high = p[4] << 6 | p[5] << 4;
      EXPECT_EQ(static_cast<std::uint16_t>(f[first + 2 + j]), low | high << 8) << "row " << j;
    }
  }
  for (std::size_t e = 0; e < f.size(); ++e) {
    if (e < 42 && e % 16 < 10) continue;
    EXPECT_EQ(f[e], 0) << "element " << e;
  }
  EXPECT_EQ(h.rt.screen.graphics.draw_color, 0);  // left by the corner's box
}

// A second row drawn over the first: where both rows chose the same frame the place shows its background
// again. Only rows 0-7 change, the frames stay, and each row takes twenty numbers.
TEST(LightString, SecondRowCombinesWithTheFirst) {
  Harness h;
  set_up_stage(h.rt);
  light_string_stage(h.rt);
  const FrameArray frames = h.rt.card.frames;
  draw_lights(h.rt);

  const std::vector<int> chosen = choices(40);
  ASSERT_TRUE(std::equal(kFirstRow.begin(), kFirstRow.end(), chosen.begin()));
  const VideoMemory& shown = h.platform.machine.video().memory;
  EXPECT_EQ(shown.bytes, lit_pattern(chosen).bytes);
  const VideoMemory background = lit_pattern({});
  int undone = 0;
  for (int k = 0; k < 20; ++k) {
    if (chosen[static_cast<std::size_t>(k)] != chosen[static_cast<std::size_t>(20 + k)]) continue;
    ++undone;
    for (int y = 0; y < 8; ++y) {
      for (int x = 16 * k + 5; x <= 16 * k + 10; ++x) EXPECT_EQ(shown.pixel(x, y), background.pixel(x, y));
    }
  }
  EXPECT_GT(undone, 0);  // the sequence does repeat some choices, so the rule is exercised
  EXPECT_EQ(h.rt.card.frames, frames);
  EXPECT_EQ(h.log.events("lights"), (std::vector<std::string>{"lights\t1", "lights\t2"}));

  RandomState forty_on;
  for (int n = 0; n < 40; ++n) next_random(forty_on);
  EXPECT_EQ(h.rt.random.x, forty_on.x);
}

// The lights rely on the frames; without them the first placement fails, and the report names its call.
TEST(LightString, AFailedLightIsReportedAtItsPlacement) {
  Harness h;
  set_screen_mode(h.rt, 1);
  EXPECT_EQ(raised([&] { draw_lights(h.rt); }), msg::kIllegalFunctionCall);
  EXPECT_EQ(h.output, "\r\nIllegal function call in module KORVA    at address 1000:0197\r\n");
  EXPECT_EQ(h.platform.machine.video().memory.bytes, VideoMemory{}.bytes);
}

}  // namespace
}  // namespace korva::test
