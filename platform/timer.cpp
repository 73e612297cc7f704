#include "platform/timer.h"

namespace korva {

void TimerChannel0::settle(Periods now) {
  if (switching_ && now >= switch_at_) {
    period_start_ = switch_at_;
    count_ = next_count_;
    switching_ = false;
  }
}

void TimerChannel0::interrupt_taken() {
  const Periods at = next_interrupt();
  settle(at);
  period_start_ = at;
}

void TimerChannel0::load_count(std::uint32_t count, Periods now) {
  if (count == 0) count = kStandardCount;
  settle(now);
  // The counter reloads its count at every half-wave anyway: writing the count in force, with no other
  // pending, changes nothing and leaves the ticks' phase alone.
  if (!switching_ && count == count_) return;
  if (!switching_) {
    const Periods half = period_start_ + count_ / 2;
    switch_at_ = now < half ? half : period_start_ + count_;
    switching_ = true;
  }
  next_count_ = count;
}

}  // namespace korva
