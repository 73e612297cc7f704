// SPDX-License-Identifier: GPL-2.0-or-later
// The tone output: the ring, music_tick on the fast tick, the switch on and off, and the sound's
// start-up and closing steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "music/music_runtime.h"
#include "music/play_music.h"
#include "music/tone_output.h"
#include "runtime/errors.h"
#include "runtime/program.h"
#include "runtime/watches.h"
#include "screen/screen_mode.h"
#include "session/session.h"
#include "support/card_tune.h"
#include "support/harness.h"
#include "support/program_run.h"

namespace korva::test {
namespace {

// Collects the loudspeaker's events.
struct SpeakerLog final : MachineObserver {
  explicit SpeakerLog(Machine& m) { m.add_observer(this); }
  void on_speaker(const SpeakerEvent& e) override { events.push_back(e); }
  std::vector<SpeakerEvent> events;
};

void wait_until_off(MusicRuntime& rt) {
  rt.machine.host().wait([&rt] { return !rt.music.queue.output_on.load(); }, WaitKind::Ticks);
}

Periods time_of_line(const std::string& line) { return std::stoull(line.substr(0, line.find('\t'))); }

// The "tone" lines with their times.
std::vector<std::pair<Periods, std::string>> tones(const TraceLog& log) {
  std::vector<std::pair<Periods, std::string>> out;
  for (const std::string& l : log.lines) {
    const std::size_t tab = l.find('\t');
    if (l.compare(tab + 1, 5, "tone\t") == 0) out.emplace_back(time_of_line(l), l.substr(tab + 1));
  }
  return out;
}

TEST(ToneQueue, EnqueueTurnsUnitsIntoTicksAndFrequenciesIntoDivisors) {
  struct Case {
    std::uint8_t kind;
    std::uint16_t units, frequency;
    EnqueueResult result;
    std::uint16_t ticks, divisor;
  };
  const Case cases[] = {
      {1, 105, 330, EnqueueResult::Accepted, 157, 3615},
      {0, 15, 330, EnqueueResult::Accepted, 22, 18},  // a silence's frequency is not used
      {1, 120, 0, EnqueueResult::Accepted, 180, 18},  // a rest
      {1, 0, 262, EnqueueResult::Accepted, 0, 4554},
      {1, 1, 262, EnqueueResult::Accepted, 1, 4554},
      {1, 43690, 262, EnqueueResult::Accepted, 65535, 4554},
      {1, 43691, 262, EnqueueResult::Accepted, 65535, 4554},  // 65,536 ticks are held at 65,535
      {1, 65535, 262, EnqueueResult::Accepted, 65535, 4554},
      {1, 10, 37, EnqueueResult::Accepted, 15, 32248},
      {1, 10, 32767, EnqueueResult::Accepted, 15, 36},
      {1, 10, 36, EnqueueResult::Refused, 0, 0},
      {1, 10, 1, EnqueueResult::Refused, 0, 0},
      {1, 10, 32768, EnqueueResult::Refused, 0, 0},  // compared as a signed value
      {1, 10, 65535, EnqueueResult::Refused, 0, 0},
  };
  Harness h;
  run_body(h, [&](MusicRuntime& rt) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "kind " << int{c.kind} << ", " << c.units << " units, " << c.frequency
                                      << " Hz");
      EXPECT_EQ(enqueue_tone(rt, c.kind, c.units, c.frequency), c.result);
      const std::vector<ToneEntry> entries = queued_entries(rt);
      if (c.result == EnqueueResult::Accepted) {
        EXPECT_EQ(entries, (std::vector<ToneEntry>{{c.kind, c.ticks, c.divisor}}));
        EXPECT_EQ(rt.music.queue.waiting_notes.load(), c.kind);
      } else {
        EXPECT_TRUE(entries.empty());
        EXPECT_EQ(rt.music.queue.waiting_notes.load(), 0);
      }
      stop_tone_output(rt);
    }
  });
}

TEST(ToneQueue, The39thEntryIsFullUntilTheTickTakesOneOut) {
  Harness h;
  run_body(h, [](MusicRuntime& rt) {
    for (int i = 0; i < 38; ++i) ASSERT_EQ(enqueue_tone(rt, 1, 10, 262), EnqueueResult::Accepted) << i;
    const std::vector<ToneEntry> before = queued_entries(rt);
    EXPECT_EQ(enqueue_tone(rt, 0, 10, 0), EnqueueResult::Full);
    EXPECT_EQ(enqueue_tone(rt, 1, 10, 5), EnqueueResult::Full);  // room is tested before the frequency
    EXPECT_EQ(queued_entries(rt), before);
    EXPECT_EQ(rt.music.queue.waiting_notes.load(), 38);

    start_tone_output(rt);
    EXPECT_EQ(enqueue_tone(rt, 0, 10, 0), EnqueueResult::Full);  // the start itself takes nothing
    rt.machine.host().wait([&rt] { return rt.music.queue.entry_ticks_left.load() != 0; }, WaitKind::Ticks);
    EXPECT_EQ(enqueue_tone(rt, 0, 7, 0), EnqueueResult::Accepted);
    EXPECT_EQ(queued_entries(rt).back(), (ToneEntry{0, 10, 18}));
    EXPECT_EQ(rt.music.queue.waiting_notes.load(), 37);
  });
}

