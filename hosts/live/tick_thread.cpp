// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/live/tick_thread.h"

namespace korva {
namespace {

// Ticks closer together than this are delivered two at a time, the first a tick late: the music's fast
// ticks (every 1.7 ms) would otherwise wake the machine some six hundred times a second. Each still runs
// at its own moment of the machine clock, which stamps what it does; only the sleeping thread is late.
constexpr Periods kGatherBelow = 4'096;

}  // namespace

void TickThread::start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  stopped_.store(false);
  thread_ = std::thread([this] { run(); });
}

void TickThread::stop() {
  {
    // Under the interrupt lock: a callback delivering now finishes first, and none delivers after.
    std::lock_guard machine_lock(machine_.interrupt_lock());
    stopped_.store(true);
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TickThread::timer_changed() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

void TickThread::set_device(PausableDevice* device) {
  std::unique_lock lock(mutex_);
  if (device == device_) return;
  // A device held paused is let go first, by the thread that holds it.
  pause_wanted_ = false;
  changed_.notify_all();
  // A pause in progress holds the device once it is done: wait for it, and for the resume after it.
  changed_.wait(lock, [this] { return !paused_ && !changing_; });
  device_ = device;
  changed_.notify_all();
}

void TickThread::want_pause(bool pause) {
  {
    std::lock_guard lock(mutex_);
    if (pause_wanted_ == pause) return;
    pause_wanted_ = pause;
  }
  changed_.notify_all();
}

void TickThread::hold_until(Periods until) {
  if (hold_until_.exchange(until) == until) return;
  timer_changed();  // the thread looks again at when to wake
}

void TickThread::deliver_due() { deliver(clock_.now() + 1); }

void TickThread::deliver_before(Periods until) {
  callback_at_.store(until);  // close enough to the callback's moment, and no second look at the clock
  std::lock_guard machine_lock(machine_.interrupt_lock());
  deliver(until);
}

void TickThread::deliver(Periods until) {
  // Every interrupt that is due, in order: a thread that woke late catches up at once.
  while (!stopped_.load() && machine_.channel0().next_interrupt() < until) {
    machine_.raise_timer_interrupt();
    if (after_interrupt_) after_interrupt_();
  }
}

void TickThread::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (device_ != nullptr && pause_wanted_ != paused_) {
      PausableDevice* device = device_;
      const bool pause = pause_wanted_;
      changing_ = true;  // device_ stays as it is until this is done
      lock.unlock();
      if (pause) {
        device->pause();
      } else {
        device->resume();
      }
      lock.lock();
      changing_ = false;
      paused_ = pause;
      changed_.notify_all();
      continue;
    }
    const std::uint64_t generation = generation_;
    const bool device_plays = device_ != nullptr && !paused_;
    lock.unlock();
    WallClock::TimePoint wake;
    const Periods callback = callback_at_.load();
    if (device_plays && callback != kNoCallback && clock_.now() < callback + kCallbackStall) {
      // The device's callback keeps time: look again only once it might have stopped.
      wake = clock_.time_of(callback + kCallbackStall);
    } else {
      Periods next = 0;
      {
        std::lock_guard machine_lock(machine_.interrupt_lock());
        deliver(clock_.now() + 1);
        next = machine_.channel0().next_interrupt();
        const std::uint32_t count = machine_.channel0().count();
        if (count < kGatherBelow) next += count;
        // The card sleeps through the standard ticks: they come in one batch at the end of the hold, or
        // before the key that ends it.
        if (count == kStandardCount) next = std::max(next, hold_until_.load());
      }
      wake = next == kHoldAll ? WallClock::TimePoint::max() : clock_.time_of(next);
    }
    lock.lock();
    // A new count may move the next interrupt nearer: then look again at once.
    changed_.wait_until(lock, wake, [&] {
      return stopping_ || generation_ != generation || (device_ != nullptr && pause_wanted_ != paused_) ||
             (device_ != nullptr && !paused_) != device_plays;
    });
  }
  // Nothing is left held: the device may be closed once the host has stopped.
  if (paused_) {
    PausableDevice* device = device_;
    lock.unlock();
    device->resume();
    lock.lock();
    paused_ = false;
    changed_.notify_all();
  }
}

}  // namespace korva
