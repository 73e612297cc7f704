// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/web/web_host.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/web/web_keyboard.h"
#include "hosts/web/web_page.h"
#include "platform/video_adapter.h"

namespace korva {
namespace {

// While the music's fast ticks run (583 a second) a wait that does not say how many of them it sleeps
// through takes them a few at a time, about every 20 ms: each wake-up of the page costs far more than the
// ticks it raises. Each tick still comes at its own clock time, and the clock never passes one that has not
// come: only the page sees them that much later.
constexpr Periods kFastTickBatch = kTimerHz / 50;  // 20 ms

// The longest sleep, for a wait that only a key can end: the page's timers take no longer ones.
constexpr Periods kLongestSleep = Periods{kTimerHz} * 3600;  // an hour

}  // namespace

void WebHost::start() {
  // From now on the page queues the card's keys, named by their usages as the window names them.
  static const std::string usages = page_key_usages();
  page::key_usages(usages.data(), usages.size());
  start_ms_ = page::clock_ms();
  started_ = true;
  page::clock_started(start_ms_);
}

void WebHost::finish() {
  if (on_catch_up_) on_catch_up_();
}

bool WebHost::take_screen_changed() { return std::exchange(screen_changed_, false); }

Periods WebHost::now() const {
  if (!started_) return 0;
  const double ms = page::clock_ms() - start_ms_;
  const Periods wall = ms > 0 ? static_cast<Periods>(ms * (kTimerHz / 1000.0)) : 0;
  // The clock never runs past an interrupt that has not been raised yet: the card's thread, which raises
  // them, may come to it a little late, and what the card does meanwhile happens before it.
  return machine_ != nullptr ? std::min(wall, machine_->channel0().next_interrupt()) : wall;
}

bool WebHost::run_due(const std::function<bool()>* done) {
  for (;;) {
    if (machine_->channel0().next_interrupt() <= now()) {
      machine_->raise_timer_interrupt();
    } else if (const std::optional<page::KeyEvent> key = page::take_key()) {
      // Every byte of one key arrives before the card's thread goes on, as a combination pressed at once
      // reaches the keyboard watch whole.
      const std::vector<std::uint8_t> bytes = keyboard_.translate(*key);
      for (std::uint8_t b : bytes) machine_->raise_keyboard_interrupt(b);
      if (bytes.empty()) continue;
    } else {
      return false;
    }
    if (done != nullptr) {
      std::lock_guard lock(machine_->interrupt_lock());
      if ((*done)()) return true;
    }
  }
}

void WebHost::sleep_until(Periods until) {
  if (on_catch_up_) on_catch_up_();
  const Periods t = now();
  const double ms = until > t ? static_cast<double>(until - t) * 1000.0 / kTimerHz : 0;
  page::sleep(ms);
}

void WebHost::wait(const std::function<bool()>& done, WaitKind kind) { wait_for(done, kind, nullptr); }

void WebHost::wait_ticks(const std::function<bool()>& done, const std::function<std::uint32_t()>& ticks_left) {
  wait_for(done, WaitKind::Ticks, &ticks_left);
}

void WebHost::wait_for(const std::function<bool()>& done, WaitKind kind,
                       const std::function<std::uint32_t()>* ticks_left) {
  {
    std::lock_guard lock(machine_->interrupt_lock());
    if (done()) return;
  }
  for (;;) {
    if (run_due(&done)) return;
    const Periods next = machine_->channel0().next_interrupt();
    // Until the tick that can end the wait or change what the card shows or sounds (the pause's last, the
    // tone queue's next change), or a key; a wait for a key alone sleeps until the key.
    std::uint32_t left = 0;
    if (ticks_left != nullptr) {
      std::lock_guard lock(machine_->interrupt_lock());
      left = (*ticks_left)();
    }
    const Periods end = left > 0 ? next + Periods{left - 1} * machine_->channel0().count() : UINT64_MAX;
    Periods until = next;
    if (left > 0 || (kind == WaitKind::Key && !machine_->fast_ticks_running())) {
      until = std::min(end, now() + kLongestSleep);
      // The loudspeaker may rest where the standard ticks alone run: no music plays.
      if (!machine_->fast_ticks_running()) quiet_until_ = end;
    } else if (machine_->fast_ticks_running()) {
      until = std::max(until, now() + kFastTickBatch);
    }
    sleep_until(until);
    quiet_until_ = 0;
  }
}

void WebHost::delay(Periods duration) {
  const Periods end = now() + duration;
  for (;;) {
    run_due(nullptr);
    if (now() >= end) return;
    sleep_until(std::min(end, machine_->channel0().next_interrupt()));
  }
}

bool WebHost::show_mode(int bios_mode) {
  const bool graphics = bios_mode == bios_mode::kGraphics4 || bios_mode == bios_mode::kGraphics4Mono;
  if (machine_ != nullptr && machine_->video().graphics() && !graphics && on_catch_up_) on_catch_up_();
  return true;
}

}  // namespace korva
