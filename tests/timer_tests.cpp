// Timer channel 0's count changes, as the tone output makes them.

#include <gtest/gtest.h>

#include <vector>

#include "platform/timer.h"

namespace korva::test {
namespace {

TEST(TimerChannel0, ACountChangeTakesEffectAtAHalfWaveAndNeverBringsATickCloser) {
  struct Case {
    const char* name;
    std::vector<std::pair<Periods, std::uint32_t>> loads;  // time, count
    Periods next;
  };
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
      EXPECT_GE(t.next_interrupt(), at + (count == 0 ? 0 : count));
    }
    EXPECT_EQ(t.next_interrupt(), c.next);
  }
}

}  // namespace
}  // namespace korva::test
