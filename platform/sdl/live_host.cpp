/*
 * Joins a machine to the wall clock, a screen and keyboard input. Code that waits does so in
 * wait() or delay(), holding the machine's interrupt lock except while asleep on its condition
 * variable, where interrupts and close() wake it. attach() has to come before either, since both
 * use the machine without a test. A close reaches the waiting code as a HostClosed exception, or
 * as an early return during the closing steps.
 */
#include "platform/sdl/live_host.h"

#include <mutex>

#include "platform/video_adapter.h"

namespace korva {

void LiveHost::attach(Machine& machine) {
  machine_ = &machine;
  machine.add_observer(&end_watch_);
  ticks_ = std::make_unique<TickThread>(machine, clock_);
}

void LiveHost::start() {
  // The clock goes first, because the tick thread works from this same clock.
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
  {
    // Under the lock, so that a wait between its test and its sleep cannot miss the news.
    std::lock_guard lock(machine_->interrupt_lock());
    closing_.store(true);
  }
  machine_->interrupt_done().notify_all();
}

void LiveHost::keyboard_bytes(const std::vector<std::uint8_t>& bytes) {
  if (machine_ == nullptr) return;
  std::lock_guard lock(machine_->interrupt_lock());
  for (std::uint8_t b : bytes) {
    // Asked again before each byte, so the rest is dropped once ended_ is set.
    if (ended_.load()) return;
    machine_->raise_keyboard_interrupt(b);
  }
}

bool LiveHost::end_for_closing() const {
  if (!closing_.load()) return false;
  if (in_closing_steps_.load()) return true;
  throw HostClosed();
}

void LiveHost::advance() {
  if (on_advance_) on_advance_(clock_.now());
}

void LiveHost::wait(const std::function<bool()>& done, WaitKind /*kind*/) {
  std::unique_lock lock(machine_->interrupt_lock());
  for (;;) {
    advance();
    // Tested before the close, so a wait already fulfilled returns normally even while closing.
    if (done()) return;
    if (end_for_closing()) return;
    // Every interrupt notifies when it has run; done() is read anew after each.
    machine_->interrupt_done().wait(lock);
  }
}

void LiveHost::delay(Periods duration) {
  std::unique_lock lock(machine_->interrupt_lock());
  // Fixed once, so that interrupts waking the sleep early do not lengthen the delay.
  const WallClock::TimePoint until = clock_.time_of(clock_.now() + duration);
  for (;;) {
    advance();
    if (end_for_closing()) return;
    if (machine_->interrupt_done().wait_until(lock, until) == std::cv_status::timeout) break;
  }
  advance();
}

bool LiveHost::show_mode(int bios_mode) {
  if (screen_ == nullptr) return bios_mode != bios_mode::kGraphics4 && bios_mode != bios_mode::kGraphics4Mono;
  return screen_->show_mode(bios_mode);
}

void LiveHost::present(const VideoAdapter& adapter) {
  if (screen_ != nullptr) screen_->present(adapter);
}

void LiveHost::console_output(char c) {
  if (on_console_output_) on_console_output_(c);
}

}  // namespace korva
