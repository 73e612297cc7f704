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
  thread_ = std::thread([this] { run(); });
}

void TickThread::stop() {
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

void TickThread::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const std::uint64_t generation = generation_;
    lock.unlock();
    Periods next = 0;
    {
      std::lock_guard machine_lock(machine_.interrupt_lock());
      // Every interrupt that is due, in order: a thread that woke late catches up at once.
      while (machine_.channel0().next_interrupt() <= clock_.now()) {
        machine_.raise_timer_interrupt();
        if (after_interrupt_) after_interrupt_();
      }
      next = machine_.channel0().next_interrupt();
      const std::uint32_t count = machine_.channel0().count();
      if (count < kGatherBelow) next += count;
    }
    lock.lock();
    // A new count may move the next interrupt nearer: then look again at once.
    changed_.wait_until(lock, clock_.time_of(next), [&] { return stopping_ || generation_ != generation; });
  }
}

}  // namespace korva
