// The whole card on the headless host, from start-up to the end.

#include <gtest/gtest.h>

#include "support/harness.h"

namespace korva::test {
namespace {

TEST(Card, ShowsThePictureWaitsForAKeyAndEnds) {
  Harness h;
  h.keys("2:a");
  EXPECT_EQ(h.run_card(), 0);
  // The picture as loaded, before the light string changes its top rows.
  const VideoMemory* loaded = h.log.screen_at("light_string");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->bytes, pattern_memory().bytes);
  EXPECT_EQ(h.log.time_of("resume"), seconds_to_periods(2));
  EXPECT_EQ(h.output, "");
  EXPECT_EQ(h.platform.machine.video().mode, bios_mode::kText80);  // the display is given back
}

}  // namespace
}  // namespace korva::test
