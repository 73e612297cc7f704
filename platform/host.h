// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a host gives the machine: its clock, its display and its way of waiting.

#include <cstdint>
#include <exception>
#include <functional>

#include "platform/timer.h"

namespace korva {

class VideoAdapter;

// Thrown by a host's waits when the host is going away (its window was closed, the process was told to end).
// The program entry ends the program through its closing steps at once, with no report and no prompt.
class HostClosed : public std::exception {
 public:
  const char* what() const noexcept override { return "host closed"; }
};

// What a wait is waiting for, so that a host can tell a wait that only a key can end.
enum class WaitKind {
  Ticks,  // the clock's own handlers end it (a timed pause, the music's foreground wait)
  Key,    // only a key can end it (a pause with no time limit, the closing prompt, a held poll)
};

class Host {
 public:
  virtual ~Host() = default;

  // The machine clock. During an interrupt the machine stamps events with the interrupt's own time.
  virtual Periods now() const = 0;

  // Blocks until done() is true, letting the machine's interrupts run meanwhile. done() is tested
  // before the first interrupt and again after each one, under the machine's interrupt lock.
  virtual void wait(const std::function<bool()>& done, WaitKind kind) = 0;

  // A wait that timer ticks end unless a key ends it sooner: `ticks_left()`, read under the interrupt lock,
  // says how many more ticks must come, at the least, before one of them can end it or change what the
  // machine shows or sounds (a timed pause: the standard ticks to its end; the music's waits: the fast ticks
  // to the tone queue's next change). A host may sleep until the last of them is due, or until a key, and
  // then deliver the ticks that passed at once, each at its own time. By default it is a wait like any other.
  virtual void wait_ticks(const std::function<bool()>& done, const std::function<std::uint32_t()>& ticks_left) {
    (void)ticks_left;
    wait(done, WaitKind::Ticks);
  }

  // A fixed delay of clock time in which interrupts run.
  virtual void delay(Periods duration) = 0;

  // The adapter switches to a BIOS video mode; false when the host cannot show it.
  virtual bool show_mode(int bios_mode) = 0;

  // The adapter's memory or colours changed: show them.
  virtual void present(const VideoAdapter& adapter) = 0;

  // Timer channel 0 was given a new count: its next interrupt may come at another time.
  virtual void timer_changed() {}

  // True when a person sees the display (a window): DOS's console output is then drawn on it as well, as
  // the PC's console draws text in the graphics mode, so that whoever looks at it sees why it stopped.
  virtual bool shows_screen() const { return false; }

  // True when every interrupt is raised on the thread that runs the program, inside its waits (a host in
  // virtual time, a browser's page): the machine then holds interrupts off without a lock.
  virtual bool single_threaded() const { return false; }

  // Work that runs long without a wait (a music text's nested expansions) calls this now and then: a host
  // that is going away throws HostClosed here, as its waits do.
  virtual void interruption_point() {}
};

}  // namespace korva
