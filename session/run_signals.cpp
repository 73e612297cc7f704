// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/run_signals.h"

#include <signal.h>
#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#endif

#include <cstdlib>

#include "session/signal_watch.h"

namespace korva {

// The process's one watch, and the run that takes its signals now.
struct ProcessSignals {
  std::mutex lock;
  std::optional<SignalWatch> watch;
  RunSignals* run = nullptr;
  bool a_run_began = false;
};

}  // namespace korva

// The program's own, for its modules.
extern "C" __attribute__((visibility("default"))) korva::ProcessSignals* korva_process_signals();

namespace korva {
namespace {

ProcessSignals* make_process_signals() {
#ifndef __EMSCRIPTEN__
  // A module (the live host) carries its own copy of this code: it takes the program's, which the program
  // exports (session/CMakeLists.txt), so that there is one watch and one run to hand signals to.
  using Shared = ProcessSignals* (*)();
  const auto program = reinterpret_cast<Shared>(::dlsym(RTLD_DEFAULT, "korva_process_signals"));
  if (program != nullptr && program != &korva_process_signals) return program();
#endif
  return new ProcessSignals;
}

ProcessSignals& process_signals() {
  // Never destroyed: its thread takes signals until the process ends.
  static ProcessSignals* signals = make_process_signals();
  return *signals;
}

}  // namespace
}  // namespace korva

extern "C" korva::ProcessSignals* korva_process_signals() { return &korva::process_signals(); }

namespace korva {
namespace {

void on_process_signal(int signal) {
  ProcessSignals& p = process_signals();
  std::lock_guard lock(p.lock);
  if (p.run != nullptr) return p.run->on_signal(signal);
  if (!p.a_run_began) std::_Exit(128 + signal);
}

}  // namespace

void take_process_signals() {
  ProcessSignals& p = process_signals();
  std::lock_guard lock(p.lock);
  if (!p.watch) p.watch.emplace(on_process_signal);
}

RunSignals::RunSignals() {
  take_process_signals();
  ProcessSignals& p = process_signals();
  std::lock_guard lock(p.lock);
  p.run = this;
  p.a_run_began = true;
}

RunSignals::~RunSignals() {
  ProcessSignals& p = process_signals();
  std::lock_guard lock(p.lock);
  if (p.run == this) p.run = nullptr;
}

void RunSignals::act(SignalActions actions) {
  std::lock_guard lock(mutex_);
  actions_ = std::move(actions);
  acting_ = true;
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
  // The run has not begun: its files are still being opened, and one may wait for a reader for ever.
  if (!acting_) std::_Exit(128 + signal);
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
