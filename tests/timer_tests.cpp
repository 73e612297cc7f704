// SPDX-License-Identifier: GPL-2.0-or-later
// The timer's counters: channel 0's count changes, as the tone output makes them, and the half-waves
// under them.

#include <gtest/gtest.h>

#include <vector>

#include "platform/timer.h"

namespace korva::test {
namespace {

// The counter in mode 3 that channel 0's ticks and channel 2's square wave both follow.
TEST(HalfWaveCounter, ANewCountTakesEffectAtTheEndOfTheHalfWaveThenRunning) {
  struct Case {
    const char* name;
    std::uint32_t count;
    // The half-wave's index counts from 0, so 0 is the high half the counter starts in and 1 the
    // low half after it.
    std::vector<std::pair<int, std::uint32_t>> loads;  // before which half-wave's end, the count
    std::vector<Periods> ends;                         // of the half-waves from the start at 100
  };
  // For the load in the low half, the 10 gives a high half from 100 to 105; the 4 arrives while
  // the low half runs, which still ends at 110, and halves of 2 follow: 112, 114.
  const Case cases[] = {
      {"an even count in two equal halves", 10, {}, {105, 110, 115, 120}},
      {"an odd count's high half is the longer", 7, {}, {104, 107, 111, 114}},
      {"a count below 2 runs as 2", 1, {}, {101, 102, 103}},
      {"loaded in the high half: from its end", 10, {{0, 4}}, {105, 107, 109, 111}},
      {"loaded in the low half: from its end", 10, {{1, 4}}, {105, 110, 112, 114}},
      {"the last of two loads is the one taken", 10, {{0, 6}, {0, 4}}, {105, 107, 109, 111}},
      {"the count in force again changes nothing", 10, {{0, 10}}, {105, 110, 115, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HalfWaveCounter w;
    w.start(c.count, 100);
    EXPECT_TRUE(w.high());
    std::vector<Periods> ends;
    for (int i = 0; ends.size() < c.ends.size(); ++i) {
      // Loads with the same index go in one after the other in list order, so the later replaces
      // the earlier before either is taken.
      for (const auto& [before, count] : c.loads) {
        if (before == i) w.load(count);
      }
      ends.push_back(w.half_wave_end());
      w.next_half_wave();
      EXPECT_EQ(w.high(), i % 2 != 0);
    }
    EXPECT_EQ(ends, c.ends);
    EXPECT_EQ(w.waiting(), 0u);
  }
}

// With a count of 7 the halves are 4 and 3. The skip starts in the low half ending at 7, and 1000
// periods on both counters must end theirs at 7007.
TEST(HalfWaveCounter, WholePeriodsSkippedKeepTheLevelAndThePhase) {
  HalfWaveCounter stepped, skipped;
  stepped.start(7, 0);
  skipped.start(7, 0);
  stepped.next_half_wave();
  skipped.next_half_wave();
  for (int i = 0; i < 2 * 1000; ++i) stepped.next_half_wave();
  skipped.skip_periods(1000);
  EXPECT_EQ(skipped.half_wave_end(), stepped.half_wave_end());
  EXPECT_EQ(skipped.high(), stepped.high());
}

TEST(TimerChannel0, ACountChangeTakesEffectAtAHalfWaveAndNeverBringsATickCloser) {
  struct Case {
    const char* name;
    std::vector<std::pair<Periods, std::uint32_t>> loads;  // time, count
    Periods next;
  };
  // Each changed count gives a tick one whole count after the running half-wave's end. In the last
  // case that half-wave runs from 34816 to 35840, so the tick is due at 37888.
  const Case cases[] = {
      {"the standard count again changes nothing", {{1000, 0}}, 65536},
      {"fast from the first half-wave's end", {{1000, 2048}}, 32768 + 2048},
      {"fast from the period's end", {{40000, 2048}}, 65536 + 2048},
      {"back to fast before the standard count took over",
       {{1000, 2048}, {32768 + 2048, 0}, {32768 + 2048 + 10, 2048}},
       32768 + 2048 + 1024 + 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimerChannel0 t;
    for (const auto& [at, count] : c.loads) {
      while (t.next_interrupt() <= at) t.interrupt_taken();
      t.load_count(count, at);
      // Count 0 stands for 65536 but is held only to the load's own time: loaded again at 1000, it
      // leaves the tick at 65536, sooner than a whole count later.
      EXPECT_GE(t.next_interrupt(), at + (count == 0 ? 0 : count));
    }
    EXPECT_EQ(t.next_interrupt(), c.next);
  }
}

}  // namespace
}  // namespace korva::test
