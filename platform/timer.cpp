// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/timer.h"

#include <algorithm>

namespace korva {

void HalfWaveCounter::start(std::uint32_t count, Periods at) {
  count_ = std::max<std::uint32_t>(count, 2);
  waiting_ = 0;
  high_ = true;
  half_end_ = at + half_length(count_, true);
}

void HalfWaveCounter::load(std::uint32_t count) {
  count = std::max<std::uint32_t>(count, 2);
  if (waiting_ == 0 && count == count_) return;
  waiting_ = count;
}

void HalfWaveCounter::next_half_wave() {
  const Periods at = half_end_;
  if (waiting_ != 0) {
    count_ = waiting_;
    waiting_ = 0;
  }
  high_ = !high_;
  half_end_ = at + half_length(count_, high_);
}

Periods TimerChannel0::next_interrupt() const {
  if (wave_.waiting() != 0) return wave_.half_wave_end() + wave_.waiting();
  if (half_waves_left_ == 1) return wave_.half_wave_end();
  return wave_.half_wave_end() + wave_.next_half_length();
}

void TimerChannel0::settle(Periods now) {
  if (wave_.waiting() != 0 && now >= wave_.half_wave_end()) {
    wave_.next_half_wave();
    half_waves_left_ = 2;
  }
}

void TimerChannel0::interrupt_taken() {
  settle(next_interrupt());
  for (; half_waves_left_ > 0; --half_waves_left_) wave_.next_half_wave();
  half_waves_left_ = 2;
}

void TimerChannel0::load_count(std::uint32_t count, Periods now) {
  if (count == 0) count = kStandardCount;
  settle(now);
  if (wave_.waiting() == 0) {
    if (count == wave_.count()) return;  // no change, and the ticks' phase left alone
    // The count goes in at the end of the half-wave that `now` is in, though never past the next
    // interrupt, which is still to be raised.
    if (half_waves_left_ == 2 && now >= wave_.half_wave_end()) {
      wave_.next_half_wave();
      half_waves_left_ = 1;
    }
  }
  wave_.load(count);
}

}  // namespace korva
