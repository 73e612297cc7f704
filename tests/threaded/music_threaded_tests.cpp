// SPDX-License-Identifier: GPL-2.0-or-later
// The music with its tick on a thread of its own, as a live host runs it: the card's thread queues and
// waits while the tick thread plays; every entry arrives whole and in order.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "music/music_runtime.h"
#include "music/play_music.h"
#include "runtime/errors.h"
#include "runtime/program.h"
#include "session/session.h"
#include "support/card_tune.h"
#include "support/harness.h"

namespace korva::test {
namespace {

// A host whose clock a ticker thread drives from one timer interrupt to the next, as fast as it can;
// the card's thread blocks in its waits until an interrupt makes them done.
class TickerHost final : public Host {
 public:
  void attach(Machine& machine) { machine_ = &machine; }
  Periods now() const override { return now_.load(); }
  void wait(const std::function<bool()>& done, WaitKind /*kind*/) override {
    std::unique_lock lock(machine_->interrupt_lock());
    interrupt_done_.wait(lock, done);
  }
  void delay(Periods duration) override {
    const Periods until = now() + duration;
    wait([&] { return now() >= until; }, WaitKind::Ticks);
  }
  bool show_mode(int /*bios_mode*/) override { return true; }
  void present(const VideoAdapter& /*adapter*/) override {}

  void run_ticks(const std::atomic<bool>& stop) {
    while (!stop.load()) {
      {
        InterruptsOff off(*machine_);
        now_.store(machine_->channel0().next_interrupt());
      }
      machine_->raise_timer_interrupt();
      // After the interrupt's lock is released: a waiter tests its condition under that lock, so it has
      // either seen this interrupt's work or is asleep and hears this.
      interrupt_done_.notify_all();
      std::this_thread::yield();
    }
  }

 private:
  Machine* machine_ = nullptr;
  std::atomic<Periods> now_{0};
  std::condition_variable_any interrupt_done_;
};

struct ToneLog final : MachineObserver {
  void on_event(const Event& e) override {
    if (e.kind != EventKind::Tone) return;
    std::lock_guard lock(m);
    lines.push_back(std::to_string(e.tone_kind) + " " + std::to_string(e.ticks) + " " + std::to_string(e.divisor));
  }
  std::mutex m;
  std::vector<std::string> lines;
};

TEST(MusicOnATickThread, EveryEntryIsPlayedWholeAndInOrder) {
  std::vector<std::string> tune(kCardTune.begin(), kCardTune.end());
  // And a text longer than the ring, so that the card's thread waits for room while the tick plays.
  tune.push_back("t255 l64 ml" + std::string(60, 'c') + "mn" + std::string(30, 'd'));

  Session<TickerHost> session(SessionSetup{.handles = StandardHandles{false, false, [](std::string_view) {}}});
  TickerHost& host = session.host;
  Platform& platform = session.platform;
  ToneLog log;
  platform.machine.add_observer(&log);
  MusicRuntime rt(platform);
  std::atomic<bool> stop{false};
  std::thread ticker([&] { host.run_ticks(stop); });
  const auto play_all = [&tune](MusicRuntime& r) {
    for (const std::string& s : tune) play_music(r, s);
    r.machine.host().wait([&r] { return !r.music.queue.output_on.load(); }, WaitKind::Ticks);
    end_program(r);
  };
  EXPECT_EQ(run_program(rt, play_all), 0);
  stop.store(true);
  ticker.join();

  std::vector<std::string> expected;
  const std::string divisor = "c4554 d4058 e3615 f3418 g3043";
  const std::pair<char, std::string> lengths[] = {
      {'1', "630 90"}, {'2', "315 45"}, {'3', "210 30"}, {'4', "157 22"}, {'8', "78 10"}};
  char length = '4';
  for (std::size_t n = 1; n < kCardTune.size(); ++n) {
    const std::string_view s = kCardTune[n];
    if (s.size() > 1) length = s[1];
    std::string ticks;
    for (const auto& [l, t] : lengths) {
      if (l == length) ticks = t;
    }
    const std::string sounding = ticks.substr(0, ticks.find(' ')), silence = ticks.substr(ticks.find(' ') + 1);
    expected.push_back("1 " + sounding + " " + divisor.substr(divisor.find(s.back()) + 1, 4));
    expected.push_back("0 " + silence + " 18");
  }
  for (int i = 0; i < 60; ++i) expected.push_back("1 7 4554");  // 5 units, legato
  for (int i = 0; i < 30; ++i) expected.push_back("1 6 4058");  // 4 sounding, no silence
  std::lock_guard lock(log.m);
  EXPECT_EQ(log.lines, expected);
  EXPECT_FALSE(rt.music.queue.output_on.load());
}

}  // namespace
}  // namespace korva::test
