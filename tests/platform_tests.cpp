// SPDX-License-Identifier: GPL-2.0-or-later
// The machine under the run time: the timer, the keyboard's bytes and the system's keyboard handling.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "app/card_session.h"
#include "app/options.h"
#include "platform/keyboard_bios.h"
#include "platform/scancodes.h"
#include "platform/timer.h"
#include "support/harness.h"

namespace korva::test {
namespace {

// Checks the machine layer from the timer upwards: tick moments in Periods, seconds turned into
// periods, key names turned into scan-code bytes, and those bytes turned back into characters.
// key_strokes_for supplies the bytes, parse_key_script gives them times, and KeyboardBios::receive
// takes the same kind of bytes, so a change to the layout shows on both sides. Times are whole
// numbers and are compared exactly, with no tolerance. Option and snapshot parsing follow, and one
// whole headless run closes the file by comparing a screen handed to a callback with the same
// screen written to disk.
TEST(TimerChannel0, StandardTicksComeEvery65536Periods) {
  TimerChannel0 t;
  for (Periods k = 1; k <= 3; ++k) {
    EXPECT_EQ(t.next_interrupt(), k * 65536);
    t.interrupt_taken();
  }
}

// A new count takes effect at the end of the half-wave then running, one whole new period before the tick.
TEST(TimerChannel0, ANewCountNeverTicksSoonerThanOneOfItsPeriods) {
  struct Case {
    Periods written_at;
    Periods first_fast_tick;
  };
  // At the standard count a half-wave lasts 32,768 periods. A write at 0 or 32767 waits for its
  // end at 32768, and one new period later the tick comes at 34816. A write at 32768 or 65535
  // waits for 65536 and ticks at 67584.
  const Case cases[] = {
      {0, 32768 + 2048},  // in the first half-wave
      {32767, 32768 + 2048},
      {32768, 65536 + 2048},  // in the second: its standard tick is taken by the change
      {65535, 65536 + 2048},
  };
  for (const Case& c : cases) {
    TimerChannel0 t;
    t.load_count(2048, c.written_at);
    EXPECT_EQ(t.next_interrupt(), c.first_fast_tick) << c.written_at;
    // The margin is smallest for a write in a half-wave's last period: from 32767 to the tick at
    // 34816 is 2,049 periods.
    EXPECT_GE(t.next_interrupt(), c.written_at + 2048);
    t.interrupt_taken();
    EXPECT_EQ(t.next_interrupt(), c.first_fast_tick + 2048);
  }
}

TEST(TimerChannel0, BackToTheStandardCount) {
  TimerChannel0 t;
  t.load_count(2048, 0);
  t.interrupt_taken();     // at 34816
  t.load_count(0, 34816);  // 0 means 65,536, written on the tick itself
  EXPECT_EQ(t.count(), 65536u);
  // The half-wave of 1,024 that began at 34816 still runs out at the old count, so the change
  // falls at 35840 and the first slow tick 65,536 periods after it.
  EXPECT_EQ(t.next_interrupt(), 34816 + 1024 + 65536);
  // A second write before the change keeps the moment of the change.
  t.load_count(2048, 34900);
  // 34900 lies before 35840, so the later count replaces the waiting one and the tick comes at
  // 37888.
  EXPECT_EQ(t.next_interrupt(), 34816 + 1024 + 2048);
}

TEST(Clock, SecondsToPeriods) {
  struct Case {
    double seconds;
    Periods periods;
  };
  // Negative and NaN inputs become 0 and too large ones stop at the last period. C++ leaves the
  // conversion of an out-of-range double to an integer undefined, so these cases have to be
  // settled before any cast.
  const Case cases[] = {
      {2.5, 2'982'955},
      {-1, 0},
      {std::nan(""), 0},
      // Beyond the clock's range (2^64 periods is about 15.5 million million seconds): its last period.
      {1.6e13, UINT64_MAX},
      {1e300, UINT64_MAX},
      {std::numeric_limits<double>::infinity(), UINT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(seconds_to_periods(c.seconds), c.periods) << c.seconds;
  EXPECT_EQ(parse_snapshot("1e300:late.png").request.at, UINT64_MAX) << "a moment never reached, not an error";
}

TEST(KeyStrokes, NamesAndCharactersBecomeSetOneBytes) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* key;
    Bytes press, release;
  };
  // The release undoes the press in reverse order, each code with its top bit set: 2A 1E goes back
  // as 9E AA, so Shift outlasts the letter. An E0 prefix stays in front of its own code both ways.
  // In "ctrl++" only the first plus joins; the second is the key.
  const Case cases[] = {
      {"a", {0x1E}, {0x9E}},
      {"A", {0x2A, 0x1E}, {0x9E, 0xAA}},
      {"space", {0x39}, {0xB9}},
      {",", {0x33}, {0xB3}},
      {"+", {0x2A, 0x0D}, {0x8D, 0xAA}},
      {"ctrl+break", {0x1D, 0xE0, 0x46}, {0xE0, 0xC6, 0x9D}},
      {"ctrl+numlock", {0x1D, 0x45}, {0xC5, 0x9D}},
      {"ctrl++", {0x1D, 0x2A, 0x0D}, {0x8D, 0xAA, 0x9D}},
      {"Enter", {0x1C}, {0x9C}},
      {"pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<KeyStroke> s = key_strokes_for(c.key);
    // There are two strokes even for "pause", whose release is empty. An unknown key gives none at
    // all, so the size must be asserted before s[0] and s[1] are read.
    ASSERT_EQ(s.size(), 2u) << c.key;
    EXPECT_EQ(s[0].bytes, c.press) << c.key;
    EXPECT_EQ(s[1].bytes, c.release) << c.key;
  }
  EXPECT_TRUE(key_strokes_for("nokey").empty());
  EXPECT_TRUE(key_strokes_for("ctrl+nokey").empty());
}

TEST(KeyScript, TimesAndKeys) {
  // A comma both separates entries and names a key, so "1.02:,," is the comma key followed by a
  // separator.
  const KeyScript s = parse_key_script("1:a,1.02:,,2:ctrl+break");
  ASSERT_EQ(s.error, "");
  // The bytes are merged by time, not kept key by key: the comma goes down at 1.02 s, before "a"
  // is let go. Bytes of one stroke share a moment and must keep their order, or E0 would part from
  // its 46.
  const std::vector<std::pair<Periods, std::uint8_t>> expected = {
      {seconds_to_periods(1), 0x1E},
      {seconds_to_periods(1.02), 0x33},
      {seconds_to_periods(1) + kKeyHoldPeriods, 0x9E},
      {seconds_to_periods(1.02) + kKeyHoldPeriods, 0xB3},
      {seconds_to_periods(2), 0x1D},
      {seconds_to_periods(2), 0xE0},
      {seconds_to_periods(2), 0x46},
      {seconds_to_periods(2) + kKeyHoldPeriods, 0xE0},
      {seconds_to_periods(2) + kKeyHoldPeriods, 0xC6},
      {seconds_to_periods(2) + kKeyHoldPeriods, 0x9D},
  };
  ASSERT_EQ(s.bytes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s.bytes[i].at, expected[i].first) << i;
    EXPECT_EQ(s.bytes[i].byte, expected[i].second) << i;
  }
  // Times may not run backwards, and an entry needs both a time and a known key. "1e9:a" is
  // refused too, unlike a snapshot's far-off moment, which is accepted.
  for (const char* bad : {"a", "x:a", "-1:a", "2:a,1:b", "1:nokey", "1:a,", "1:", "1e9:a"}) {
    EXPECT_NE(parse_key_script(bad).error, "") << bad;
  }
}

TEST(KeyboardBios, CharactersShiftAndLocks) {
  KeyboardBios kb;
  auto feed = [&](std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) kb.receive(b);
  };
  feed({0x1E, 0x9E});                          // a
  feed({0x2A, 0x1E, 0x9E, 0xAA});              // A with Shift
  feed({0x3A, 0xBA, 0x1E, 0x9E});              // Caps Lock, then A
  feed({0x1D, 0x2E, 0xAE, 0x9D});              // Ctrl+C
  feed({0xE0, 0x48, 0xE0, 0xC8});              // Up: no character
  feed({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});  // Pause changes nothing
  // A key word holds the scan code in its high byte and the character in its low byte: Ctrl+C is
  // 2E with 03. The gray Up key has E0 in place of a character. Caps Lock gives the same word as
  // Shift did.
  const std::vector<KeyWord> expected = {0x1E61, 0x1E41, 0x1E41, 0x2E03, 0x48E0};
  // An empty queue counts as 0, which matches no expected word, so a lost key fails here.
  for (KeyWord k : expected) EXPECT_EQ(kb.take().value_or(0), k);
  EXPECT_EQ(kb.queued(), 0u);
  EXPECT_EQ(kb.flags() & key_flag::kNumLock, 0) << "the Pause key's 45 is not Num Lock";
  EXPECT_FALSE(kb.ctrl());
  for (int i = 0; i < 20; ++i) feed({0x1E, 0x9E});
  EXPECT_EQ(kb.queued(), KeyboardBios::kQueueCapacity) << "a full queue drops keys";
}

// One layout serves both ways: the key a script presses for a character types that character.
TEST(KeyboardBios, EveryPrintableCharacterThatAScriptTypesArrivesAsItself) {
  for (char c = ' '; c <= '~'; ++c) {
    SCOPED_TRACE(std::string(1, c));
    const std::vector<KeyStroke> strokes = key_strokes_for(std::string(1, c));
    ASSERT_EQ(strokes.size(), 2u);
    // A new keyboard for each character keeps a stuck Shift or a leftover word from reaching the
    // next one.
    KeyboardBios kb;
    for (const KeyStroke& s : strokes) {
      for (std::uint8_t b : s.bytes) kb.receive(b);
    }
    ASSERT_EQ(kb.queued(), 1u);
    EXPECT_EQ(kb.take().value_or(0) & 0xFF, static_cast<unsigned char>(c));
    EXPECT_EQ(kb.flags(), 0) << "Shift, if pressed, let go";
  }
  EXPECT_EQ(key_strokes_for("*")[0].bytes, (std::vector<std::uint8_t>{0x2A, 0x09})) << "Shift+8, not the keypad";
  // Keys without a printable character are reached by name, such as "Enter", not by their control
  // code.
  for (const char* none : {"\t", "\r", "\x1b", "\x7f", "\xe9"}) EXPECT_TRUE(key_strokes_for(none).empty());
}

TEST(Options, ThePortsOwnCommandLine) {
  const OptionsParse good = parse_options({"--headless", "--keys", "1:a", "--snap=end:x.png", "--snap", "2.5:y.bin",
                                           "--trace", "t.tsv", "--wav", "w.wav", "--volume", "0", "--scale=3"});
  ASSERT_EQ(good.error, "");
  EXPECT_TRUE(good.options.headless);
  // "1:a" becomes two timed bytes, the press and the release.
  EXPECT_EQ(good.options.keys.size(), 2u);
  ASSERT_EQ(good.options.snapshots.size(), 2u);
  EXPECT_EQ(good.options.snapshots[1].at, seconds_to_periods(2.5));
  EXPECT_EQ(good.options.volume_percent, 0);
  EXPECT_EQ(good.options.scale, 3);
  // The pair "--keys 1:a" is well formed but is refused without --headless. The limits are probed
  // just outside: scale 0 and volume 101.
  const std::vector<std::vector<std::string>> bad = {
      {"--nope"},
      {"--keys"},
      {"--keys", "1:a"},
      {"--headless", "--keys", "z"},
      {"--snap", "end"},
      {"--snap", "x:a.png"},
      {"--snap", "end:a.jpg"},
      {"--scale", "0"},
      {"--volume", "101"},
      {"--volume", "x"},
      {"--headless=yes"},
      {"card.bsv"},
  };
  for (const auto& args : bad) EXPECT_NE(parse_options(args).error, "") << args[0];
}

TEST(Snapshots, AMomentAlone) {
  struct Case {
    const char* when;
    SnapshotRequest::When kind;
    Stage stage;
    Periods at;
    bool good;
  };
  using W = SnapshotRequest::When;
  const Case cases[] = {
      {"end", W::End, Stage::SetUp, 0, true},
      {"greeting", W::Stage, Stage::Greeting, 0, true},
      {"2.5", W::Time, Stage::SetUp, seconds_to_periods(2.5), true},
      {"0", W::Time, Stage::SetUp, 0, true},
      {"", W::Time, Stage::SetUp, 0, false},
      {"-1", W::Time, Stage::SetUp, 0, false},
      {"soon", W::Time, Stage::SetUp, 0, false},
      {"end:x.png", W::Time, Stage::SetUp, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    const SnapshotParse p = parse_snapshot_moment(c.when);
    EXPECT_EQ(p.error.empty(), c.good) << p.error;
    // In the refused rows the kind, stage and time only fill the struct and are not compared.
    if (!c.good) continue;
    EXPECT_EQ(p.request.when, c.kind);
    EXPECT_EQ(p.request.stage, c.stage);
    EXPECT_EQ(p.request.at, c.at);
    EXPECT_EQ(p.request.path, "");
  }
}

TEST(Snapshots, TheScreenHandedOverIsTheOneAFileWouldHold) {
  TempDir dir;
  dir.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
  dir.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  Options options;
  options.headless = true;
  SnapshotRequest handed = parse_snapshot_moment("greeting").request;
  VideoAdapter seen;
  int taken = 0;
  // The adapter is copied inside the callback because the comparison comes after the run has
  // ended.
  handed.take = [&](const VideoAdapter& v) {
    seen = v;
    ++taken;
  };
  // Both requests name the same moment, one with a callback and one with a path, so they must show
  // the same bytes.
  options.snapshots = {handed, parse_snapshot("greeting:" + dir.file("g.bin")).request};
  StandardHandles handles;
  handles.write_output = [](std::string_view) {};
  const SessionResult r = run_headless(options, handles, dir.path());
  ASSERT_EQ(r.exit_status, 0);
  ASSERT_EQ(r.errors, std::vector<std::string>{});
  EXPECT_EQ(taken, 1);
  std::ifstream file(dir.file("g.bin"), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
  // The size is asserted first because std::equal below takes its length from the file and would
  // pass on an empty one.
  ASSERT_EQ(bytes.size(), kVideoMemorySize);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), seen.memory.bytes.begin(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  EXPECT_EQ(seen.colors.value, 0) << "black, green, red and brown";
}

}  // namespace
}  // namespace korva::test
