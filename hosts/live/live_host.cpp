// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/live/live_host.h"

#include <mutex>

#include "platform/video_adapter.h"

namespace korva {

namespace {

// How often a long wait looks at the clock for on_advance: about once a standard tick.
constexpr Periods kAdvanceEvery = kStandardCount;

}  // namespace

void LiveHost::attach(Machine& machine) {
  machine_ = &machine;
  machine.add_observer(&end_watch_);
  ticks_ = std::make_unique<TickThread>(machine, clock_, [this] { interrupt_ran(); });
}

void LiveHost::start() {
  clock_.start();
  if (ticks_) ticks_->start();
}

void LiveHost::stop() {
  if (ticks_) ticks_->stop();
}

void LiveHost::timer_changed() {
  if (ticks_) ticks_->timer_changed();
}

void LiveHost::close() {
  if (machine_ == nullptr) {
    closing_.store(true);
    return;
  }
  // Under the lock, so that a wait between its test and its sleep cannot miss the news.
  std::lock_guard lock(machine_->interrupt_lock());
  closing_.store(true);
  woken_ = true;
  wake_.notify_all();
}

void LiveHost::keyboard_bytes(const std::vector<std::uint8_t>& bytes) {
  if (machine_ == nullptr) return;
  std::lock_guard lock(machine_->interrupt_lock());
  for (std::uint8_t b : bytes) {
    if (ended_.load()) return;
    machine_->raise_keyboard_interrupt(b);
    interrupt_ran();
  }
}

void LiveHost::interrupt_ran() {
  if (waiting_for_ != nullptr && !woken_ && (*waiting_for_)()) {
    woken_ = true;
    wake_.notify_all();
  }
}

void LiveHost::sleep(std::unique_lock<InterruptLock>& lock, WallClock::TimePoint until) {
  wake_.wait_until(lock, until, [this] { return woken_; });
}

bool LiveHost::end_for_closing() const {
  if (!closing_.load()) return false;
  if (in_closing_steps_.load()) return true;
  throw HostClosed();
}

void LiveHost::interruption_point() {
  if (closing_.load() && !in_closing_steps_.load()) throw HostClosed();
}

void LiveHost::advance() {
  if (on_advance_) on_advance_(clock_.now());
}

void LiveHost::wait(const std::function<bool()>& done, WaitKind kind) {
  std::unique_lock lock(machine_->interrupt_lock());
  if (kind == WaitKind::Key && !keyboard_ && !done()) closing_.store(true);
  for (;;) {
    advance();
    if (done()) return;
    if (end_for_closing()) return;
    // The thread that raises the next interrupt tests done() again and wakes this one when it holds.
    waiting_for_ = &done;
    woken_ = false;
    const auto until = on_advance_ ? clock_.time_of(clock_.now() + kAdvanceEvery) : WallClock::TimePoint::max();
    sleep(lock, until);
    waiting_for_ = nullptr;
  }
}

void LiveHost::delay(Periods duration) {
  std::unique_lock lock(machine_->interrupt_lock());
  const Periods end = clock_.now() + duration;
  for (;;) {
    advance();
    if (end_for_closing()) return;
    const Periods now = clock_.now();
    if (now >= end) return;
    woken_ = false;
    sleep(lock, clock_.time_of(on_advance_ ? std::min(end, now + kAdvanceEvery) : end));
  }
}

bool LiveHost::show_mode(int bios_mode) {
  if (screen_ == nullptr) return bios_mode != bios_mode::kGraphics4 && bios_mode != bios_mode::kGraphics4Mono;
  return screen_->show_mode(bios_mode);
}

void LiveHost::present(const VideoAdapter& adapter) {
  if (screen_ != nullptr) screen_->present(adapter);
}

}  // namespace korva
