// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The timed wait for a key and the two watchers beside the card's thread: the keyboard watch, which
// sees every byte the keyboard sends, and the clock watch, which sees every standard clock tick.

#include <atomic>
#include <cstdint>
#include <functional>

namespace korva {

struct Runtime;

// WaitState's flags, all in one byte: every change is one read-modify-write of the whole byte.
namespace wait_flag {
inline constexpr std::uint8_t kWaiting = 0x01;
inline constexpr std::uint8_t kTimed = 0x02;
inline constexpr std::uint8_t kPaused = 0x04;
inline constexpr std::uint8_t kBreakPending = 0x08;
inline constexpr std::uint8_t kClockWatchInPlace = 0x10;
inline constexpr std::uint8_t kKeyWatchInPlace = 0x20;
}  // namespace wait_flag

// KeyRequests, likewise one byte.
namespace key_request {
inline constexpr std::uint8_t kBreak = 0x01;
inline constexpr std::uint8_t kPause = 0x02;
inline constexpr std::uint8_t kEcho = 0x04;
inline constexpr std::uint8_t kPauseShown = 0x08;
inline constexpr std::uint8_t kRequestSeen = 0x10;
inline constexpr std::uint8_t kExtendedNext = 0x20;
}  // namespace key_request

struct WaitState {
  std::atomic<std::uint8_t> flags{0};
  std::atomic<std::uint32_t> ticks_left{0};
};

struct Watches {
  WaitState wait;
  std::atomic<std::uint8_t> requests{0};
  bool printer_echo = false;  // only flipped: the card prints nothing once the music polls
  // The handlers that the watches pass their interrupts on to. Kept here rather than in each watch's own
  // handler, which stays small enough to be copied without an allocation at every tick.
  std::function<void()> keyboard_before;
  std::function<void()> clock_before;
};

// What the keyboard watch does with one byte, from the byte and the state it sees.
struct KeyWatchDecision {
  bool end_wait = false;       // clear waiting and timed
  std::uint8_t requests = 0;   // KeyRequests to record (request_seen included)
  bool swallow = false;        // false: pass the byte on to the system's handler
  bool extended_next = false;  // the new value of extended_next
};
KeyWatchDecision key_watch_decide(std::uint8_t byte, std::uint8_t shift_flags, bool waiting, bool pause_shown,
                                  bool network_installed);

// Ticks that a timed pause of this many seconds counts down, or 0 when it waits for a key alone.
std::uint32_t pause_ticks(std::int32_t seconds);

// Puts the keyboard watch in place (start-up) and the clock watch (the first pause).
void install_keyboard_watch(Runtime& rt);
void install_clock_watch(Runtime& rt);

void pause(Runtime& rt, std::int32_t seconds);
void poll_keyboard_requests(Runtime& rt);

}  // namespace korva
