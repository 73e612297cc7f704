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
  // Under the interrupt lock, as the machine calls it: the tune may have ended in the card's wait.
  update_tick_hold();
  if (ticks_) ticks_->timer_changed();
}

void LiveHost::close() {
  if (machine_ == nullptr) {
    closing_.store(true);
    return;
  }
  // Under the lock, so that a wait between its test and its sleep cannot miss the news.
  std::lock_guard lock(machine_->interrupt_lock());
  if (ticks_) ticks_->deliver_due();  // the ticks a sleeping card let pass, before its end
  closing_.store(true);
  woken_ = true;
  wake_.notify_all();
}

void LiveHost::keyboard_bytes(const std::vector<std::uint8_t>& bytes) {
  if (machine_ == nullptr) return;
  std::lock_guard lock(machine_->interrupt_lock());
  if (ticks_ && !ended_.load()) ticks_->deliver_due();  // the ticks a sleeping card let pass, before the key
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
  asleep_.store(true);
  if (screen_ != nullptr) screen_->card_sleeps();
  wake_.wait_until(lock, until, [this] { return woken_; });
  asleep_.store(false);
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

void LiveHost::wait(const std::function<bool()>& done, WaitKind kind) { wait_for(done, kind, nullptr); }

void LiveHost::wait_ticks(const std::function<bool()>& done, const std::function<std::uint32_t()>& ticks_left) {
  wait_for(done, WaitKind::Ticks, &ticks_left);
}

void LiveHost::update_tick_hold() {
  if (!ticks_) return;
  ticks_->hold_until([this]() -> Periods {
    // Only standard ticks, and only where nothing follows the clock: the fast ticks play the music, and a
    // recording or a snapshot at a time wants the clock's every tick as it comes.
    if (waiting_for_ == nullptr || on_advance_ || machine_->fast_ticks_running()) return 0;
    if (waiting_kind_ == WaitKind::Key) return TickThread::kHoldAll;  // no tick can end it
    if (waiting_ticks_left_ == nullptr) return 0;
    const std::uint32_t left = (*waiting_ticks_left_)();
    if (left == 0) return 0;
    return machine_->channel0().next_interrupt() + Periods{left - 1} * kStandardCount;
  }());
}

void LiveHost::wait_for(const std::function<bool()>& done, WaitKind kind,
                        const std::function<std::uint32_t()>* ticks_left) {
  std::unique_lock lock(machine_->interrupt_lock());
  if (kind == WaitKind::Key && !keyboard_ && !done()) closing_.store(true);
  waiting_kind_ = kind;
  waiting_ticks_left_ = ticks_left;
  struct Hold {
    LiveHost& host;
    ~Hold() {
      host.waiting_for_ = nullptr;
      host.update_tick_hold();  // lifted: the ticks come on time again
    }
  } hold{*this};
  for (;;) {
    advance();
    if (done()) return;
    if (end_for_closing()) return;
    // The thread that raises the next interrupt tests done() again and wakes this one when it holds.
    waiting_for_ = &done;
    woken_ = false;
    update_tick_hold();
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
