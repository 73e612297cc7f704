// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The live host in the test's own process, without a window: the card on a thread of its own against
// the real clock, and a screen that records what a window would have been asked to show.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "card/card_runtime.h"
#include "hosts/live/live_host.h"
#include "platform/platform.h"
#include "session/session.h"
#include "support/harness.h"

namespace korva::test {

class RecordingScreen final : public LiveScreen {
 public:
  bool show_mode(int bios_mode) override;
  void present(const VideoAdapter& adapter) override;

  std::atomic<bool> can_show_graphics{true};
  std::vector<int> modes() const;  // every mode shown, in order

 private:
  mutable std::mutex mutex_;
  std::vector<int> modes_;
};

struct LiveRigSetup {
  bool input_is_console = false;
  bool output_is_console = false;
  bool with_pictures = true;
  // wait_until() wakes at every standard tick of a wait; without it the card sleeps through its pauses.
  bool follow_the_clock = true;
};

class LiveRig {
 public:
  explicit LiveRig(LiveRigSetup setup = {});
  ~LiveRig();

  // Starts the clock and runs the start-up, `card` and the closing steps on a thread of their own.
  void start(const std::function<void(CardRuntime&)>& card);
  // Waits for the program to end; nullopt after the time-out.
  std::optional<int> join(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Blocks until `condition` holds, tested under the interrupt lock whenever the card's thread looks at
  // the clock in a wait; false after the time-out. Only when the rig follows the clock.
  bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // A key's press and release, as the keyboard sends them.
  void press(std::string_view key);
  std::string output() const;

  TempDir dir;
  Session<LiveHost> session;
  LiveHost& host;
  Platform& platform;
  CardRuntime rt;
  TraceLog log;
  RecordingScreen screen;

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any advanced_;  // notified with the interrupt lock held
  std::condition_variable ended_changed_;
  std::string output_;
  bool ended_ = false;
  int status_ = -1;
  std::thread card_;
};

}  // namespace korva::test
