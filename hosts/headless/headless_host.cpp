// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/headless/headless_host.h"

#include <algorithm>
#include <mutex>

#include "platform/scancodes.h"

namespace korva {

void HeadlessHost::attach(Machine& machine) {
  machine_ = &machine;
  machine.add_observer(&end_watch_);
}

void HeadlessHost::keyboard_bytes(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(arrived_lock_);
  arrived_.insert(arrived_.end(), bytes.begin(), bytes.end());
  keys_arrived_.store(true);
}

void HeadlessHost::take_arrived_keys() {
  if (!keys_arrived_.load()) return;
  std::vector<std::uint8_t> bytes;
  {
    std::lock_guard lock(arrived_lock_);
    bytes.swap(arrived_);
    keys_arrived_.store(false);
  }
  for (std::uint8_t b : bytes) machine_->raise_keyboard_interrupt(b);
}

bool HeadlessHost::end_for_closing() const {
  if (!closing_.load()) return false;
  if (in_closing_steps_.load()) return true;
  throw HostClosed();
}

void HeadlessHost::interruption_point() {
  if (closing_.load() && !in_closing_steps_.load()) throw HostClosed();
}

void HeadlessHost::schedule_keys(std::vector<ScheduledByte> bytes) {
  keys_ = std::move(bytes);
  std::stable_sort(keys_.begin(), keys_.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  next_key_ = 0;
  scripted_keys_left_ = !keys_.empty();
}

void HeadlessHost::step(Periods limit) {
  const Periods timer_at = machine_->channel0().next_interrupt();
  Periods next = timer_at;
  if (keys_left()) next = std::min(next, keys_[next_key_].at);
  if (next > limit) {
    if (on_advance_) on_advance_(limit);
    now_ = limit;
    return;
  }
  if (next > now_) {
    if (on_advance_) on_advance_(next);
    now_ = next;
  }
  // At one moment the timer's interrupt comes before a key. A key is one event: every byte that its
  // press (or release) sends arrives before the card's thread goes on, as a key combination pressed at
  // once reaches the keyboard watch whole.
  if (timer_at <= now_) {
    machine_->raise_timer_interrupt();
    return;
  }
  while (keys_left() && keys_[next_key_].at == now_) machine_->raise_keyboard_interrupt(keys_[next_key_++].byte);
  if (!keys_left()) scripted_keys_left_ = false;
}

void HeadlessHost::answer_with_space() {
  // Press now, release 0.05 s later, like a scripted key.
  std::vector<ScheduledByte> rest(keys_.begin() + static_cast<std::ptrdiff_t>(next_key_), keys_.end());
  for (const KeyStroke& k : key_strokes_for("space")) {
    const Periods at = now_ + (k.release ? kKeyHoldPeriods : 0);
    for (std::uint8_t b : k.bytes) rest.push_back({at, b});
  }
  keys_ = std::move(rest);
  next_key_ = 0;
}

void HeadlessHost::wait(const std::function<bool()>& done, WaitKind kind) {
  for (;;) {
    take_arrived_keys();
    {
      std::lock_guard lock(machine_->interrupt_lock());
      if (done()) return;
    }
    if (end_for_closing()) return;
    // Without a scripted key left, a wait that only a key can end is answered with Space once the
    // tone output has switched off, so that every headless run ends by itself.
    if (kind == WaitKind::Key && !scripted_keys_left_ && !keys_left() && !machine_->fast_ticks_running()) {
      answer_with_space();
    }
    step(UINT64_MAX);
  }
}

void HeadlessHost::delay(Periods duration) {
  const Periods until = now_ + duration;
  while (now_ < until) {
    take_arrived_keys();
    if (end_for_closing()) return;
    step(until);
  }
}

bool HeadlessHost::show_mode(int bios_mode) {
  return graphics_available_ || (bios_mode != bios_mode::kGraphics4 && bios_mode != bios_mode::kGraphics4Mono);
}

}  // namespace korva
