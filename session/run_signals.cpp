// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/run_signals.h"

#include <signal.h>

namespace korva {

const std::vector<std::uint8_t>& ctrl_break_bytes() {
  static const std::vector<std::uint8_t> bytes = {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D};
  return bytes;
}

RunSignals::RunSignals() {
  watch_.emplace([this](int signal) { on_signal(signal); });
}

RunSignals::~RunSignals() { watch_.reset(); }

void RunSignals::act(SignalActions actions) {
  std::vector<int> kept;
  {
    std::lock_guard lock(mutex_);
    actions_ = std::move(actions);
    acting_ = true;
    kept.swap(kept_);
  }
  // The program has not begun: a Ctrl+C kept is a Ctrl+Break that its first look at the keyboard sees.
  for (const int signal : kept) {
    if (signal == SIGINT) {
      if (actions_.ctrl_break) actions_.ctrl_break();
    } else {
      end_by(signal);
    }
  }
}

void RunSignals::program_ended() {
  {
    std::lock_guard lock(mutex_);
    program_ended_ = true;
  }
  ended_.notify_all();
}

int RunSignals::exit_status(int status) const {
  const int signal = ended_by_.load();
  return signal != 0 ? 128 + signal : status;
}

void RunSignals::end_by(int signal) {
  int none = 0;
  ended_by_.compare_exchange_strong(none, signal);
  if (actions_.end_now) actions_.end_now();
}

// On the watch's own thread, one signal after another.
void RunSignals::on_signal(int signal) {
  std::unique_lock lock(mutex_);
  if (!acting_) {
    kept_.push_back(signal);
    return;
  }
  lock.unlock();
  if (signal != SIGINT) return end_by(signal);
  if (actions_.ctrl_break) actions_.ctrl_break();
  if (!actions_.interrupt_ends_after) return;
  lock.lock();
  if (ended_.wait_for(lock, *actions_.interrupt_ends_after, [this] { return program_ended_; })) return;
  lock.unlock();
  end_by(signal);
}

}  // namespace korva
