// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/signal_watch.h"

namespace korva {

#ifdef __EMSCRIPTEN__
// A page in a browser has no process signals, and no threads to take them on: the watch takes none.
SignalWatch::SignalWatch(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {}
SignalWatch::~SignalWatch() = default;
void SignalWatch::run() {
  (void)stopping_;
  (void)watched_;
}
#else
namespace {

// Sent by the watch to its own thread to end it.
constexpr int kStopSignal = SIGUSR1;

}  // namespace

SignalWatch::SignalWatch(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  sigemptyset(&watched_);
  sigaddset(&watched_, SIGINT);
  sigaddset(&watched_, SIGTERM);
  sigaddset(&watched_, SIGHUP);
  sigaddset(&watched_, kStopSignal);
  pthread_sigmask(SIG_BLOCK, &watched_, nullptr);
  thread_ = std::thread([this] { run(); });
}

SignalWatch::~SignalWatch() {
  stopping_.store(true);
  pthread_kill(thread_.native_handle(), kStopSignal);
  thread_.join();
  // The signals stay blocked: the process is on its way out, and one that comes late must not kill it
  // with another exit status.
}

void SignalWatch::run() {
  for (;;) {
    int signal = 0;
    if (sigwait(&watched_, &signal) != 0) continue;
    if (stopping_.load()) return;
    if (signal != kStopSignal && on_signal_) on_signal_(signal);
  }
}

#endif

}  // namespace korva
