// SPDX-License-Identifier: GPL-2.0-or-later
// The music string interpreter: what each text queues and sets, the errors and where they are raised,
// nested texts and references, and the course of a call against the tone output.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "music/play_music.h"
#include "music/tone_output.h"
#include "runtime/errors.h"
#include "runtime/watches.h"
#include "support/card_tune.h"
#include "support/harness.h"
#include "support/program_run.h"

namespace korva::test {
namespace {

using Entries = std::vector<ToneEntry>;

// E, C and D of octave 2 at tempo 200, length 4, normal articulation: 105 units and 15.
constexpr ToneEntry kE{1, 157, 3615}, kC{1, 157, 4554}, kD{1, 157, 4058}, kGap{0, 22, 18};

struct Played {
  Entries entries;  // what the ring holds after the text (no tick has run: background mode)
  MessageId error = 0;
  MusicState state;
  MusicFault fault;
};

// Plays `setup` and then the text in background mode, so that nothing is taken from the ring. The
// text is made once the start-up has run, from the run time (its variables).
Played play_in_background(std::string_view setup, const std::function<std::string(MusicRuntime&)>& text_of) {
  Harness h({.output_is_console = false});
  Played p;
  run_body(h, [&](MusicRuntime& rt) {
    const std::string text = text_of(rt);
    play_music(rt, "mb");
    play_music(rt, setup);
    try {
      play_music(rt, text);
    } catch (const ProgramEnd& e) {
      p.error = e.identifier();
      p.entries = queued_entries(rt);
      p.state = rt.music.state;
      p.fault = rt.music.fault;
      throw;
    }
    p.entries = queued_entries(rt);
    p.state = rt.music.state;
  });
  return p;
}

Played play_in_background(std::string_view setup, std::string_view text) {
  return play_in_background(setup, [text](MusicRuntime&) { return std::string(text); });
}

struct Case {
  std::string text;
  Entries entries;
  MessageId error = 0;
  std::optional<int> tempo = std::nullopt;
  std::optional<int> length = std::nullopt;
  std::optional<int> octave = std::nullopt;
};

void check(const Case& c, const Played& p) {
  EXPECT_EQ(p.entries, c.entries);
  EXPECT_EQ(p.error, c.error);
  EXPECT_EQ(p.state.tempo, c.tempo.value_or(p.state.tempo));
  EXPECT_EQ(p.state.default_length, c.length.value_or(p.state.default_length));
  EXPECT_EQ(p.state.octave, c.octave.value_or(p.state.octave));
  EXPECT_FALSE(p.state.tone_part_queued);
}

constexpr MessageId kIllegal = msg::kIllegalFunctionCall;

TEST(PlayMusic, TheLanguageAtTheCardsSettings) {
  const Case cases[] = {
      {"e", {kE, kGap}},
      {"", {}},
      {"   \t ", {}},
      {"l3c", {{1, 210, 4554}, {0, 30, 18}}, 0, {}, 3},
      {"l2d", {{1, 315, 4058}, {0, 45, 18}}, 0, {}, 2},
      {"g#", {{1, 157, 2875}, kGap}},
      {"a-", {{1, 157, 2875}, kGap}},
      {"g+", {{1, 157, 2875}, kGap}},
      {"c#", {{1, 157, 4307}, kGap}},
      {"d-", {{1, 157, 4307}, kGap}},
      {"b", {{1, 157, 2415}, kGap}},
      {"C-", {}, kIllegal},
      {"B#", {}, kIllegal},
      {"E#", {}, kIllegal},
      {"F-", {}, kIllegal},
      {"E+", {}, kIllegal},
      {"O6>", {}, 0, {}, {}, 6},
      {"O0<", {}, 0, {}, {}, 0},
      {"O0<<C", {{1, 157, 18356}, kGap}, 0, {}, {}, 0},  // 65 Hz, the lowest note
      {"O6B", {{1, 157, 150}, kGap}},                    // 7902 Hz, the highest
      {"O3>C", {{1, 157, 1139}, kGap}, 0, {}, {}, 4},
      {"O3<", {}, 0, {}, {}, 2},
      {"O7", {}, kIllegal},
      {"O-1", {}, kIllegal},  // its low byte is 255
      {"O+3", {}, 0, {}, {}, 3},
      {"T31", {}, kIllegal},
      {"T32", {}, 0, 32},
      {"T300", {}, 0, 44},
      {"T-200", {}, 0, 56},
      {"t 1 5 0", {}, 0, 150},
      {"T+150", {}, 0, 150},
      {"T--150", {}, 0, 150},
      {"T65686", {}, 0, 150},  // a fifth digit at the very end: 65,686 modulo 65,536
      {"T65686 \t", {}, 0, 150},
      {"T65686C", {}, kIllegal, 200},
      {"T12345;", {}, kIllegal},
      {"T", {}, kIllegal},  // no number is 1, too slow
      {"T C", {}, kIllegal},
      {"T;", {}, kIllegal},
      {"T+", {}, kIllegal},
      {"T-  ", {}, kIllegal},
      {"L", {}, kIllegal},
      {"L0", {}, kIllegal},
      {"L65", {}, kIllegal},
      {"L,", {}, kIllegal},  // a comma is no digit: the number is 0
      {"L264", {}, 0, {}, 8},
      {"L8;E", {{1, 78, 3615}, {0, 10, 18}}, 0, {}, 8},
      {"L 1 6", {}, 0, {}, 16},
      {"C0", {kC, kGap}},
      {"C256", {kC, kGap}},  // low byte 0: the default length
      {"C264", {{1, 78, 4554}, {0, 10, 18}}},
      {"C65", {}, kIllegal},
      {"C;", {kC, kGap}},
      {"C4;D", {kC, kGap, kD, kGap}},
      {"C+4", {{1, 157, 4307}, kGap}},
      {"C.", {{1, 235, 4554}, {0, 33, 18}}},   // 180 units: 157 and 22
      {"C..", {{1, 274, 4554}, {0, 39, 18}}},  // 210 units: 183 and 26
      {"C . .", {{1, 274, 4554}, {0, 39, 18}}},
      {"C4;.", {{1, 235, 4554}, {0, 33, 18}}},
      {"C.;", {{1, 235, 4554}, {0, 33, 18}}, kIllegal},  // a ";" after dots is a command of its own
      {"P0", {}},
      {"P0.", {}, kIllegal},  // P0 reads no dots
      {"P4", {{1, 180, 18}}},
      {"P4.", {{1, 270, 18}}},
      {"P4;.", {{1, 270, 18}}},
      {"P65", {}, kIllegal},
      {"P", {}, kIllegal},
      {"N0", {{1, 180, 18}}},
      {"N0.", {{1, 270, 18}}},
      {"N85", {}, kIllegal},
      {"N1", {{1, 157, 18356}, kGap}, 0, {}, {}, 2},
      {"N84", {{1, 157, 150}, kGap}},
      {"N40;8", {{1, 78, 1918}, {0, 10, 18}}},  // D# of octave 3, 622 Hz, length 8
      {"N40C", {{1, 157, 1918}, kGap, kC, kGap}},
      {"N", {}, kIllegal},
      {"T255L64C", {{1, 6, 4554}}, 0, 255, 64},  // 5 units: 4 sounding, and no silence
      {"MLC", {{1, 180, 4554}}},
      {"MSC", {{1, 135, 4554}, {0, 45, 18}}},  // 90 units and 30
      {"MLP4", {{1, 180, 18}}},                // a rest is never split
      {"mf", {}},
      {"M", {}, kIllegal},
      {"MX", {}, kIllegal},
      {"MN;", {}, kIllegal},
      {"M N", {}},
      {"C,D", {kC, kGap}, kIllegal},
      {"C;D", {kC, kGap, kD, kGap}},
      {"T100 CD,E", {{1, 315, 4554}, {0, 45, 18}, {1, 315, 4058}, {0, 45, 18}}, kIllegal, 100},
      {"4", {}, kIllegal},
      {";", {}, kIllegal},
      {"H", {}, kIllegal},
      {"C\nD", {kC, kGap}, kIllegal},
      {"#", {}, kIllegal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    check(c, play_in_background("t200l4o2mn", c.text));
  }
}

TEST(PlayMusic, SettingsStartAsTheStartUpLeavesThem) {
  // Tempo 120, length 4, octave 4, normal: C of octave 4, 1047 Hz, 200 units (175 and 25).
  const Played p = play_in_background("", "C");
  EXPECT_EQ(p.entries, (Entries{{1, 262, 1139}, {0, 37, 18}}));
  EXPECT_EQ(p.state.tempo, 120);
  EXPECT_EQ(p.state.octave, 4);
  EXPECT_EQ(p.state.default_length, 4);
  EXPECT_EQ(p.state.articulation, Articulation::Normal);
}

// Variables for X and "=": a text, numbers of each type, and a chain of texts each playing the next.
void define_variables(MusicRuntime& rt) {
  VariableTable& v = rt.music.variables;
  v.define_text("tune$", "CD");
  v.define_number("three%", VariableType::Integer, 3);
  v.define_number("half!", VariableType::Single, 2.5);  // rounds to 2, halves to even
  v.define_number("more!", VariableType::Single, 3.5);  // rounds to 4
  v.define_number("tempo#", VariableType::Double, 150.5);
  v.define_number("minus%", VariableType::Integer, -200);
  v.define_text("c$", "C");
  // Values with no whole number: they read as 0.
  v.define_number("nan#", VariableType::Double, std::numeric_limits<double>::quiet_NaN());
  v.define_number("inf#", VariableType::Double, -std::numeric_limits<double>::infinity());
  v.define_number("huge!", VariableType::Single, 1e300);  // beyond a single: infinite
  for (int k = 5; k >= 1; --k) {
    const std::string next = k == 5 ? "c$" : "nest" + std::to_string(k + 1) + "$";
    v.define_text("nest" + std::to_string(k) + "$", "X" + v.reference(*v.handle_of(next)));
  }
}

TEST(PlayMusic, NestedTextsAndNumbersFromVariables) {
  struct RefCase {
    std::vector<std::string> parts;  // names in braces become the variable's reference
    Entries entries;
    MessageId error = 0;
    std::optional<int> tempo = std::nullopt;
    std::optional<int> octave = std::nullopt;
    std::uint32_t stack_left = StackRoom::kRunTimeStackBytes;
  };
  const Entries c_d = {kC, kGap, kD, kGap};
  const RefCase cases[] = {
      {{"X", "{tune$}"}, c_d},
      {{"E X", "{tune$}", "E"}, {kE, kGap, kC, kGap, kD, kGap, kE, kGap}},
      {{"X", "{tune$}", "X", "{tune$}"}, {kC, kGap, kD, kGap, kC, kGap, kD, kGap}},
      {{"O=", "{three%}", "C"}, {{1, 157, 2281}, kGap}, 0, {}, 3},
      {{"O=", "{three%}", ";C"}, {{1, 157, 2281}, kGap}, 0, {}, 3},
      {{"O=", "{half!}"}, {}, 0, {}, 2},
      {{"O=", "{more!}"}, {}, 0, {}, 4},
      {{"T=", "{tempo#}"}, {}, 0, 150},
      {{"T=", "{minus%}"}, {}, 0, 56},
      {{"T-=", "{minus%}"}, {}, 0, 200},
      {{"O=", "{nan#}"}, {}, 0, {}, 0},
      {{"O=", "{inf#}"}, {}, 0, {}, 0},
      {{"O=", "{huge!}"}, {}, 0, {}, 0},
      {{"X", "{three%}"}, {}, msg::kTypeMismatch},
      {{"O=", "{tune$}"}, {}, msg::kTypeMismatch},
      {{"X "}, {}, kIllegal},  // the reference is taken as it stands: a blank is no type
      {{"X", std::string("\x09\x00\x00", 3)}, {}, kIllegal},
      {{"X", std::string("\x03\x00", 2)}, {}, kIllegal},
      {{"C O=", std::string("\x02", 1)}, {kC, kGap}, kIllegal},
      {{"X", std::string("\x03\x00\x70", 3), "C"}, {kC, kGap}},  // a handle of no variable: an empty text
      {{"X", "{nest2$}"}, {kC, kGap}},                           // nested five deep
      {{"E X", "{nest1$}"}, {kE, kGap}, msg::kOutOfMemory},      // the X in the fifth nested text
      {{"X", "{nest5$}"}, {kC, kGap}, 0, {}, {}, 24 + 4 + 100},
      {{"X", "{nest5$}"}, {}, msg::kOutOfStackSpace, {}, {}, 24 + 4 + 99},
      {{"E X", "{tune$}"}, {kE, kGap}, msg::kOutOfStackSpace, {}, {}, 24 + 99},
  };
  for (const RefCase& c : cases) {
    std::string shown;
    for (const std::string& p : c.parts) shown += p;
    SCOPED_TRACE("'" + shown + "'");
    const Played got = play_in_background("t200l4o2mn", [&](MusicRuntime& rt) {
      define_variables(rt);
      rt.stack.bytes_left = c.stack_left;
      std::string text;
      for (const std::string& part : c.parts) {
        const bool name = part.size() > 2 && part.front() == '{' && part.back() == '}';
        text +=
            name ? rt.music.variables.reference(*rt.music.variables.handle_of(part.substr(1, part.size() - 2))) : part;
      }
      return text;
    });
    EXPECT_EQ(got.entries, c.entries);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.state.tempo, c.tempo.value_or(200));
    EXPECT_EQ(got.state.octave, c.octave.value_or(2));
  }
}

TEST(PlayMusic, AFaultSaysWhereItLiesAmongTheNestedTextsAndWhatWasExpected) {
  struct FaultCase {
    std::vector<std::string> parts;  // names in braces become the variable's reference
    std::string where, expected;
  };
  const FaultCase cases[] = {
      {{"C O9"}, "character 4 ('9')", "an octave is 0 to 6"},
      {{"E X", "{nest1$}"},
       "character 1 ('X') of nest5$, played by X at character 1 of nest4$, played by X at character 1 of nest3$, "
       "played by X at character 1 of nest2$, played by X at character 1 of nest1$, played by X at character 3",
       "X nests texts at most five deep"},
      {{"X", "{three%}"}, "character 1 ('X')", "X takes a text's variable, not a number's"},
      {{"C M"}, "character 3 ('M')", "M needs F, B, N, L or S after it"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.where);
    const Played got = play_in_background("t200l4o2mn", [&](MusicRuntime& rt) {
      define_variables(rt);
      std::string text;
      for (const std::string& part : c.parts) {
        const bool name = part.size() > 2 && part.front() == '{' && part.back() == '}';
        text +=
            name ? rt.music.variables.reference(*rt.music.variables.handle_of(part.substr(1, part.size() - 2))) : part;
      }
      return text;
    });
    EXPECT_EQ(got.fault.where, c.where);
    EXPECT_EQ(got.fault.expected, c.expected);
  }
}

// The trace's lines as (time, line without time).
std::vector<std::pair<Periods, std::string>> timed(const TraceLog& log, std::string_view event) {
  std::vector<std::pair<Periods, std::string>> out;
  for (const std::string& l : log.lines) {
    const std::size_t tab = l.find('\t');
    const std::string rest = l.substr(tab + 1);
    if (rest.substr(0, rest.find('\t')) == event) out.emplace_back(std::stoull(l.substr(0, tab)), rest);
  }
  return out;
}

void play_out(MusicRuntime& rt) {
  rt.machine.host().wait([&rt] { return !rt.music.queue.output_on.load(); }, WaitKind::Ticks);
}

TEST(PlayMusic, TheCardsTuneRunsOneNoteAheadOfTheSound) {
  struct AtReturn {
    Periods at;
    std::uint16_t waiting_notes, entry_ticks_left;
    std::size_t entries;
  };
  Harness h;
  std::vector<AtReturn> returns;
  run_body(h, [&](MusicRuntime& rt) {
    for (std::string_view text : kCardTune) {
      play_music(rt, text);
      const ToneQueue& q = rt.music.queue;
      returns.push_back(
          {rt.machine.now(), q.waiting_notes.load(), q.entry_ticks_left.load(), queued_entries(rt).size()});
    }
    play_out(rt);
  });
  const auto music = timed(h.log, "music");
  const auto tones = timed(h.log, "tone");
  ASSERT_EQ(music.size(), kCardTune.size());
  ASSERT_EQ(tones.size(), 2 * (kCardTune.size() - 1));

  // The entries: each string's note at its length, in order, with its silence.
  struct Length {
    int length, sounding, silence;
  };
  const Length lengths[] = {{1, 630, 90}, {2, 315, 45}, {3, 210, 30}, {4, 157, 22}, {8, 78, 10}};
  const std::string divisors = "c4554 d4058 e3615 f3418 g3043";
  int length = 4;
  for (std::size_t n = 2; n <= kCardTune.size(); ++n) {
    const std::string_view text = kCardTune[n - 1];
    if (text.size() > 1) length = text[1] - '0';
    const Length* l =
        std::find_if(std::begin(lengths), std::end(lengths), [&](const Length& x) { return x.length == length; });
    const std::size_t d = divisors.find(text.back());
    const std::string divisor = divisors.substr(d + 1, 4);
    EXPECT_EQ(tones[2 * (n - 2)].second, "tone\t1\t" + std::to_string(l->sounding) + "\t" + divisor) << n;
    EXPECT_EQ(tones[2 * (n - 2) + 1].second, "tone\t0\t" + std::to_string(l->silence) + "\t18") << n;
  }

  // String 1 queues nothing and returns at once; string 2 returns before the first tick.
  EXPECT_EQ(returns[0].at, music[0].first);
  EXPECT_EQ(returns[0].entries, 0u);
  EXPECT_EQ(h.log.time_of("output\ton"), music[1].first);
  EXPECT_EQ(returns[1].at, music[1].first);
  EXPECT_LT(returns[1].at, tones[0].first);
  EXPECT_EQ(returns[1].waiting_notes, 1);
  EXPECT_EQ(returns[1].entry_ticks_left, 0);
  // String n returns on the last tick of note n - 1's sounding part, its silence and string n's note
  // still in the ring.
  for (std::size_t n = 3; n <= kCardTune.size(); ++n) {
    SCOPED_TRACE(n);
    const Periods silence_of_previous = tones[2 * (n - 3) + 1].first;
    EXPECT_EQ(returns[n - 1].at, silence_of_previous - kFastCount);
    EXPECT_EQ(returns[n - 1].waiting_notes, 1);
    EXPECT_EQ(returns[n - 1].entry_ticks_left, 1);
    EXPECT_EQ(returns[n - 1].entries, 3u);
  }
  // The tune sounds for 11,356 fast ticks from the first tick after string 2.
  EXPECT_EQ(h.log.time_of("output\toff") - tones.front().first, Periods{11356} * kFastCount);
}

TEST(PlayMusic, ATextThatDoesNotFitWaitsForRoom) {
  Harness h;
  std::string text = "t200l4o2mn";
  for (int i = 0; i < 21; ++i) text += "c";  // 42 entries
  run_body(h, [&](MusicRuntime& rt) {
    play_music(rt, text);
    play_out(rt);
  });
  const auto tones = timed(h.log, "tone");
  ASSERT_EQ(tones.size(), 42u);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].second, i % 2 == 0 ? "tone\t1\t157\t4554" : "tone\t0\t22\t18") << i;
  }
  // The call went on only once the ticks had made room; it ends as every foreground call does, on the
  // last tick of the last note but one.
  EXPECT_EQ(h.log.time_of("returned\t1"), tones[39].first - kFastCount);
}

