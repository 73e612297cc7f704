#pragma once
// Delivers timer channel 0's interrupts at their moments of the wall clock, from a thread of its own.
// It sleeps until the next interrupt is due and looks again whenever the timer is given a new count.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/machine.h"
#include "platform/sdl/wall_clock.h"

namespace korva {

class TickThread {
 public:
  TickThread(Machine& machine, const WallClock& clock) : machine_(machine), clock_(clock) {}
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
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;  // counts the changes of the timer
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace korva