TEST(ToneOutput, EachEntrySoundsForExactlyItsTicksAndTheOutputSwitchesItselfOff) {
  Harness h;
  SpeakerLog speaker(h.platform.machine);
  Periods started = 0;
  run_body(h, [&](MusicRuntime& rt) {
    rt.machine.host().delay(12345);  // anywhere in a standard tick period
    enqueue_tone(rt, 1, 105, 330);
    enqueue_tone(rt, 0, 15, 0);
    enqueue_tone(rt, 1, 10, 0);  // a rest
    enqueue_tone(rt, 1, 1, 262);
    started = rt.machine.now();
    start_tone_output(rt);
    EXPECT_EQ(rt.music.queue.entry_ticks_left.load(), 0);  // no tick yet
    wait_until_off(rt);
    EXPECT_FALSE(rt.machine.fast_ticks_running());
  });
  const auto t = tones(h.log);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].second, "tone\t1\t157\t3615");
  EXPECT_EQ(t[1].second, "tone\t0\t22\t18");
  EXPECT_EQ(t[2].second, "tone\t1\t15\t18");
  EXPECT_EQ(t[3].second, "tone\t1\t1\t4554");
  EXPECT_GE(t[0].first, started + kFastCount);
  EXPECT_EQ(t[1].first - t[0].first, 157 * kFastCount);
  EXPECT_EQ(t[2].first - t[1].first, 22 * kFastCount);
  EXPECT_EQ(t[3].first - t[2].first, 15 * kFastCount);
  const Periods off = h.log.time_of("output\toff");
  EXPECT_EQ(off - t[3].first, 1 * kFastCount);

  // The loudspeaker: on at the start, each divisor on its tick, off only when the output switches off.
  std::vector<std::string> seen;
  for (const SpeakerEvent& e : speaker.events) {
    const char* kind = e.kind == SpeakerEvent::Kind::On ? "on" : e.kind == SpeakerEvent::Kind::Off ? "off" : "divisor";
    seen.push_back(std::string(kind) + " " + std::to_string(e.divisor) + " @" + std::to_string(e.at));
  }
  const auto at = [](Periods p) { return " @" + std::to_string(p); };
  EXPECT_EQ(seen, (std::vector<std::string>{"on 0" + at(started), "divisor 3615" + at(t[0].first),
                                            "divisor 18" + at(t[1].first), "divisor 18" + at(t[2].first),
                                            "divisor 4554" + at(t[3].first), "off 0" + at(off)}));
}

TEST(ToneOutput, EveryThirtySecondFastTickIsTheStandardTickAndThePhaseCarriesOver) {
  Harness h;
  std::vector<Periods> standard_ticks;
  std::vector<Periods> first_fast_tick;
  run_body(h, [&](MusicRuntime& rt) {
    const Machine::Handler previous = rt.machine.get_vector(vector::kUserTick);
    rt.machine.set_vector(vector::kUserTick, [&, previous] {
      standard_ticks.push_back(rt.machine.now());
      previous();
    });
    for (int run = 0; run < 2; ++run) {
      enqueue_tone(rt, 1, 30, 262);  // 45 ticks, then the tick that finds the ring empty
      start_tone_output(rt);
      rt.machine.host().wait([&rt] { return rt.music.queue.entry_ticks_left.load() != 0; }, WaitKind::Ticks);
      first_fast_tick.push_back(rt.machine.now());
      wait_until_off(rt);
    }
  });
  // The first fast tick the program makes is a standard tick; so are the 33rd and, carried over
  // into the second run after 46 fast ticks in the first, its 19th (65th overall).
  auto has = [&](Periods p) {
    return std::find(standard_ticks.begin(), standard_ticks.end(), p) != standard_ticks.end();
  };
  EXPECT_TRUE(has(first_fast_tick[0]));
  EXPECT_TRUE(has(first_fast_tick[0] + 32 * kFastCount));
  EXPECT_FALSE(has(first_fast_tick[1]));
  EXPECT_TRUE(has(first_fast_tick[1] + 18 * kFastCount));
  EXPECT_EQ(h.rt.music.queue.chain_phase, static_cast<std::uint8_t>(8 - 8 * 92));
}

