// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/live/wall_clock.h"

namespace korva {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t ns_of(WallClock::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

void WallClock::start() { start_ns_.store(ns_of(std::chrono::steady_clock::now()), std::memory_order_release); }

Periods WallClock::periods_at(TimePoint t) const {
  const std::int64_t start = start_ns_.load(std::memory_order_acquire);
  if (start == kNotStarted) return 0;
  const std::int64_t ns = ns_of(t) - start;
  if (ns <= 0) return 0;
  // Whole seconds and the rest apart, so that no product overflows however long the card runs.
  const auto whole = static_cast<Periods>(ns / kNsPerSecond);
  const auto rest = static_cast<Periods>(ns % kNsPerSecond);
  return whole * kTimerHz + rest * kTimerHz / kNsPerSecond;
}

WallClock::TimePoint WallClock::time_of(Periods periods) const {
  std::int64_t start = start_ns_.load(std::memory_order_acquire);
  if (start == kNotStarted) start = ns_of(std::chrono::steady_clock::now());
  const auto whole = static_cast<std::int64_t>(periods / kTimerHz);
  const auto rest = static_cast<std::int64_t>(periods % kTimerHz);
  // Rounded up: at this moment the clock has reached the period, never a nanosecond before.
  const std::int64_t ns = whole * kNsPerSecond + (rest * kNsPerSecond + kTimerHz - 1) / kTimerHz;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(start + ns)));
}

}  // namespace korva
