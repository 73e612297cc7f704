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

// While the music's fast ticks run (583 a second) a wait takes them a few at a time, about every 20 ms:
// each wake-up of the page costs far more than the ticks it raises. Each tick still comes at its own clock
// time, and the clock never passes one that has not come: only the page sees them that much later, and the
// card has a whole note's time to queue the next one.
constexpr Periods kFastTickBatch = kTimerHz / 50;  // 20 ms

// A wait that sleeps through its ticks still wakes this often, so that the silence the sound catches up
// with at a wake-up stays short.
constexpr Periods kLongestSleep = kTimerHz;  // 1 s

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
    Periods until = next;
    if (machine_->fast_ticks_running()) {
      until = std::max(until, now() + kFastTickBatch);
    } else if (kind == WaitKind::Key || ticks_left != nullptr) {
      // The pause's last tick (or no tick at all) ends it: sleep until then, a second at the most.
      const std::uint32_t left = ticks_left != nullptr ? (*ticks_left)() : 0;
      const Periods end = left > 0 ? next + Periods{left - 1} * kStandardCount : UINT64_MAX;
      until = std::min(end, std::max(next, now() + kLongestSleep));
      quiet_until_ = end;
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
