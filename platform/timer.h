// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The machine clock: one count of periods of the timer's input clock, shared by every host.

#include <cstdint>

namespace korva {

// Periods of the 1,193,182 Hz timer input clock since the program started.
using Periods = std::uint64_t;

inline constexpr std::uint32_t kTimerHz = 1'193'182;
inline constexpr std::uint32_t kStandardCount = 65'536;  // written to the timer as 0
inline constexpr std::uint32_t kFastCount = 2'048;

// Nearest whole period to a time in seconds; negative times (and NaN) are clamped to 0, and times beyond the
// clock's range to its last period, a moment no run reaches.
constexpr Periods seconds_to_periods(double seconds) {
  if (!(seconds > 0)) return 0;
  const double exact = seconds * kTimerHz;
  if (exact >= 18446744073709551616.0) return UINT64_MAX;  // 2^64 periods: no 64-bit count holds it
  const auto whole = static_cast<Periods>(exact);
  return exact - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

constexpr double periods_to_seconds(Periods periods) { return static_cast<double>(periods) / kTimerHz; }

// A counter of the timer in mode 3 (square wave). Its output is high for the first half of the count
// and low for the second, an odd count's high half being the longer, and turns over at the end of each
// half-wave. A count written while it runs takes effect at the end of the half-wave then running; the
// wave goes on from there at the new count. A count below 2 runs as 2.
class HalfWaveCounter {
 public:
  // Counting begins at `at`, the output high; a count waiting is forgotten.
  void start(std::uint32_t count, Periods at);
  // A new count, for the end of the half-wave now running. With none waiting, the count in force again
  // changes nothing: the counter reloads it at every half-wave anyway.
  void load(std::uint32_t count);

  // The end of the half-wave now running, and the output's level during it.
  Periods half_wave_end() const { return half_end_; }
  bool high() const { return high_; }
  std::uint32_t count() const { return count_; }
  // The count waiting for the end of the half-wave; 0 when there is none.
  std::uint32_t waiting() const { return waiting_; }
  // The length of the half-wave after this one, with no count waiting.
  std::uint32_t next_half_length() const { return half_length(count_, !high_); }

  // The running half-wave ends: the output turns over and a count waiting takes effect.
  void next_half_wave();
  // Whole periods pass at once, the output's level as it is; only with no count waiting.
  void skip_periods(Periods periods) { half_end_ += periods * count_; }

 private:
  static std::uint32_t half_length(std::uint32_t count, bool high) { return high ? count - count / 2 : count / 2; }

  std::uint32_t count_ = 2;
  bool high_ = true;
  Periods half_end_ = 0;
  std::uint32_t waiting_ = 0;
};

// Timer channel 0, which raises IRQ 0 once per period of its count: at the end of every second
// half-wave of its counter.
//
// A new count takes effect at the end of the half-wave then running, and the periods count from there:
// the first interrupt at the new rate comes one whole new period after that, so a new rate never
// delivers a tick sooner than one of its own periods after the write. The phase of the ticks shifts;
// their rate does not.
class TimerChannel0 {
 public:
  TimerChannel0() { wave_.start(kStandardCount, 0); }

  Periods next_interrupt() const;

  // The interrupt at next_interrupt() has been raised; the next period begins.
  void interrupt_taken();

  // A count of 0 means 65,536.
  void load_count(std::uint32_t count, Periods now);

  // The count in force, or the one about to be.
  std::uint32_t count() const { return wave_.waiting() != 0 ? wave_.waiting() : wave_.count(); }

 private:
  // A count waiting whose moment has come by `now` takes effect.
  void settle(Periods now);

  HalfWaveCounter wave_;
  int half_waves_left_ = 2;  // half-wave ends up to the next interrupt, the running one's included
};

}  // namespace korva
