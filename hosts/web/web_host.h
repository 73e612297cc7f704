// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The web host: the card in a browser page, in real time, on the page's own thread.
//
// The machine clock follows the page's clock (performance.now). A wait raises every interrupt that is due
// (the timer's at their own times, then the keys that have come, in order) and tests its condition after
// each; then it gives the thread back to the browser until the next timer interrupt or the next key
// (Asyncify turns the sleep into a return to the event loop, and the wake-up into a return from the sleep).
// Before each sleep the page's outputs catch up: the screen if it changed, the sound, the trace. Nothing
// runs between two wake-ups, and nothing at all once the card has ended. A wait that says how many ticks
// cannot end it (Host::wait_ticks: the pause, the music's waits on the tone queue) sleeps through them to
// the one that can, and a wait for a key through every standard tick; the ticks that passed are raised as
// it wakes. In the pause and the wait for a key the page lets its sound rest.

#include <cstdint>
#include <functional>

#include "hosts/web/web_keyboard.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace korva {

class WebHost final : public Host {
 public:
  WebHost() = default;

  // The machine whose interrupts this host raises; set once, before start().
  void attach(Machine& machine) { machine_ = &machine; }
  // Called before every sleep, before the display leaves the graphics mode, and once at the end: the
  // page's outputs (the screen, the sound, the trace) catch up with the clock.
  void on_catch_up(std::function<void()> callback) { on_catch_up_ = std::move(callback); }

  // Period 0 is now.
  void start();
  // The outputs catch up one last time, as the card has ended.
  void finish();

  // While the card sleeps through a wait with only the standard ticks running (no music plays): no interrupt
  // before this clock time can change what it does, so its loudspeaker stays as it is until then or a key;
  // UINT64_MAX for a key alone, 0 when the card does not sleep so.
  Periods quiet_until() const { return quiet_until_; }
  // The page's clock, in milliseconds, at a clock time.
  double page_ms(Periods at) const { return start_ms_ + static_cast<double>(at) * 1000.0 / kTimerHz; }

  // Whether the screen changed since the last call.
  bool take_screen_changed();

  Periods now() const override;
  void wait(const std::function<bool()>& done, WaitKind kind) override;
  // Sleeps through the ticks that cannot end the wait (see wait_for).
  void wait_ticks(const std::function<bool()>& done, const std::function<std::uint32_t()>& ticks_left) override;
  void delay(Periods duration) override;
  // The page shows every mode; what it draws of a text mode is left to the page.
  bool show_mode(int bios_mode) override;
  void present(const VideoAdapter& /*adapter*/) override { screen_changed_ = true; }
  // The page shows the card's screen to whoever looks at it: console output is drawn there too.
  bool shows_screen() const override { return true; }
  // A page has one thread: its events, timers and the card all run on it.
  bool single_threaded() const override { return true; }

 private:
  // Raises the interrupts due by now, in time order, testing `done` (when given) after each; true as soon
  // as it holds. Those still due then come at the card's next wait: until they do, the clock stands at
  // the first of them, so that what the card does meanwhile comes before them, as on the machine.
  bool run_due(const std::function<bool()>* done);
  // The wait itself; `ticks_left` from wait_ticks, else null. Where no tick can end the wait before a known
  // one (ticks_left) or, with only standard ticks running, at all (a wait for a key), the page sleeps until
  // then or a key, and the ticks that passed are raised as it wakes, each at its own time.
  void wait_for(const std::function<bool()>& done, WaitKind kind, const std::function<std::uint32_t()>* ticks_left);
  // Gives the thread back to the page until `until` or a key, whichever comes first.
  void sleep_until(Periods until);

  Machine* machine_ = nullptr;
  WebKeyboard keyboard_;
  bool started_ = false;
  double start_ms_ = 0;
  bool screen_changed_ = false;
  Periods quiet_until_ = 0;
  std::function<void()> on_catch_up_;
};

}  // namespace korva