TEST(ToneOutput, AFiveSecondPauseCountsTheSameStandardTicksWithMusicAsWithout) {
  struct Case {
    const char* music;
    Periods longest;  // switching the output off shifts the standard tick's phase once
  };
  const Case cases[] = {{"", 91 * kStandardCount},
                        {"mb l1 ccc", 91 * kStandardCount},  // sounds on past the pause
                        {"mb t255 l64 c", 92 * kStandardCount}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.music);
    Harness h;
    std::uint32_t standard_ticks = 0;
    run_body(h, [&](MusicRuntime& rt) {
      rt.machine.host().delay(20000);
      play_music(rt, c.music);
      const std::uint32_t before = rt.machine.bios_ticks();
      pause(rt, 5);
      standard_ticks = rt.machine.bios_ticks() - before;
    });
    EXPECT_EQ(standard_ticks, 91u);
    const Periods lasted = h.log.time_of("resume") - h.log.time_of("pause\t5");
    EXPECT_GE(lasted, 90 * kStandardCount);
    EXPECT_LE(lasted, c.longest);
  }
}

TEST(ToneOutput, AKeyInTheFinalWaitCutsTheSoundOffAtOnce) {
  Harness h;
  SpeakerLog speaker(h.platform.machine);
  h.keys("0.5:a");
  run_body(h, [](MusicRuntime& rt) {
    play_music(rt, "mb l1 c");
    pause(rt, 0);
  });
  ASSERT_FALSE(speaker.events.empty());
  EXPECT_EQ(speaker.events.back().kind, SpeakerEvent::Kind::Off);
  EXPECT_EQ(speaker.events.back().at, seconds_to_periods(0.5));
  EXPECT_EQ(h.log.time_of("output\toff"), seconds_to_periods(0.5));
  EXPECT_FALSE(h.platform.machine.fast_ticks_running());
}

