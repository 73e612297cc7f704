// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The emulated PC that the run-time services drive: timer, loudspeaker, interrupt vectors, the BIOS's
// keyboard and tick handlers, and the display adapter. Both hosts share it; they differ only in how
// time passes and in what is shown and heard.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/event.h"
#include "platform/host.h"
#include "platform/keyboard_bios.h"
#include "platform/timer.h"
#include "platform/video_adapter.h"

namespace korva {

// A change of the loudspeaker, stamped with clock time.
struct SpeakerEvent {
  enum class Kind : std::uint8_t { Divisor, On, Off };
  Periods at = 0;
  Kind kind = Kind::Off;
  std::uint32_t divisor = 0;  // for Divisor: the count loaded into channel 2 (0 means 65,536)
};

// Holding interrupts off: a recursive lock, or nothing at all where every interrupt comes on the program's
// own thread (Host::single_threaded), which would otherwise take it a few times for every tick.
class InterruptLock {
 public:
  explicit InterruptLock(bool threaded) : threaded_(threaded) {}
  void lock() {
    if (threaded_) mutex_.lock();
  }
  void unlock() {
    if (threaded_) mutex_.unlock();
  }
  bool try_lock() { return !threaded_ || mutex_.try_lock(); }

 private:
  const bool threaded_;
  std::recursive_mutex mutex_;
};

// Watches what the machine does: the program's events and moments, the loudspeaker.
class MachineObserver {
 public:
  virtual ~MachineObserver() = default;
  virtual void on_event(const Event& /*event*/) {}
  virtual void on_speaker(const SpeakerEvent& /*event*/) {}
};

namespace vector {
inline constexpr std::uint8_t kDivideError = 0x00;
inline constexpr std::uint8_t kOverflow = 0x04;
inline constexpr std::uint8_t kTimer = 0x08;
inline constexpr std::uint8_t kKeyboard = 0x09;
inline constexpr std::uint8_t kUserTick = 0x1C;
inline constexpr std::uint8_t kCriticalError = 0x24;
}  // namespace vector

class Machine {
 public:
  using Handler = std::function<void()>;

  explicit Machine(Host& host);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Host& host() { return host_; }
  const Host& host() const { return host_; }

  // Clock time; inside an interrupt, the interrupt's own time.
  Periods now() const;

  // Holding interrupts off, and masking IRQ 0, are both this lock: every handler runs under it.
  InterruptLock& interrupt_lock() const { return lock_; }

  Handler get_vector(std::uint8_t number) const;
  void set_vector(std::uint8_t number, Handler handler);

  // Raised by the host: channel 0's interrupt at its time, and a byte from the keyboard.
  void raise_timer_interrupt();
  void raise_keyboard_interrupt(std::uint8_t byte);

  // I/O ports: 40h-43h the timer, 60h the keyboard, 61h the speaker gate, 20h the interrupt controller.
  void out(std::uint16_t port, std::uint8_t value);
  std::uint8_t in(std::uint16_t port) const;

  const TimerChannel0& channel0() const { return channel0_; }
  bool fast_ticks_running() const { return channel0_.count() != kStandardCount; }
  bool speaker_on() const { return (port61_ & 3) == 3; }

  KeyboardBios& keyboard() { return keyboard_; }
  const KeyboardBios& keyboard() const { return keyboard_; }
  VideoAdapter& video() { return video_; }
  const VideoAdapter& video() const { return video_; }
  std::uint32_t bios_ticks() const { return bios_ticks_; }

  // Shows the adapter's current state through the host.
  void present() { host_.present(video_); }

  void add_observer(MachineObserver* observer) { observers_.push_back(observer); }
  // Stamps the event with clock time and tells every observer, under the interrupt lock.
  void emit(Event event);

 private:
  void system_timer_handler();
  void system_keyboard_handler();
  void speaker_event(SpeakerEvent::Kind kind, std::uint32_t divisor = 0);

  Host& host_;
  mutable InterruptLock lock_;
  int interrupt_depth_ = 0;
  Periods interrupt_time_ = 0;
  Periods last_stamp_ = 0;

  std::array<Handler, 256> vectors_{};
  TimerChannel0 channel0_;
  bool channel0_high_next_ = false;
  std::uint8_t channel0_low_ = 0;
  bool channel2_high_next_ = false;
  std::uint8_t channel2_low_ = 0;
  std::uint8_t port61_ = 0;
  std::uint8_t port60_ = 0;

  std::uint32_t bios_ticks_ = 0;
  KeyboardBios keyboard_;
  VideoAdapter video_;
  std::vector<MachineObserver*> observers_;
};

// Holds interrupts off for a scope.
class InterruptsOff {
 public:
  explicit InterruptsOff(Machine& machine) : lock_(machine.interrupt_lock()) {}

 private:
  std::lock_guard<InterruptLock> lock_;
};

}  // namespace korva
