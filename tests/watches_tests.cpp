// SPDX-License-Identifier: GPL-2.0-or-later
// The timed wait for a key, the keyboard and clock watches, and the requests they record.

#include <gtest/gtest.h>

#include "runtime/watches.h"
#include "support/harness.h"

namespace korva::test {
namespace {

// A harness whose keyboard watch is in place, as after the start-up.
struct Watching : ::testing::Test {
  // h is fully built before this body runs, so the watch goes into a live runtime. A test that
  // makes a Harness of its own has to install the watch there itself.
  Watching() { install_keyboard_watch(h.rt); }
  Periods now() const { return h.host.now(); }
  Harness h;
};

TEST(PauseTicks, EighteenPointTwoTicksASecondWithTheFifthPartRounded) {
  // Eighteen ticks a second plus a fifth of the seconds, rounded to nearest: 3 s is 54 + 0.6, so
  // 55, and 131071 s is 2359278 + 26214.2, so 2385492. Zero, negative and larger values give 0,
  // which pause takes as no time limit.
  const std::pair<std::int32_t, std::uint32_t> cases[] = {
      {1, 18}, {3, 55}, {5, 91}, {10, 182}, {131071, 2385492}, {0, 0}, {-1, 0}, {131072, 0}, {INT32_MAX, 0},
  };
  for (const auto& [seconds, ticks] : cases) EXPECT_EQ(pause_ticks(seconds), ticks) << seconds << " s";
}

TEST_F(Watching, AFiveSecondPauseEndsOnThe91stTickAfterItIsArmed) {
  h.host.delay(1000);  // arm it between two ticks
  const Periods armed = now();
  pause(h.rt, 5);
  // Ticks fall on whole multiples of kStandardCount from time 0, so the end is the 91st multiple
  // and not 1000 periods after it.
  EXPECT_EQ(now(), 91 * Periods{kStandardCount});
  const double seconds = periods_to_seconds(now() - armed);
  // The first tick comes early by however far into its period the wait was armed, so the pause
  // lasts between 90 and 91 whole ticks, about 4.943 to 4.998 s.
  EXPECT_GE(seconds, 4.943);
  EXPECT_LE(seconds, 4.998);
}

TEST_F(Watching, ALongPauseCountsItsTicks) {
  pause(h.rt, 3);
  EXPECT_EQ(now(), 55 * Periods{kStandardCount});
}

TEST_F(Watching, PausesWithoutATimeLimitEndOnlyOnAKey) {
  // Each of these gives a count of 0 ticks; 131072 is one past the longest pause that can be
  // timed.
  for (const std::int32_t seconds : {0, -1, 131072}) {
    Harness k;
    install_keyboard_watch(k.rt);
    k.keys("30:a");
    pause(k.rt, seconds);
    EXPECT_EQ(k.host.now(), seconds_to_periods(30)) << seconds;
  }
}

TEST_F(Watching, ReleasesAndKeysTypedBeforeTheWaitDoNotEndIt) {
  // "a" goes down and up before the wait; "b" goes down before it and comes up during it.
  h.keys("0.1:a,0.18:b,2:c");
  // At 0.2 s "a" is up again and "b" is still held, so the release of "b" arrives inside the wait.
  h.host.delay(seconds_to_periods(0.2));
  ASSERT_EQ(h.platform.machine.keyboard().queued(), 2u);
  pause(h.rt, 0);
  EXPECT_EQ(now(), seconds_to_periods(2));
  // The wait neither reads nor empties the type-ahead queue; the key that ended it is there too.
  h.host.delay(seconds_to_periods(0.1));
  KeyboardBios& kb = h.platform.machine.keyboard();
  // The low byte of a queued key is its character. An empty queue yields 0 and fails the
  // comparison.
  EXPECT_EQ(kb.take().value_or(0) & 0xFF, 'a');
  EXPECT_EQ(kb.take().value_or(0) & 0xFF, 'b');
  EXPECT_EQ(kb.take().value_or(0) & 0xFF, 'c');
}

TEST_F(Watching, ShiftAndTheLockKeysEndAWaitLikeAnyOther) {
  // These keys put no character in the type-ahead queue, so a wait that looked there would miss
  // them; the watch goes by the keyboard's own bytes.
  for (const char* key : {"shift", "capslock", "ctrl", "alt", "numlock"}) {
    Harness k;
    install_keyboard_watch(k.rt);
    k.keys(std::string("1:") + key);
    pause(k.rt, 0);
    EXPECT_EQ(k.host.now(), seconds_to_periods(1)) << key;
  }
}

TEST_F(Watching, AKeyThatEndsATimedWaitDisarmsItsCountDown) {
  // About 18 of the 91 ticks have passed when "a" ends the first wait. Left armed, the other 73
  // would end the second one near 5 s, long before "b".
  h.keys("1:a,20:b");
  pause(h.rt, 5);
  EXPECT_EQ(now(), seconds_to_periods(1));
  pause(h.rt, 0);  // the old count of 91 ticks must not end this one
  EXPECT_EQ(now(), seconds_to_periods(20));
}

TEST_F(Watching, CtrlBreakWaitsAsARequestUntilTheNextPoll) {
  h.keys("1:ctrl+break");
  pause(h.rt, 0);
  EXPECT_EQ(now(), seconds_to_periods(1)) << "the Ctrl press ends the wait";
  EXPECT_NE(h.rt.watches.requests.load() & key_request::kBreak, 0);
  // Recording the request prints nothing; the message and the end of the program belong to the
  // poll.
  EXPECT_EQ(h.output, "");
  h.host.delay(seconds_to_periods(1));
  try {
    poll_keyboard_requests(h.rt);
    FAIL() << "the poll must end the program";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.identifier(), msg::kBreak);
  }
  EXPECT_EQ(h.output, "*Break*");
  EXPECT_EQ(h.platform.machine.keyboard().queued(), 0u);
}

TEST_F(Watching, CtrlNumLockHoldsAPollUntilAnOrdinaryKey) {
  h.keys("0.5:ctrl+numlock,1:shift,1.5:capslock,2:ctrl,3:a,4:b");
  // 0.8 s lies after the chord and before Shift, so the poll finds the pause already requested and
  // meets the other keys while it holds.
  h.host.delay(seconds_to_periods(0.8));
  poll_keyboard_requests(h.rt);
  EXPECT_EQ(now(), seconds_to_periods(3)) << "Shift, Caps Lock and Ctrl do not release it";
  EXPECT_EQ(h.rt.watches.wait.flags.load() & wait_flag::kPaused, 0);
  // This runs to 4.5 s, past "b" at 4 s.
  h.host.delay(seconds_to_periods(1.5));
  // The key that released it was swallowed; the next one reaches the queue again.
  KeyboardBios& kb = h.platform.machine.keyboard();
  ASSERT_EQ(kb.queued(), 1u);
  EXPECT_EQ(kb.take().value_or(0) & 0xFF, 'b');
  poll_keyboard_requests(h.rt);  // nothing recorded: returns at once
  EXPECT_EQ(now(), seconds_to_periods(3) + seconds_to_periods(1.5));
}

TEST_F(Watching, ThePollWithNothingRecordedReturnsAtOnce) {
  // The key is there to expose a poll that waits: the clock would then read 5 s instead of 0.
  h.keys("5:a");
  poll_keyboard_requests(h.rt);
  EXPECT_EQ(now(), 0u);
}

TEST_F(Watching, CtrlPrintScreenFlipsThePrinterEcho) {
  h.keys("1:ctrl+printscreen");
  h.host.delay(seconds_to_periods(1.2));
  poll_keyboard_requests(h.rt);
  EXPECT_TRUE(h.rt.watches.printer_echo);
}

// The keyboard watch's decision for one byte, as a table.
TEST(KeyWatch, DecidesEachByte) {
  constexpr std::uint8_t C = key_flag::kCtrl, A = key_flag::kAlt;
  using namespace key_request;
  // The first four values after the label go into key_watch_decide, the last three are the
  // decision expected of it.
  struct Case {
    const char* what;
    std::uint8_t byte, flags;
    bool waiting, pause_shown;
    bool end_wait;
    std::uint8_t requests;
    bool swallow;
  };
  // A release is the press byte with 0x80 added: 0x1E and 0x9E. kPause works as a toggle, asking
  // for a pause when none is shown and ending the one that is. During a pause only Ctrl and Shift
  // pass through. A repeated Ctrl+Num Lock, or its release, is swallowed without kPause, or
  // letting go of the chord would end the pause it had just begun.
  const Case cases[] = {
      {"a press ends a wait", 0x1E, 0, true, false, true, 0, false},
      {"a release does not", 0x9E, 0, true, false, false, 0, false},
      {"a prefix does nothing more", 0xE0, 0, true, false, false, 0, false},
      {"Ctrl+Break", 0x46, C, false, false, false, kBreak | kRequestSeen, true},
      {"Ctrl+Break ends a wait too", 0x46, C, true, false, true, kBreak | kRequestSeen, true},
      {"Ctrl+Break released", 0xC6, C, false, false, false, 0, false},
      {"Ctrl+Alt+Break", 0x46, C | A, false, false, false, kRequestSeen, true},
      {"Ctrl+Num Lock", 0x45, C, false, false, false, kPause | kRequestSeen, true},
      {"Ctrl+Alt+Num Lock", 0x45, C | A, false, false, false, kRequestSeen, true},
      {"Ctrl+Print Screen", 0x37, C, false, false, false, kEcho | kRequestSeen, false},
      {"Ctrl+Alt+Print Screen", 0x37, C | A, false, false, false, kEcho | kRequestSeen, false},
      {"Scroll Lock without Ctrl", 0x46, 0, false, false, false, 0, false},
      {"paused: Ctrl+Break ends the pause", 0x46, C, false, true, false, kPause | kRequestSeen, true},
      {"paused: Ctrl+Num Lock again", 0x45, C, false, true, false, kRequestSeen, true},
      {"paused: Ctrl+Num Lock released", 0xC5, C, false, true, false, kRequestSeen, true},
      {"paused: Ctrl+Print Screen", 0x37, C, false, true, false, kEcho | kPause | kRequestSeen, true},
      {"paused: Ctrl goes on", 0x1D, 0, false, true, false, 0, false},
      {"paused: Ctrl released goes on", 0x9D, C, false, true, false, 0, false},
      {"paused: Shift goes on", 0x36, 0, false, true, false, 0, false},
      {"paused: Caps Lock kept back", 0x3A, 0, false, true, false, kRequestSeen, true},
      {"paused: Insert kept back", 0x52, 0, false, true, false, kRequestSeen, true},
      {"paused: Alt kept back", 0x38, 0, false, true, false, kRequestSeen, true},
      {"paused: a key ends the pause", 0x1E, 0, false, true, false, kPause | kRequestSeen, true},
      {"paused: so does its release", 0x9E, 0, false, true, false, kPause | kRequestSeen, true},
      {"paused: a prefix too", 0xE0, 0, false, true, false, kPause | kRequestSeen, true},
  };
  for (const Case& c : cases) {
    const KeyWatchDecision d = key_watch_decide(c.byte, c.flags, c.waiting, c.pause_shown, false);
    EXPECT_EQ(d.end_wait, c.end_wait) << c.what;
    EXPECT_EQ(d.requests, c.requests) << c.what;
    EXPECT_EQ(d.swallow, c.swallow) << c.what;
  }
  // The table's Ctrl+Alt+Break row expects the byte to be swallowed; with a network installed the
  // same byte is passed on.
  EXPECT_FALSE(key_watch_decide(0x46, C | A, false, false, /*network_installed=*/true).swallow);
  // The prefix marks the byte after it as extended, so the caller has to carry this result over to
  // the next byte.
  EXPECT_TRUE(key_watch_decide(0xE0, 0, false, false, false).extended_next);
  EXPECT_FALSE(key_watch_decide(0x48, 0, false, false, false).extended_next);
}

}  // namespace
}  // namespace korva::test