TEST(ToneQueueBlock, DosFailuresAtStartUpAndAtTheEndAreReported) {
  enum class When { StartUp, End };
  struct Case {
    const char* name;
    When when;
    std::uint16_t free_paragraphs;
    bool arena_damaged;
    std::uint16_t block_segment;  // at the end: the block given back
    std::string report;
  };
  const std::string in_module = " in module KORVA    at address 1000:0000\r\n";
  const Case cases[] = {
      {"too little memory", When::StartUp, 15, false, 0, "\r\nOut of memory" + in_module},
      {"chain damaged", When::StartUp, 0x8000, true, 0, "\r\nDOS memory-arena error\r\n"},
      {"chain damaged at the end", When::End, 0x8000, true, 0, "\r\nDOS memory-arena error\r\n"},
      {"not the block reserved", When::End, 0x8000, false, 0x1234, "\r\nFar heap corrupt\r\n"},
      {"enough", When::StartUp, 16, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h({.output_is_console = false});
    if (c.when == When::StartUp) h.platform.dos.set_memory_state(c.free_paragraphs, c.arena_damaged);
    bool ran = false;
    const int status = run_body(h, [&](CardRuntime& rt) {
      ran = true;
      set_screen_mode(rt, 1);
      if (c.when == When::End) {
        rt.dos.set_memory_state(c.free_paragraphs, c.arena_damaged);
        if (c.block_segment != 0) rt.music.queue.block_segment = c.block_segment;
      }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(h.output, c.report);
    EXPECT_EQ(ran, c.when == When::End || c.report.empty());
    // The closing steps go on after the block could not be given back: the display comes back.
    if (ran) {
      EXPECT_EQ(h.platform.machine.video().mode, bios_mode::kText80);
    }
  }
}

}  // namespace
}  // namespace korva::test

namespace korva::test {
namespace {

// A host that delivers the fast ticks two at a time, as a live host may, testing a wait's condition after
// each tick but going back to the waiting thread only after the pair, where it tests the condition again.
class PairedTickHost final : public Host {
 public:
  // With `skewed`, the first tick comes alone, so that the pairs fall the other way.
  explicit PairedTickHost(bool skewed) : single_first_(skewed) {}
  void attach(Machine& machine) { machine_ = &machine; }
  Periods now() const override { return now_; }
  void wait(const std::function<bool()>& done, WaitKind /*kind*/) override {
    while (!done()) {
      const int ticks = single_first_ ? 1 : 2;
      single_first_ = false;
      for (int i = 0; i < ticks; ++i) {
        now_ = machine_->channel0().next_interrupt();
        machine_->raise_timer_interrupt();
        std::lock_guard lock(machine_->interrupt_lock());
        static_cast<void>(done());  // the interrupt's own thread looks, as the live host's does
      }
    }
  }
  void delay(Periods duration) override {
    const Periods until = now_ + duration;
    wait([&] { return now_ >= until; }, WaitKind::Ticks);
  }
  bool show_mode(int /*bios_mode*/) override { return true; }
  void present(const VideoAdapter& /*adapter*/) override {}

 private:
  Machine* machine_ = nullptr;
  Periods now_ = 0;
  bool single_first_ = false;
};

// A host that sleeps through the ticks a wait says cannot end it, as the page does: it raises them one at
// a time, as a sleep's wake-up raises those that passed, and counts any tick before the last of them that
// ended the wait or changed the loudspeaker, which a host that slept through it would have shown late.
class SleepingTickHost final : public Host {
 public:
  void attach(Machine& machine) { machine_ = &machine; }
  Periods now() const override { return now_; }
  void wait(const std::function<bool()>& done, WaitKind /*kind*/) override {
    while (!done()) tick();
  }
  void wait_ticks(const std::function<bool()>& done, const std::function<std::uint32_t()>& ticks_left) override {
    while (!done()) {
      const std::uint32_t left = ticks_left();
      ++sleeps;
      slept += left;
      const std::size_t heard = speaker->events.size();
      for (std::uint32_t i = 1; i < left; ++i) {
        tick();
        if (done() || speaker->events.size() != heard) ++seen_late;
      }
      tick();
    }
  }
  void delay(Periods duration) override {
    const Periods until = now_ + duration;
    wait([&] { return now_ >= until; }, WaitKind::Ticks);
  }
  bool show_mode(int /*bios_mode*/) override { return true; }
  void present(const VideoAdapter& /*adapter*/) override {}

  const SpeakerLog* speaker = nullptr;
  int sleeps = 0;
  std::uint64_t slept = 0;  // ticks, over all sleeps
  int seen_late = 0;

 private:
  void tick() {
    now_ = machine_->channel0().next_interrupt();
    machine_->raise_timer_interrupt();
  }
  Machine* machine_ = nullptr;
  Periods now_ = 0;
};

// The music's waits say how many fast ticks they sleep through: none of those ticks ends the wait or
// changes the loudspeaker, and a sleep lasts many ticks: the card's tune (each string waited for), a queue
// filled to the full, notes cut short and held, rests, and the shortest notes.
TEST(MusicWaits, NoTickTheySleepThroughEndsThemOrChangesTheSpeaker) {
  const std::vector<std::vector<std::string_view>> tunes = {
      {kCardTune.begin(), kCardTune.end()},
      {"mb t255 l64 o3 cdefgab>cdefgab>cdefgab<<cdefgab>cdefgab>cdefgab<<cdefgab", "mf l16 cdc"},
      {"ms l8 cdefg", "ml l4 edc p2 p4 e", "mn t120 l2 c p1 d"},
      {"t255 l64 cdcdcdcdcdcd", "p64 p64 l64 e"},
  };
  for (std::size_t t = 0; t < tunes.size(); ++t) {
    Session<SleepingTickHost> session(SessionSetup{.handles = StandardHandles{false, false, [](std::string_view) {}}});
    Platform& platform = session.platform;
    SleepingTickHost& host = session.host;
    SpeakerLog speaker(platform.machine);
    host.speaker = &speaker;
    MusicRuntime rt(platform);
    TraceLog log(platform.machine);
    const std::vector<std::string_view>& tune = tunes[t];
    run_program(rt, [&tune](MusicRuntime& r) {
      for (std::string_view s : tune) play_music(r, s);
      wait_for_music(r);
      r.machine.host().wait([&r] { return !r.music.queue.output_on.load(); }, WaitKind::Ticks);
      end_program(r);
    });
    EXPECT_EQ(log.events("returned").size(), tune.size()) << t;
    EXPECT_EQ(host.seen_late, 0) << t;
    ASSERT_GT(host.sleeps, 0) << t;
    EXPECT_GT(static_cast<double>(host.slept) / host.sleeps, 2.0) << t << ": a sleep lasts ticks, not one";
  }
}

TEST(ForegroundWait, KeepsTheIdleTickThatAPairOfTicksHidesFromTheWaitingThread) {
  for (const bool skewed : {false, true}) {
    Session<PairedTickHost> session(SessionSetup{.handles = StandardHandles{false, false, [](std::string_view) {}}},
                                    skewed);
    Platform& platform = session.platform;
    MusicRuntime rt(platform);
    TraceLog log(platform.machine);
    run_program(rt, [](MusicRuntime& r) {
      for (std::string_view s : kCardTune) play_music(r, s);
      r.machine.host().wait([&r] { return !r.music.queue.output_on.load(); }, WaitKind::Ticks);
      end_program(r);
    });
    EXPECT_EQ(log.events("returned").size(), 52u);
    // Each call returned in the one tick in which the output was idle enough, so the tune never ran dry.
    EXPECT_EQ(log.events("output"), (std::vector<std::string>{"output\ton", "output\toff"})) << skewed;
  }
}

}  // namespace
}  // namespace korva::test
