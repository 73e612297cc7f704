// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// SIGINT, SIGTERM and SIGHUP, taken on a thread of their own instead of in a signal handler, so that
// what they do may take locks. Constructed before any other thread starts: the threads started later
// inherit the blocked signals, and only this one takes them. They stay blocked after it ends.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace korva {

class SignalWatch {
 public:
  // `on_signal` runs on the watch's own thread with the signal's number.
  explicit SignalWatch(std::function<void(int)> on_signal);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void run();

  std::function<void(int)> on_signal_;
  sigset_t watched_{};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace korva