TEST(PlayMusic, ANoteWhoseSilenceFindsNoRoomOffersOnlyTheSilenceAgain) {
  Harness h;
  std::string text = "t200l4o2ml";
  for (int i = 0; i < 37; ++i) text += "c";  // 37 single entries, then D's sounding part fills the ring
  text += "mnd";
  run_body(h, [&](MusicRuntime& rt) {
    play_music(rt, text);
    EXPECT_FALSE(rt.music.state.tone_part_queued);
    play_out(rt);
  });
  const auto tones = timed(h.log, "tone");
  ASSERT_EQ(tones.size(), 39u);
  EXPECT_EQ(tones[36].second, "tone\t1\t180\t4554");
  EXPECT_EQ(tones[37].second, "tone\t1\t157\t4058");
  EXPECT_EQ(tones[38].second, "tone\t0\t22\t18");
}

TEST(PlayMusic, BackgroundCallsReturnAtOnceAndAnEmptyForegroundTextWaits) {
  Harness h;
  run_body(h, [](MusicRuntime& rt) {
    play_music(rt, "t200l4o2mn mb cd");
    play_music(rt, "mf");
    play_out(rt);
  });
  EXPECT_EQ(h.log.time_of("returned\t1"), h.log.time_of("music\t1"));
  const auto tones = timed(h.log, "tone");
  ASSERT_EQ(tones.size(), 4u);
  EXPECT_GT(tones[0].first, h.log.time_of("returned\t1"));  // the notes play on after the call
  // "mf" queues nothing, but waits until C is in its last tick with only D unbegun.
  EXPECT_EQ(h.log.time_of("returned\t2"), tones[1].first - kFastCount);
}

