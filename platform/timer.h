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

// Timer channel 0, which raises IRQ 0 once per period of its count (mode 3, square wave).
//
// A count written while a period runs takes effect at the end of the half-wave then running; the first
// interrupt at the new rate comes one whole new period after that, so a new rate never delivers a tick
// sooner than one of its own periods after the write. The phase of the ticks shifts; their rate does not.
class TimerChannel0 {
 public:
  Periods next_interrupt() const { return switching_ ? switch_at_ + next_count_ : period_start_ + count_; }

  // The interrupt at next_interrupt() has been raised; the next period begins.
  void interrupt_taken();

  // A count of 0 means 65,536.
  void load_count(std::uint32_t count, Periods now);

  // The count in force, or the one about to be.
  std::uint32_t count() const { return switching_ ? next_count_ : count_; }

 private:
  void settle(Periods now);

  Periods period_start_ = 0;
  std::uint32_t count_ = kStandardCount;
  bool switching_ = false;
  Periods switch_at_ = 0;
  std::uint32_t next_count_ = kStandardCount;
};

}  // namespace korva
