// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The machine clock of the live host: periods of the timer's input clock since the card started, read
// from the monotonic clock. Before it starts it stands at 0.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/timer.h"

namespace korva {

class WallClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Period 0 is now. Called once, before the clock is read for the card.
  void start();
  bool started() const { return start_ns_.load(std::memory_order_acquire) != kNotStarted; }

  // Whole periods since the start, rounded down; 0 before it.
  Periods now() const { return periods_at(std::chrono::steady_clock::now()); }
  Periods periods_at(TimePoint t) const;

  // The first moment at which now() reads `periods` or more.
  TimePoint time_of(Periods periods) const;

 private:
  static constexpr std::int64_t kNotStarted = INT64_MIN;
  std::atomic<std::int64_t> start_ns_{kNotStarted};  // steady_clock's count at period 0
};

}  // namespace korva