TEST(PlayMusic, CtrlBreakDuringTheWaitEndsTheProgram) {
  Harness h({.output_is_console = false});
  h.keys("0.5:ctrl+break");
  run_body(h, [](MusicRuntime& rt) {
    play_music(rt, "l1 cc");  // returns 1.8 s on, as the second note begins
    ADD_FAILURE() << "the call returned";
  });
  EXPECT_EQ(h.output, "*Break*");
  const Periods ended = h.log.time_of("output\toff");
  EXPECT_GE(ended, seconds_to_periods(0.5));
  EXPECT_LT(ended, seconds_to_periods(0.5) + kStandardCount);
  EXPECT_EQ(h.log.time_of("returned\t1"), UINT64_MAX);
}

TEST(PlayMusic, APauseRequestHoldsTheCallWhileTheSoundPlaysOut) {
  Harness h;
  h.keys("0.1:ctrl+numlock,3:a");
  run_body(h, [](MusicRuntime& rt) { play_music(rt, "t200 l4 cc"); });  // would return after 0.27 s
  EXPECT_LT(h.log.time_of("output\toff"), seconds_to_periods(0.7));
  EXPECT_EQ(h.log.time_of("returned\t1"), seconds_to_periods(3));  // the key that ends the pause
}

TEST(PlayMusic, EntriesLeftWithTheOutputOffAreStartedNotWaitedOnForever) {
  // What a call leaves when its thread was held up until the ring played dry and the output switched
  // itself off, and it queued the rest afterwards: entries in the ring, the output off.
  for (const char* text : {"", "mb"}) {
    SCOPED_TRACE(text);
    Harness h;
    run_body(h, [&](MusicRuntime& rt) {
      for (int i = 0; i < 4; ++i) enqueue_tone(rt, 1, 10, 262);
      ASSERT_FALSE(rt.music.queue.output_on.load());
      play_music(rt, text);
      EXPECT_TRUE(rt.music.queue.output_on.load() || queued_entries(rt).empty());
      play_out(rt);
    });
    EXPECT_EQ(timed(h.log, "tone").size(), 4u);
  }
}

}  // namespace
}  // namespace korva::test
