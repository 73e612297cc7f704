// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the web host asks of the page it runs in (the page's script, korva.js, provides each of these).
// The card's thread is the page's own: none of them is called while the card sleeps, and the page calls
// nothing of the module while it sleeps either; it queues what it has (keys) for the next wake-up.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace korva::page {

// The page's clock, in milliseconds (performance.now).
double clock_ms();

// The card's clock starts: period 0 is the page's clock at `ms`.
void clock_started(double ms);

// Gives the thread back to the page for `ms` milliseconds, or until a key comes, whichever is first.
void sleep(double ms);

// A key of the page's keyboard: the USB HID usage of its position (KeyboardEvent.code), pressed or
// released, with the modifiers held.
struct KeyEvent {
  std::uint16_t usage = 0;
  bool pressed = false;
  bool repeat = false;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};
// The names the page's keyboard events give the keys the card takes, with their usages: "CODE USAGE" a line
// (page_key_usages()), as a run begins; the page queues only these keys.
void key_usages(const char* text, std::size_t size);
// The oldest key that has come and has not been taken.
std::optional<KeyEvent> take_key();

// The screen as shown: 320 x 200 RGB triples, row by row. The page copies it before this returns.
void show_screen(const std::uint8_t* rgb);

// Speaker events that follow on from the last ones, three numbers each: the clock time, the kind (0 a
// divisor, 1 on, 2 off) and the divisor. Copied before this returns.
void speaker_events(const double* events, std::size_t count);
// The loudspeaker is silent from the page's clock at `from_ms` (at once, when that has passed) and stays so
// until `until_ms` at the earliest (an infinite time: until the card's next wait, at least); `until_ms` 0:
// it may sound now. The page lets its sound rest for a silence long enough, and has it ready again before
// `until_ms`.
void rest_sound(double from_ms, double until_ms);

// Text for the page's element with id "trace" and for its standard output, appended.
void trace_text(const char* text, std::size_t size);
void output_text(const char* text, std::size_t size);
// The lines the card has drawn on its screen as text, for the page's words beside the screen.
void drawn_text(const char* text, std::size_t size);

}  // namespace korva::page
