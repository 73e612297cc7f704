#pragma once
// Delivers timer channel 0's interrupts at their moments of the wall clock, from a thread of its own.
// It sleeps until the next interrupt is due (the fast ones two at a time) and looks again whenever the
// timer is given a new count.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "hosts/live/wall_clock.h"
#include "platform/machine.h"

namespace korva {

class TickThread {
 public:
  // `after_interrupt` runs after each interrupt, with the interrupt lock held.
  TickThread(Machine& machine, const WallClock& clock, std::function<void()> after_interrupt)
      : machine_(machine), clock_(clock), after_interrupt_(std::move(after_interrupt)) {}
  ~TickThread() { stop(); }
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;

  void start();
  // No interrupt is delivered once this returns.
  void stop();
  // The timer has a new count; may be called from any thread, the machine's interrupt lock held or not.
  void timer_changed();

 private:
  void run();

  Machine& machine_;
  const WallClock& clock_;
  std::function<void()> after_interrupt_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;  // counts the changes of the timer
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace korva
