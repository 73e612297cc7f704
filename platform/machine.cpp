// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/machine.h"

#include <utility>

namespace korva {

// Runs the PC's interrupts and ports in software. The host raises a timer or keyboard interrupt,
// which runs the handler now in the vector table; handlers and program drive the timer and speaker
// through port writes, and observers hear of the results. It is all done under one recursive lock,
// so a handler may call back into the machine. last_stamp_, shared by interrupts and speaker
// events, keeps a late interrupt from being stamped before them.
Machine::Machine(Host& host) : host_(host), lock_(!host.single_threaded()) {
  vectors_[vector::kTimer] = [this] { system_timer_handler(); };
  vectors_[vector::kKeyboard] = [this] { system_keyboard_handler(); };
  vectors_[vector::kUserTick] = [] {};
}

Periods Machine::now() const {
  std::lock_guard lock(lock_);
  const Periods t = interrupt_depth_ > 0 ? interrupt_time_ : host_.now();
  // A host thread may deliver an interrupt a little late; events never go back in time.
  return t < last_stamp_ ? last_stamp_ : t;
}

Machine::Handler Machine::get_vector(std::uint8_t number) const {
  std::lock_guard lock(lock_);
  return vectors_[number];
}

void Machine::set_vector(std::uint8_t number, Handler handler) {
  std::lock_guard lock(lock_);
  vectors_[number] = std::move(handler);
}

void Machine::raise_timer_interrupt() {
  std::lock_guard lock(lock_);
  const Periods at = channel0_.next_interrupt();
  channel0_.interrupt_taken();
  ++interrupt_depth_;
  // A tick due at 100 but delivered after a stamp of 105 runs at 105.
  interrupt_time_ = at < last_stamp_ ? last_stamp_ : at;
  last_stamp_ = interrupt_time_;
  // Runs a copy, so a handler may replace its own vector without destroying the function being
  // executed.
  const Handler handler = vectors_[vector::kTimer];
  if (handler) handler();
  --interrupt_depth_;
}

void Machine::raise_keyboard_interrupt(std::uint8_t byte) {
  std::lock_guard lock(lock_);
  // Read before the depth goes up: after that, now() would give the previous interrupt's time.
  const Periods at = now();
  ++interrupt_depth_;
  interrupt_time_ = at;
  last_stamp_ = at;
  // Set before the handler runs, since the system's handler takes its byte from here.
  port60_ = byte;
  emit({.kind = EventKind::Key, .byte = byte});
  const Handler handler = vectors_[vector::kKeyboard];
  if (handler) handler();
  --interrupt_depth_;
}

void Machine::out(std::uint16_t port, std::uint8_t value) {
  std::lock_guard lock(lock_);
  switch (port) {
    case 0x40:  // channel 0, low byte then high byte, as the system set it up
      if (!channel0_high_next_) {
        channel0_low_ = value;
        channel0_high_next_ = true;
      } else {
        channel0_high_next_ = false;
        // 34h then 12h loads 1234h; the first write alone changes nothing in the channel.
        channel0_.load_count(static_cast<std::uint32_t>(channel0_low_ | (value << 8)), now());
        host_.timer_changed();
      }
      break;
    case 0x42:
      if (!channel2_high_next_) {
        channel2_low_ = value;
        channel2_high_next_ = true;
      } else {
        channel2_high_next_ = false;
        const std::uint32_t count = static_cast<std::uint32_t>(channel2_low_ | (value << 8));
        // A count of 0 is the timer's longest, 65,536, so observers get a divisor they can divide
        // by.
        speaker_event(SpeakerEvent::Kind::Divisor, count == 0 ? 65'536 : count);
      }
      break;
    case 0x43:
      if ((value >> 6) == 2) channel2_high_next_ = false;  // a control word for channel 2 restarts its byte order
      if ((value >> 6) == 0) channel0_high_next_ = false;
      break;
    case 0x61: {
      const bool was_on = speaker_on();
      port61_ = value;
      // Sound needs both low bits: 0 to 1 tells nobody, 1 to 3 is On, 3 to 2 is Off.
      if (speaker_on() != was_on) speaker_event(speaker_on() ? SpeakerEvent::Kind::On : SpeakerEvent::Kind::Off);
      break;
    }
    default:  // 20h end of interrupt, 21h the mask: interrupts are serialised by the lock instead
      break;
  }
}

std::uint8_t Machine::in(std::uint16_t port) const {
  std::lock_guard lock(lock_);
  switch (port) {
    case 0x60: return port60_;
    case 0x61: return port61_;
    default: return 0xFF;
  }
}

void Machine::emit(Event event) {
  std::lock_guard lock(lock_);
  event.at = now();
  for (MachineObserver* o : observers_) o->on_event(event);
}

void Machine::speaker_event(SpeakerEvent::Kind kind, std::uint32_t divisor) {
  SpeakerEvent e;
  e.at = now();
  last_stamp_ = e.at;
  e.kind = kind;
  e.divisor = divisor;
  for (MachineObserver* o : observers_) o->on_speaker(e);
}

void Machine::system_timer_handler() {
  // Counted first, so the user's handler already sees the new tick count.
  ++bios_ticks_;
  const Handler user = vectors_[vector::kUserTick];
  if (user) user();
}

void Machine::system_keyboard_handler() { keyboard_.receive(port60_); }

}  // namespace korva
