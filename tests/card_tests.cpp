// SPDX-License-Identifier: GPL-2.0-or-later
// The whole card on the headless host, from start-up to the end.

#include <gtest/gtest.h>

#include "support/harness.h"

namespace korva::test {
namespace {

TEST(Card, ShowsThePictureAndEndsOnTheKeyOfTheFinalWait) {
  Harness h;
  h.keys("30:a");
  EXPECT_EQ(h.run_card(), 0);
  // The picture as loaded, before the light string changes its top rows.
  const VideoMemory* loaded = h.log.screen_at("light_string");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->bytes, pattern_memory().bytes);
  // The final wait has no time limit: with a key scripted, it waits for that key.
  EXPECT_EQ(h.log.time_of("exit\t0"), seconds_to_periods(30));
  EXPECT_EQ(h.output, "");
  EXPECT_EQ(h.platform.machine.video().mode, bios_mode::kText80);  // the display is given back
}

TEST(Card, TheStagesRunOnceEachInOrderWhateverKeysArePressed) {
  Harness h;
  h.keys("1:a,3:space,8:enter,12:esc,20:shift,25:b");
  EXPECT_EQ(h.run_card(), 0);
  EXPECT_EQ(h.log.events("stage"), (std::vector<std::string>{"stage\tset_up", "stage\tlight_string", "stage\tgreeting",
                                                             "stage\tperformance", "stage\tfinal"}));
  EXPECT_EQ(h.log.time_of("stage\tperformance"), seconds_to_periods(1)) << "a key cuts the pause short";
  // The tune then ends at 20.5 s; its final wait began at 19.9 s, and the Shift at 20 s ends it.
  EXPECT_EQ(h.log.time_of("exit\t0"), seconds_to_periods(20));
}

}  // namespace
}  // namespace korva::test
