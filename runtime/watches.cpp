// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/watches.h"

#include "runtime/runtime.h"

namespace korva {
namespace {

constexpr std::uint8_t kBreakKey = 0x46;  // Scroll Lock / Break
constexpr std::uint8_t kNumLockKey = 0x45;
constexpr std::uint8_t kPrintKey = 0x37;  // Print Screen / keypad star

void keyboard_watch(Runtime& rt, const Machine::Handler& previous) {
  const std::uint8_t byte = rt.machine.in(0x60);
  const std::uint8_t shift_flags = rt.machine.keyboard().flags();
  Watches& w = rt.watches;
  const std::uint8_t requests = w.requests.load();
  const KeyWatchDecision d = key_watch_decide(byte, shift_flags, (w.wait.flags.load() & wait_flag::kWaiting) != 0,
                                              (requests & key_request::kPauseShown) != 0, /*network_installed=*/false);
  if (d.end_wait) w.wait.flags.fetch_and(static_cast<std::uint8_t>(~(wait_flag::kWaiting | wait_flag::kTimed)));
  if (d.extended_next) {
    w.requests.fetch_or(key_request::kExtendedNext);
  } else {
    w.requests.fetch_and(static_cast<std::uint8_t>(~key_request::kExtendedNext));
  }
  if (d.requests != 0) w.requests.fetch_or(d.requests);
  if (!d.swallow && previous) previous();
}

void clock_watch(Runtime& rt, const Machine::Handler& previous) {
  WaitState& ws = rt.watches.wait;
  if ((ws.flags.load() & wait_flag::kTimed) != 0) {
    if (ws.ticks_left.fetch_sub(1) == 1) {
      ws.flags.fetch_and(static_cast<std::uint8_t>(~(wait_flag::kWaiting | wait_flag::kTimed)));
    }
  }
  if (previous) previous();
}

// Takes one request if it is there.
bool take(std::atomic<std::uint8_t>& requests, std::uint8_t request) {
  return (requests.fetch_and(static_cast<std::uint8_t>(~request)) & request) != 0;
}

}  // namespace

KeyWatchDecision key_watch_decide(std::uint8_t byte, std::uint8_t shift_flags, bool waiting, bool pause_shown,
                                  bool network_installed) {
  KeyWatchDecision d;
  const bool ctrl = (shift_flags & key_flag::kCtrl) != 0;
  const bool alt = (shift_flags & key_flag::kAlt) != 0;
  const bool release = (byte & 0x80) != 0;
  const bool prefix = byte == 0xE0 || byte == 0xE1;
  const std::uint8_t code = byte & 0x7F;

  // Step 6: while a pause is shown, every other byte is handled by its key.
  auto paused_key = [&] {
    switch (code) {
      case 0x1D:
      case 0x2A:
      case 0x36: return;  // Ctrl and both Shift keys go on to the system
      case 0x52:
      case 0x3A:
      case kNumLockKey:
      case kBreakKey:
      case 0x38: d.swallow = true; return;  // Insert, the locks and Alt are kept back
      default:
        d.requests |= key_request::kPause;  // any other key ends the pause
        d.swallow = true;
        return;
    }
  };
  auto finish = [&] {
    if (d.swallow || d.requests != 0) d.requests |= key_request::kRequestSeen;
    return d;
  };

  if (prefix) {
    d.extended_next = true;
    if (pause_shown) {
      paused_key();
      d.extended_next = true;
    }
    return finish();
  }
  // Every press ends a wait, those that the watch keeps from the system included; a release never does.
  if (waiting && !release) d.end_wait = true;
  // While a pause is shown, releases count as presses of the same key.
  const bool as_press = !release || pause_shown;

  if (ctrl && as_press && (code == kBreakKey || code == kNumLockKey || code == kPrintKey)) {
    if (code == kPrintKey) {
      d.requests |= key_request::kEcho;
      if (pause_shown) paused_key();
      return finish();
    }
    if (alt) {
      d.swallow = !(code == kBreakKey && network_installed);
      return finish();
    }
    if (code == kBreakKey) {
      d.requests |= pause_shown ? key_request::kPause : key_request::kBreak;
    } else if (!pause_shown) {
      d.requests |= key_request::kPause;
    }
    d.swallow = true;
    return finish();
  }
  if (pause_shown) paused_key();
  return finish();
}

std::uint32_t pause_ticks(std::int32_t seconds) {
  if (seconds <= 0 || seconds >= 131072) return 0;
  const auto s = static_cast<std::uint32_t>(seconds);
  return 18 * s + (s + 2) / 5;  // 18.2 ticks a second, the fifth part rounded to the nearest tick
}

void install_keyboard_watch(Runtime& rt) {
  InterruptsOff off(rt.machine);
  if ((rt.watches.wait.flags.load() & wait_flag::kKeyWatchInPlace) != 0) return;
  rt.watches.keyboard_before = rt.dos.get_vector(vector::kKeyboard);
  rt.dos.set_vector(vector::kKeyboard, [&rt] { keyboard_watch(rt, rt.watches.keyboard_before); });
  rt.watches.wait.flags.fetch_or(wait_flag::kKeyWatchInPlace);
}

void install_clock_watch(Runtime& rt) {
  InterruptsOff off(rt.machine);  // the clock interrupt is held off while the watch goes in
  if ((rt.watches.wait.flags.load() & wait_flag::kClockWatchInPlace) != 0) return;
  rt.watches.clock_before = rt.dos.get_vector(vector::kUserTick);
  rt.dos.set_vector(vector::kUserTick, [&rt] { clock_watch(rt, rt.watches.clock_before); });
  rt.watches.wait.flags.fetch_or(wait_flag::kClockWatchInPlace);
}

void pause(Runtime& rt, std::int32_t seconds) {
  rt.machine.emit({.kind = EventKind::Pause, .seconds = seconds});
  install_keyboard_watch(rt);
  install_clock_watch(rt);
  WaitState& ws = rt.watches.wait;
  const std::uint32_t ticks = pause_ticks(seconds);
  if (ticks > 0) {
    ws.ticks_left.store(ticks);  // before timed, so that a tick in between finds a whole count
    ws.flags.fetch_or(wait_flag::kTimed);
  }
  ws.flags.fetch_or(wait_flag::kWaiting);
  const auto done = [&ws] { return (ws.flags.load() & wait_flag::kWaiting) == 0; };
  if (ticks > 0) {
    rt.machine.host().wait_ticks(done, [&ws] { return ws.ticks_left.load(); });
  } else {
    rt.machine.host().wait(done, WaitKind::Key);
  }
  rt.machine.emit({.kind = EventKind::Resume});
}

void poll_keyboard_requests(Runtime& rt) {
  Watches& w = rt.watches;
  std::atomic<std::uint8_t>& flags = w.wait.flags;
  for (;;) {
    if ((w.requests.load() & key_request::kRequestSeen) == 0 && (flags.load() & wait_flag::kPaused) == 0) return;
    w.requests.fetch_and(static_cast<std::uint8_t>(~key_request::kRequestSeen));
    bool broke = false;
    for (;;) {
      if (take(w.requests, key_request::kEcho)) {
        w.printer_echo = !w.printer_echo;
      } else if (take(w.requests, key_request::kPause)) {
        flags.fetch_xor(wait_flag::kPaused);
        w.requests.fetch_xor(key_request::kPauseShown);
      } else if (take(w.requests, key_request::kBreak)) {
        flags.fetch_or(wait_flag::kBreakPending);
        flags.fetch_and(static_cast<std::uint8_t>(~wait_flag::kPaused));
        broke = true;
        break;
      } else {
        break;
      }
    }
    if (broke || (flags.load() & wait_flag::kPaused) == 0) break;
    // Held: only the keyboard watch can release the caller, by recording a request.
    rt.machine.host().wait([&w] { return (w.requests.load() & key_request::kRequestSeen) != 0; }, WaitKind::Key);
  }
  if ((flags.load() & wait_flag::kBreakPending) != 0) {
    flags.fetch_and(static_cast<std::uint8_t>(~wait_flag::kBreakPending));
    rt.dos.flush_keyboard();
    write_console(rt, *MessageCatalogue::find(msg::kBreak));
    break_end(rt);
  }
}

}  // namespace korva
