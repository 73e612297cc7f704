// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Keeps time for the live host from a thread of its own: delivers timer channel 0's interrupts at their
// moments of the wall clock, sleeping until the next is due (the fast ones two at a time) and looking
// again whenever the timer is given a new count. While a sound device plays, its callback delivers them
// instead (sound_clock.h): this thread then pauses and resumes the device, and otherwise sleeps, waking
// once a second in case the device stops calling.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "hosts/live/sound_clock.h"
#include "hosts/live/wall_clock.h"
#include "platform/machine.h"

namespace korva {

class TickThread final : public SoundClock {
 public:
  // `after_interrupt` runs after each interrupt, with the interrupt lock held.
  TickThread(Machine& machine, const WallClock& clock, std::function<void()> after_interrupt)
      : machine_(machine), clock_(clock), after_interrupt_(std::move(after_interrupt)) {}
  ~TickThread() override { stop(); }
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;

  void start();
  // No interrupt is delivered once this returns, by this thread or a device's callback, and a paused
  // device is resumed.
  void stop();
  // The timer has a new count; may be called from any thread, the machine's interrupt lock held or not.
  void timer_changed();

  // The device whose callback keeps time while it plays, or none; it plays until the speaker wants a
  // pause. May come before or after start(). Setting none (before the device goes away) waits until
  // this thread no longer holds it paused.
  void set_device(PausableDevice* device);

  // A playing device that has not called back for this long, in clock periods, has stopped: this thread
  // keeps time again. A stall is rare (a driver that stops calling without a word): looking for one once a
  // second costs the tune a single wake-up a second.
  static constexpr Periods kCallbackStall = kTimerHz;

  static constexpr Periods kHoldAll = std::numeric_limits<Periods>::max();
  // The card sleeps through the standard ticks before clock time `until` (kHoldAll: every one): no standard
  // tick before it need come on time. 0 lifts the hold. From any thread, the interrupt lock held or not.
  void hold_until(Periods until);
  // With the interrupt lock held: every interrupt due by now, before a key or the end is raised.
  void deliver_due();

  void deliver_before(Periods until) override;
  void want_pause(bool pause) override;

 private:
  void run();
  // Every interrupt due before `until`, with the interrupt lock held; false once stopped.
  void deliver(Periods until);

  Machine& machine_;
  const WallClock& clock_;
  std::function<void()> after_interrupt_;
  std::atomic<bool> stopped_{false};  // written with the interrupt lock held
  // Up to when a device's callback last delivered, in clock periods.
  static constexpr Periods kNoCallback = std::numeric_limits<Periods>::max();
  std::atomic<Periods> callback_at_{kNoCallback};
  std::atomic<Periods> hold_until_{0};

  std::mutex mutex_;  // guards what follows; never held while waiting for the device or the machine
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;  // counts the changes of the timer
  bool stopping_ = false;
  PausableDevice* device_ = nullptr;
  bool pause_wanted_ = false;
  bool paused_ = false;    // this thread holds device_ paused
  bool changing_ = false;  // this thread is pausing or resuming device_
  std::thread thread_;
};

}  // namespace korva
