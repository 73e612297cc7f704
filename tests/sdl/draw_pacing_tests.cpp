// SPDX-License-Identifier: GPL-2.0-or-later
// When the window draws: a burst of changes is drawn once it has settled, a window that needs its picture
// again at once, and neither sooner than the interval after the last draw.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "hosts/sdl/draw_pacing.h"

namespace korva {
namespace {

using std::chrono::milliseconds;
using Clock = DrawPacing::Clock;

struct Change {
  int at_ms;
  bool picture;
  bool redraw;
};

TEST(DrawPacing, DrawsASettledBurstAndRedrawsAtOnceWithinTheInterval) {
  const Clock::time_point t0 = Clock::time_point{} + std::chrono::seconds(10);
  const struct Case {
    const char* what;
    int drawn_at_ms;  // the last draw, or below 0 for none
    std::vector<Change> changes;
    int due_at_ms;  // below 0: nothing to draw
  } cases[] = {
      {"nothing changed", -1, {{0, false, false}}, -1},
      {"a new picture settles first", -1, {{0, true, false}}, 2},
      {"a window to redraw is drawn at once", -1, {{0, false, true}}, 0},
      {"a picture and a redraw together: at once", -1, {{0, true, true}}, 0},
      {"a burst keeps its first moment", -1, {{0, true, false}, {1, true, false}}, 2},
      {"a redraw after a picture comes sooner", -1, {{0, true, false}, {1, false, true}}, 1},
      {"a picture soon after a draw waits for the interval", 0, {{3, true, false}}, 10},
      {"so does a redraw", 0, {{3, false, true}}, 10},
      {"a picture well after a draw only settles", 0, {{20, true, false}}, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawPacing pacing;
    if (c.drawn_at_ms >= 0) pacing.drawn(t0 + milliseconds(c.drawn_at_ms));
    for (const Change& change : c.changes)
      pacing.changed(change.picture, change.redraw, t0 + milliseconds(change.at_ms));
    if (c.due_at_ms < 0) {
      EXPECT_FALSE(pacing.deadline().has_value());
      EXPECT_FALSE(pacing.due(t0 + std::chrono::hours(1)));
      continue;
    }
    const Clock::time_point due = t0 + milliseconds(c.due_at_ms);
    ASSERT_TRUE(pacing.deadline().has_value());
    EXPECT_EQ(*pacing.deadline(), due);
    EXPECT_FALSE(pacing.due(due - std::chrono::microseconds(1)));
    EXPECT_TRUE(pacing.due(due));
    pacing.drawn(due);
    EXPECT_FALSE(pacing.deadline().has_value()) << "a draw leaves nothing due";
  }
}

}  // namespace
}  // namespace korva
