// SPDX-License-Identifier: GPL-2.0-or-later
// The live host in real time, in the test's own process: the clock, the timer's interrupts, the waits
// that sleep, and the ways out.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "card/card.h"
#include "hosts/live/tick_thread.h"
#include "runtime/watches.h"
#include "session/signal_watch.h"
#include "support/live_rig.h"

namespace korva::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

bool waiting(Runtime& rt) { return (rt.watches.wait.flags.load() & wait_flag::kWaiting) != 0; }

TEST(LiveHost, FiveSecondPauseLastsNinetyToNinetyOneTicks) {
  // Armed just after a tick, and half-way between two.
  for (const double phase : {0.0, 0.5}) {
    LiveRig rig;
    static double wall = 0;
    static Periods delay = 0;
    delay = static_cast<Periods>(phase * kStandardCount);
    rig.start([](Runtime& rt) {
      rt.machine.host().delay(delay);
      const auto t = Clock::now();
      pause(rt, 5);
      wall = seconds_since(t);
      end_program(rt);
    });
    ASSERT_EQ(rig.join(), 0);
    std::printf("five-second pause armed %.1f of a tick in: %.4f s of wall time\n", phase, wall);
    // Ticks are never early: the count-down of 91 ticks, armed anywhere in a tick, lasts at least 90.
    EXPECT_GE(wall, 90 * 65'536.0 / kTimerHz) << phase;
    EXPECT_LE(wall, 91 * 65'536.0 / kTimerHz + 0.2) << phase;  // the rest is a loaded machine's wake-up
    const Periods paused = rig.log.time_of("resume") - rig.log.time_of("pause\t5");
    EXPECT_GE(paused, Periods{90} * 65'536) << phase;
    EXPECT_LE(paused, Periods{91} * 65'536 + seconds_to_periods(0.2)) << phase;
  }
}

// A pause sleeps through its standard ticks: they come at once, each at its own time, when the pause's last
// tick is due or a key ends it first, and none is lost.
TEST(LiveHost, APauseSleepsThroughItsTicksAndHasThemAllWhenItEnds) {
  LiveRig rig({.follow_the_clock = false});
  static std::atomic<std::uint32_t> ticks_before{0};
  static std::atomic<double> wall{0};
  static std::atomic<bool> first_ended{false};
  rig.start([](Runtime& rt) {
    ticks_before.store(rt.machine.bios_ticks());
    const auto t = Clock::now();
    pause(rt, 1);  // 18 ticks, ending by themselves
    wall.store(seconds_since(t));
    first_ended.store(true);
    pause(rt, 60);  // cut short by a key
    end_program(rt);
  });
  auto bios_ticks = [&] {
    InterruptsOff off(rig.platform.machine);
    return rig.platform.machine.bios_ticks();
  };
  // The log is the card thread's until it has ended: the first pause's end is told through an atomic.
  while (!first_ended.load()) std::this_thread::sleep_for(10ms);
  EXPECT_GE(wall.load(), 17 * 65'536.0 / kTimerHz);
  EXPECT_LE(wall.load(), 18 * 65'536.0 / kTimerHz + 0.2);
  const std::uint32_t after_first = bios_ticks();
  EXPECT_GE(after_first - ticks_before.load(), 18u);
  EXPECT_LE(after_first - ticks_before.load(), 19u);

  std::this_thread::sleep_for(500ms);  // some nine ticks into the second pause
  EXPECT_LE(bios_ticks() - after_first, 1u) << "the ticks came while the card slept";
  const auto pressed = Clock::now();
  rig.host.keyboard_bytes({0x39, 0xB9});
  const Periods key_at = rig.platform.machine.now();
  ASSERT_EQ(rig.join(), 0);
  const double passed = periods_to_seconds(key_at) - periods_to_seconds(rig.log.time_of("pause\t60"));
  const auto expected = static_cast<std::uint32_t>(passed * kTimerHz / 65'536.0);
  EXPECT_NEAR(static_cast<double>(bios_ticks() - after_first), expected, 1.0) << "every tick of the pause, at once";
  EXPECT_LT(seconds_since(pressed), 1.0);
}

TEST(LiveHost, KeyPressEndsAWaitPromptly) {
  LiveRig rig;
  static std::vector<Clock::time_point> resumed;  // the card's own
  rig.start([](Runtime& rt) {
    for (int i = 0; i < 6; ++i) {
      pause(rt, i % 2 == 0 ? 5 : 0);  // a timed pause, cut short, and one without a limit
      resumed.push_back(Clock::now());
    }
    end_program(rt);
  });
  std::vector<Clock::time_point> pressed;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(rig.wait_until([&] { return waiting(rig.rt) && rig.log.events("resume").size() == pressed.size(); }));
    pressed.push_back(Clock::now());
    rig.host.keyboard_bytes({0x39});
    rig.host.keyboard_bytes({0xB9});
  }
  ASSERT_EQ(rig.join(), 0);
  std::vector<double> latencies;
  for (int i = 0; i < 6; ++i) latencies.push_back(std::chrono::duration<double>(resumed[i] - pressed[i]).count());
  std::sort(latencies.begin(), latencies.end());
  std::printf("key press to the end of the wait: median %.3f ms, largest %.3f ms\n", latencies[3] * 1e3,
              latencies.back() * 1e3);
  EXPECT_LT(latencies[3], 0.020);
  // A key cuts the timed pauses short, and their count-down goes with them.
  EXPECT_EQ(rig.rt.watches.wait.flags.load() & wait_flag::kTimed, 0);
}

TEST(LiveHost, FastTicksComeOnTimeOnceTheTimerIsReprogrammed) {
  LiveRig rig;
  static std::vector<double> lateness;  // seconds between an interrupt's moment and its handler
  static LiveHost* host = nullptr;
  host = &rig.host;
  rig.start([](Runtime& rt) {
    Machine& m = rt.machine;
    {
      InterruptsOff off(m);
      const Machine::Handler system = m.get_vector(vector::kTimer);
      m.set_vector(vector::kTimer, [&m, system] {
        const Periods due = m.now();  // inside an interrupt: its own moment
        lateness.push_back(periods_to_seconds(host->clock().now() - due));
        system();
      });
      m.out(0x43, 0x36);
      m.out(0x40, kFastCount & 0xFF);
      m.out(0x40, kFastCount >> 8);
    }
    m.host().wait([] { return lateness.size() >= 300; }, WaitKind::Ticks);
    end_program(rt);
  });
  ASSERT_EQ(rig.join(), 0);
  std::vector<double> sorted(lateness.begin(), lateness.end());
  std::sort(sorted.begin(), sorted.end());
  std::printf("fast ticks: lateness median %.3f ms, 99th %.3f ms\n", sorted[sorted.size() / 2] * 1e3,
              sorted[sorted.size() * 99 / 100] * 1e3);
  // A thread that went on sleeping until the old, slow tick would be up to 55 ms late with the first.
  EXPECT_LT(lateness.front(), 0.015);
  // Fast ticks come two at a time, the first one tick late; the rest is a loaded machine's wake-up.
  EXPECT_LT(sorted[sorted.size() / 2], periods_to_seconds(kFastCount) + 0.002);
}

// A sound device as the host sees it: a thread that calls back every 5 ms while it plays, delivering the
// interrupts due, and that a pause holds still. It can be made to stop calling, as a stalled device would.
class CallingDevice final : public PausableDevice {
 public:
  explicit CallingDevice(LiveHost& host) : host_(host), thread_([this] { run(); }) {}
  ~CallingDevice() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // A callback in progress ends first, as with SDL's lock; that may take a while (`pause_takes`).
  void pause() override {
    pausing_ = true;
    std::this_thread::sleep_for(pause_takes_.load());
    std::lock_guard lock(mutex_);
    paused_ = true;
    paused_on_ = std::this_thread::get_id();
  }
  void pause_takes(std::chrono::milliseconds how_long) { pause_takes_ = how_long; }
  // Whether a pause has begun since the last call.
  bool pausing() { return pausing_.exchange(false); }
  void resume() override {
    {
      std::lock_guard lock(mutex_);
      paused_ = false;
    }
    changed_.notify_all();
  }
  void stall(bool stalled) {
    std::lock_guard lock(mutex_);
    stalled_ = stalled;
  }
  bool paused() {
    std::lock_guard lock(mutex_);
    return paused_;
  }
  std::thread::id paused_on() {
    std::lock_guard lock(mutex_);
    return paused_on_;
  }
  std::thread::id calling_thread() const { return thread_.get_id(); }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      changed_.wait_for(lock, 5ms, [this] { return stopping_; });
      if (!stopping_ && !paused_ && !stalled_) host_.sound_clock().deliver_before(host_.clock().now() + 1);
    }
  }

  LiveHost& host_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool paused_ = false;
  bool stalled_ = false;
  std::atomic<std::chrono::milliseconds> pause_takes_{0ms};
  std::atomic<bool> pausing_{false};
  std::thread::id paused_on_;
  std::thread thread_;
};

TEST(LiveHost, WhileADevicePlaysItsCallbackKeepsTimeAndOtherwiseTheTickThreadDoes) {
  LiveRig rig;
  static std::map<std::thread::id, int> ran_on;  // the thread that ran each fast tick, under the interrupt lock
  static std::atomic<bool> done{false};
  ran_on.clear();
  done = false;
  rig.start([](Runtime& rt) {
    Machine& m = rt.machine;
    {
      InterruptsOff off(m);
      const Machine::Handler system = m.get_vector(vector::kTimer);
      m.set_vector(vector::kTimer, [system] {
        ++ran_on[std::this_thread::get_id()];
        system();
      });
      m.out(0x43, 0x36);
      m.out(0x40, kFastCount & 0xFF);
      m.out(0x40, kFastCount >> 8);
    }
    m.host().wait([] { return done.load(); }, WaitKind::Ticks);
    end_program(rt);
  });
  // Who ran the ticks of the next 300 ms, after a moment to settle.
  auto ticks_by = [&] {
    std::this_thread::sleep_for(100ms);
    {
      InterruptsOff off(rig.platform.machine);
      ran_on.clear();
    }
    std::this_thread::sleep_for(300ms);
    InterruptsOff off(rig.platform.machine);
    return ran_on;
  };
  auto only = [](const std::map<std::thread::id, int>& by, std::thread::id thread) {
    return by.size() == 1 && by.begin()->first == thread && by.begin()->second >= 100;  // 175 in 300 ms
  };
  const std::map<std::thread::id, int> alone = ticks_by();
  ASSERT_EQ(alone.size(), 1u);
  const std::thread::id tick_thread = alone.begin()->first;

  CallingDevice device(rig.host);
  rig.host.set_sound_device(&device);
  EXPECT_TRUE(only(ticks_by(), device.calling_thread())) << "the playing device's callback delivers every tick";
  device.stall(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000 * TickThread::kCallbackStall / kTimerHz + 300));
  EXPECT_TRUE(only(ticks_by(), tick_thread)) << "a device that stops calling leaves the ticks to the tick thread";
  device.stall(false);
  EXPECT_TRUE(only(ticks_by(), device.calling_thread())) << "and takes them back when it calls again";

  rig.host.sound_clock().want_pause(true);
  EXPECT_TRUE(only(ticks_by(), tick_thread)) << "paused";
  EXPECT_TRUE(device.paused());
  EXPECT_EQ(device.paused_on(), tick_thread);
  rig.host.sound_clock().want_pause(false);
  EXPECT_TRUE(only(ticks_by(), device.calling_thread())) << "resumed";
  EXPECT_FALSE(device.paused());

  rig.host.sound_clock().want_pause(true);
  while (!device.paused()) std::this_thread::sleep_for(1ms);
  rig.host.set_sound_device(nullptr);
  EXPECT_FALSE(device.paused()) << "a device is let go before it goes away";
  // Even when it goes while a pause is still under way.
  rig.host.set_sound_device(&device);
  device.pause_takes(50ms);
  (void)device.pausing();
  rig.host.sound_clock().want_pause(true);
  while (!device.pausing()) std::this_thread::sleep_for(1ms);
  rig.host.set_sound_device(nullptr);
  std::this_thread::sleep_for(100ms);  // well past the pause's end
  EXPECT_FALSE(device.paused()) << "a device whose pause was under way is let go too";
  device.stall(true);  // as it is closed
  EXPECT_TRUE(only(ticks_by(), tick_thread));
  done = true;
  ASSERT_EQ(rig.join(), 0);
}

TEST(LiveHost, ClosingEndsTheCardThroughTheClosingStepsWithoutAReport) {
  LiveRig rig({.input_is_console = true, .output_is_console = true});
  rig.start(run_card);
  ASSERT_TRUE(rig.wait_until([&] { return waiting(rig.rt); }));  // the final wait, picture shown
  const auto t = Clock::now();
  rig.host.close();
  ASSERT_EQ(rig.join(), 0);
  EXPECT_LT(seconds_since(t), 1.0);
  EXPECT_EQ(rig.output(), "");  // no report and no prompt
  EXPECT_EQ(rig.log.events("error"), std::vector<std::string>{});
  EXPECT_EQ(rig.log.events("exit"), std::vector<std::string>{"exit\t0"});
  EXPECT_EQ(rig.screen.modes(), (std::vector<int>{bios_mode::kGraphics4, bios_mode::kText80}));
}

TEST(LiveHost, ClosingBeforeTheFirstWaitEndsTheCardThere) {
  LiveRig rig;
  rig.host.close();
  rig.start(run_card);
  ASSERT_EQ(rig.join(), 0);
  // The set-up and the light string ran (there is no wait in them); the greeting's pause ended the card.
  EXPECT_EQ(rig.log.events("stage").back(), "stage\tgreeting");
  EXPECT_EQ(rig.log.events("resume"), std::vector<std::string>{});
  EXPECT_EQ(rig.screen.modes().back(), bios_mode::kText80);
}

TEST(LiveHost, ClosingDuringTheClosingPromptEndsAtOnce) {
  LiveRig rig({.input_is_console = true, .output_is_console = true, .with_pictures = false});
  rig.start(run_card);
  ASSERT_TRUE(rig.wait_until([&] { return rig.output().find("Hit any key") != std::string::npos; }));
  const auto t = Clock::now();
  rig.host.close();
  ASSERT_EQ(rig.join(), 0);
  EXPECT_LT(seconds_since(t), 1.0);
  EXPECT_EQ(rig.output().rfind("\r\nFile not found in module KORVA    at address 1000:0033\r\n", 0), 0u);
}

TEST(LiveHost, AKeyAnswersTheClosingPrompt) {
  LiveRig rig({.input_is_console = true, .output_is_console = true, .with_pictures = false});
  rig.start(run_card);
  // Keys before the prompt has emptied the type-ahead queue are discarded: press until one answers.
  std::optional<int> status;
  for (int i = 0; i < 300 && !status; ++i) {
    rig.press("x");
    status = rig.join(100ms);
  }
  ASSERT_EQ(status, 0);
  const std::string out = rig.output();
  EXPECT_EQ(out.substr(out.size() - std::string("Hit any key to return to system\r\n").size()),
            "Hit any key to return to system\r\n");
  EXPECT_EQ(rig.screen.modes(), (std::vector<int>{bios_mode::kGraphics4, bios_mode::kText80}));
}

TEST(LiveHost, WithoutAWindowTheGraphicsModeIsAnIllegalFunctionCall) {
  LiveRig rig;  // output redirected: the report, and no prompt
  rig.screen.can_show_graphics = false;
  rig.start(run_card);
  ASSERT_EQ(rig.join(), 0);
  EXPECT_EQ(rig.output(), "\r\nIllegal function call in module KORVA    at address 1000:0012\r\n");
  EXPECT_EQ(rig.screen.modes(), std::vector<int>{});
}

TEST(LiveHost, TheReportIsDrawnOnTheScreenAsWell) {
  LiveRig rig({.with_pictures = false});  // output redirected: drawn all the same, the screen being shown
  rig.start(run_card);
  ASSERT_EQ(rig.join(), 0);
  const std::string report = "\r\nFile not found in module KORVA    at address 1000:0033\r\n";
  EXPECT_EQ(rig.output(), report);

  // The console's text in the graphics mode, as the teletype draws it in colour 3 on a cleared screen.
  HeadlessHost host;
  Platform expected(host, StandardHandles{false, false, [](std::string_view) {}});
  ASSERT_TRUE(expected.video_bios.set_mode(bios_mode::kGraphics4));
  for (char c : report) expected.video_bios.teletype(static_cast<unsigned char>(c), 3);
  const VideoMemory* at_end = rig.log.screen_at("end");
  ASSERT_NE(at_end, nullptr);
  EXPECT_EQ(at_end->bytes, expected.machine.video().memory.bytes);
  EXPECT_TRUE(std::any_of(at_end->bytes.begin(), at_end->bytes.end(), [](std::uint8_t b) { return b != 0; }));
}

TEST(LiveHost, KeysAfterTheEndAreNotSent) {
  LiveRig rig;
  rig.start(run_card);
  ASSERT_TRUE(rig.wait_until([&] { return waiting(rig.rt); }));
  rig.press("space");  // ends the greeting's pause; the next wait for a key is the final one, after the tune
  ASSERT_TRUE(rig.wait_until([&] { return !waiting(rig.rt); }));
  ASSERT_TRUE(rig.wait_until([&] { return waiting(rig.rt); }, std::chrono::seconds(60)));
  rig.press("space");
  ASSERT_EQ(rig.join(), 0);
  rig.press("a");
  EXPECT_EQ(rig.log.lines.back().substr(rig.log.lines.back().find('\t')), "\texit\t0");
}

TEST(SignalWatch, TakesTheSignalsOnItsOwnThread) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> got;
  std::thread::id on;
  {
    SignalWatch watch([&](int signal) {
      std::lock_guard lock(m);
      got.push_back(signal);
      on = std::this_thread::get_id();
      cv.notify_all();
    });
    for (int s : {SIGHUP, SIGTERM, SIGINT}) {
      ::kill(::getpid(), s);
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return !got.empty() && got.back() == s; }));
    }
  }
  EXPECT_EQ(got, (std::vector<int>{SIGHUP, SIGTERM, SIGINT}));
  EXPECT_NE(on, std::this_thread::get_id());
}

}  // namespace
}  // namespace korva::test
