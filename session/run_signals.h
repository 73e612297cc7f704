// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The signals of a run, headless and live alike. SIGINT (Ctrl+C in the terminal) is Ctrl+Break pressed on
// the card's keyboard; SIGTERM and SIGHUP end the program at once, through its closing steps, and the
// process then ends with the shell's status for them, 128 + the signal's number.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace korva {

// Takes SIGINT, SIGTERM and SIGHUP for the whole process from now on, on the watch's thread: called first
// in main, before any thread is made, so that every thread made later (an encoder's, a sound server's)
// has them blocked and none is ended by one. Until a RunSignals takes them, any of them ends the process at
// once with 128 + N, as it would have by default: nothing has begun that needs finishing. After a run they
// stay taken and do nothing, so that one that comes late does not change the status.
void take_process_signals();
struct ProcessSignals;

// How soon korva-play is ended at once after a Ctrl+C that its strings have not acted on.
inline constexpr std::chrono::milliseconds kInterruptGrace{250};

struct SignalActions {
  std::function<void()> ctrl_break;  // Ctrl+Break on the keyboard
  std::function<void()> end_now;     // the program ends at once, through its closing steps
  // A program that may work for long without looking at its keyboard (korva-play's strings) is also
  // ended at once when Ctrl+Break has not ended it this soon.
  std::optional<std::chrono::milliseconds> interrupt_ends_after;
};

class RunSignals {
 public:
  // Starts taking the signals (take_process_signals(), when the program has not). A signal that comes
  // before act() has said what to do, while the run's files are still being opened (a FIFO waiting for its
  // reader, say), ends the process at once with 128 + N.
  RunSignals();
  explicit RunSignals(SignalActions actions) : RunSignals() { act(std::move(actions)); }
  ~RunSignals();
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;

  // What the signals do from now on; one that was kept is acted on at once.
  void act(SignalActions actions);
  // On the watch's own thread, one signal after another.
  void on_signal(int signal);
  // The program has ended by itself: a Ctrl+C that comes now ends nothing more.
  void program_ended();
  // The process's exit status: 128 + the number of the signal that ended the run, else `status`.
  int exit_status(int status) const;

 private:
  void end_by(int signal);

  SignalActions actions_;
  std::atomic<int> ended_by_{0};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool acting_ = false;
  bool program_ended_ = false;
};

}  // namespace korva
