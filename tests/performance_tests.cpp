// SPDX-License-Identifier: GPL-2.0-or-later
// The card's performance: the tune list read in order, the lights redrawn before every string, the tune
// played at the moments the tone output's timing gives, and the ways it can end early.

#include <gtest/gtest.h>

#include <map>

#include "card/tune_list.h"
#include "support/card_tune.h"
#include "support/harness.h"

namespace korva::test {
namespace {

struct Note {
  std::uint32_t divisor;
  std::uint32_t sounding_ticks, silence_ticks;
};

// The card's 51 notes at tempo 200, octave 2, normal articulation: the generator's divisor for each letter
// and the ticks of each length, as the card's own timing table has them.
std::vector<Note> card_notes() {
  const std::map<char, std::uint32_t> divisors = {{'c', 4554}, {'d', 4058}, {'e', 3615}, {'f', 3418}, {'g', 3043}};
  const std::map<int, std::pair<std::uint32_t, std::uint32_t>> ticks = {
      {1, {630, 90}}, {2, {315, 45}}, {3, {210, 30}}, {4, {157, 22}}, {8, {78, 10}}};
  std::vector<Note> notes;
  int length = 4;
  for (std::string_view s : kCardTune) {
    if (s.size() > 3) continue;  // the first string only sets the music
    if (s[0] == 'l') length = s[1] - '0';
    const auto [sounding, silence] = ticks.at(length);
    notes.push_back({divisors.at(s.back()), sounding, silence});
  }
  return notes;
}

// A copy of the card's tune list whose first record holds another count.
std::vector<std::uint8_t> with_count(std::string_view count) {
  const auto list = tune_list();
  std::vector<std::uint8_t> b(list.begin(), list.end());
  const auto end_of_count = std::find(b.begin() + kFirstTuneItem, b.end(), std::uint8_t{0});
  b.erase(b.begin() + kFirstTuneItem, end_of_count);
  for (std::size_t i = 0; i < count.size(); ++i) {
    b.insert(b.begin() + kFirstTuneItem + static_cast<std::ptrdiff_t>(i), static_cast<std::uint8_t>(count[i]));
  }
  return b;
}

const std::string kPrompt = "\r\nHit any key to return to system\r\n";

TEST(Performance, TheWholeCardsRoad) {
  Harness h;
  EXPECT_EQ(h.run_card(), 0);
  const TraceLog& log = h.log;
  EXPECT_EQ(log.events("stage"), (std::vector<std::string>{"stage\tset_up", "stage\tlight_string", "stage\tgreeting",
                                                           "stage\tperformance", "stage\tfinal"}));
  EXPECT_EQ(log.events("lights").size(), 53u);
  EXPECT_EQ(log.events("music").size(), 52u);
  EXPECT_EQ(log.events("returned").size(), 52u);
  EXPECT_EQ(h.output, "");

  // The notes, each sounding part followed by its silence.
  const std::vector<Note> notes = card_notes();
  std::vector<std::string> expected_tones;
  for (const Note& n : notes) {
    expected_tones.push_back("tone\t1\t" + std::to_string(n.sounding_ticks) + "\t" + std::to_string(n.divisor));
    expected_tones.push_back("tone\t0\t" + std::to_string(n.silence_ticks) + "\t18");
  }
  EXPECT_EQ(log.events("tone"), expected_tones);

  // The five-second pause ends on its 91st tick; the tone output goes on then, and its first fast tick
  // comes at the end of the standard tick's half-wave and one fast period more.
  const Periods start = log.time_of("stage\tperformance");
  EXPECT_EQ(start, 91u * kStandardCount);
  EXPECT_EQ(log.time_of("output\ton"), start);
  std::vector<Periods> loads = {start + kStandardCount / 2 + kFastCount};
  for (const Note& n : notes)
    loads.push_back(loads.back() + (n.sounding_ticks + n.silence_ticks) * Periods{kFastCount});
  const Periods end_of_tune = loads.back();
  EXPECT_EQ(end_of_tune - loads.front(), 11'356u * kFastCount);
  EXPECT_EQ(log.time_of("output\toff"), end_of_tune);

  // The lights: once before the greeting, three times as the performance begins (before strings 1 to 3),
  // and before every later string n on the last tick of the sounding part of string n - 2's note, when the
  // call for string n - 1 returns.
  EXPECT_EQ(log.time_of("lights\t1"), 0u);
  for (int m = 2; m <= 4; ++m) EXPECT_EQ(log.time_of("lights\t" + std::to_string(m)), start) << m;
  for (int n = 4; n <= 52; ++n) {
    const std::size_t k = static_cast<std::size_t>(n - 4);  // the note of string n - 2
    const Periods last_tick = loads[k] + (notes[k].sounding_ticks - 1) * Periods{kFastCount};
    EXPECT_EQ(log.time_of("lights\t" + std::to_string(n + 1)), last_tick) << "before string " << n;
  }
  // The last notes play out in the final wait; the key that ends it comes once the output is off.
  EXPECT_LT(log.time_of("stage\tfinal"), end_of_tune);
  EXPECT_EQ(log.time_of("key\t39"), end_of_tune);
  EXPECT_EQ(log.time_of("exit\t0"), end_of_tune);
}

TEST(Performance, ACountWithAZeroFractionGivesTheSamePasses) {
  Harness h;
  const std::vector<std::uint8_t> list = with_count(" 52.0");
  h.rt.module.data = list;
  EXPECT_EQ(h.run_card(), 0);
  EXPECT_EQ(h.log.events("music").size(), 52u);
  EXPECT_EQ(h.output, "");
}

TEST(Performance, CountsThatPlayNothingOrRunOutOfData) {
  struct Case {
    std::string_view count;
    std::size_t strings;
    std::string output;
  };
  const Case cases[] = {
      {" 0", 0, ""},
      {" -3", 0, ""},
      {" .5", 0, ""},
      {" 53", 52, "\r\nOut of DATA in module KORVA    at address 1000:0322\r\n" + kPrompt},
      {" 52x", 0, "\r\nSyntax error in module KORVA    at address 1000:0305\r\n" + kPrompt},
      {" 1e40", 0, "\r\nOverflow in module KORVA    at address 1000:0305\r\n" + kPrompt},
  };
  for (const Case& c : cases) {
    Harness h;
    const std::vector<std::uint8_t> list = with_count(c.count);
    h.rt.module.data = list;
    EXPECT_EQ(h.run_card(), 0) << c.count;
    EXPECT_EQ(h.log.events("music").size(), c.strings) << c.count;
    // The 53rd read fails before the 53rd drawing of the lights.
    EXPECT_EQ(h.log.events("lights").size(), 1 + c.strings) << c.count;
    EXPECT_EQ(h.output, c.output) << c.count;
  }
}

TEST(Performance, CtrlBreakDuringTheTuneEndsWithBreakAndThePrompt) {
  Harness h;
  h.keys("10:ctrl+break");
  EXPECT_EQ(h.run_card(), 0);
  EXPECT_EQ(h.output, "*Break*" + kPrompt);
  EXPECT_EQ(h.log.events("error"), std::vector<std::string>{"error\t800D"});
  EXPECT_LT(h.log.events("music").size(), 52u);
  // The sound stops at once, before the prompt.
  const Periods off = h.log.time_of("output\toff");
  EXPECT_LE(off, h.log.time_of("error\t800D") + 2 * kStandardCount);
  EXPECT_EQ(h.platform.machine.video().mode, bios_mode::kText80);
}

TEST(Performance, CtrlBreakDuringTheGreetingsPauseStopsAtTheFirstString) {
  Harness h;
  h.keys("2:ctrl+break");
  EXPECT_EQ(h.run_card(), 0);
  EXPECT_EQ(h.log.time_of("resume"), seconds_to_periods(2)) << "the Ctrl press ends the pause";
  EXPECT_EQ(h.log.events("music"), std::vector<std::string>{"music\t1"});
  EXPECT_TRUE(h.log.events("returned").empty());
  EXPECT_EQ(h.log.events("lights").size(), 2u);
  EXPECT_EQ(h.output, "*Break*" + kPrompt);
}

TEST(Performance, OrdinaryKeysDuringTheTuneDoNotEndTheCard) {
  Harness h;
  h.keys("7:a,9:space,12:enter");
  EXPECT_EQ(h.run_card(), 0);
  EXPECT_EQ(h.log.events("music").size(), 52u);
  EXPECT_EQ(h.log.events("tone").size(), 102u);
}

}  // namespace
}  // namespace korva::test
