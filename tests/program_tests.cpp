// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up, run-time error reports and the closing steps, on the card's own road.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "card/card_runtime.h"
#include "runtime/errors.h"
#include "runtime/messages.h"
#include "runtime/program.h"
#include "support/harness.h"

namespace korva::test {
namespace {

// Runs the card, or a bare Runtime, through the Harness and checks what is left behind: the text
// written, the events logged with their times, the screen at the end and the display's mode. An
// error makes the report come first, then this prompt when both standard streams are a console,
// then the closing steps that return to text mode. The later tests fill the run time's slots to
// pin the order of start-up and ending, and check the message texts from which the reports are
// built.
const std::string kPrompt = "\r\nHit any key to return to system\r\n";

TEST(Report, MissingFirstPictureFromTheConsole) {
  Harness h(HarnessSetup{.with_pictures = false});
  // The card returns 0 even after a run-time error; only the report tells the two endings apart.
  EXPECT_EQ(h.run_card(), 0);
  EXPECT_EQ(h.output, "\r\nFile not found in module KORVA    at address 1000:0033\r\n" + kPrompt);
  // The first load failed, so the second was never reached; the prompt took a key; the display is back.
  EXPECT_EQ(h.log.events("error"), std::vector<std::string>{"error\t1035"});
  EXPECT_EQ(h.log.events("stage"), std::vector<std::string>{"stage\tset_up"});
  EXPECT_EQ(h.log.events("exit"), std::vector<std::string>{"exit\t0"});
  EXPECT_EQ(h.platform.machine.video().mode, bios_mode::kText80);
}

TEST(Report, NamesTheProgramsOwnModule) {
  Harness h(HarnessSetup{.with_pictures = false});
  // The name must be changed before the card runs. It fills a field of eight characters before "
  // at": KORVA is padded with three spaces, while GREETING needs none.
  h.rt.module.name = "GREETING";
  h.run_card();
  EXPECT_EQ(h.output, "\r\nFile not found in module GREETING at address 1000:0033\r\n" + kPrompt);
}

TEST(Report, HeadlessTheReportIsNotDrawnOnTheScreen) {
  Harness h(HarnessSetup{.with_pictures = false});
  EXPECT_EQ(h.run_card(), 0);
  // The result is a pointer and is null when no screen was kept for that stage, so it is asserted
  // before use.
  const VideoMemory* at_end = h.log.screen_at("end");
  ASSERT_NE(at_end, nullptr);
  EXPECT_TRUE(std::all_of(at_end->bytes.begin(), at_end->bytes.end(), [](std::uint8_t b) { return b == 0; }))
      << "nobody sees a headless screen: its snapshots show the card's drawing only";
}

TEST(Report, NoPromptWhenStandardInputOrOutputIsRedirected) {
  // One redirected stream is enough to drop the prompt. The report itself is still written in all
  // three cases.
  const std::pair<bool, bool> cases[] = {{false, true}, {true, false}, {false, false}};
  for (const auto& [input_console, output_console] : cases) {
    Harness h(
        HarnessSetup{.input_is_console = input_console, .output_is_console = output_console, .with_pictures = false});
    EXPECT_EQ(h.run_card(), 0);
    EXPECT_EQ(h.output, "\r\nFile not found in module KORVA    at address 1000:0033\r\n");
    EXPECT_TRUE(h.log.events("key").empty()) << "no key is awaited";
  }
}

TEST(Report, MissingSecondPictureLeavesTheEvenRowsOnTheScreen) {
  Harness h;
  // The harness writes both pictures when it is built, so the second is removed afterwards and
  // before the run.
  std::filesystem::remove(h.dir.file("screen2.bsv"));
  EXPECT_EQ(h.run_card(), 0);
  // The address is 0042, not the 0033 of the first picture, so the report tells which load failed.
  EXPECT_EQ(h.output, "\r\nFile not found in module KORVA    at address 1000:0042\r\n" + kPrompt);
  const VideoMemory* at_end = h.log.screen_at("end");
  ASSERT_NE(at_end, nullptr);
  const VideoMemory pattern = pattern_memory();
  // The first bank holds the even rows and was filled by the first picture; the bank after it must
  // still be zero.
  EXPECT_TRUE(std::equal(at_end->bytes.begin(), at_end->bytes.begin() + kBankSize, pattern.bytes.begin()));
  EXPECT_TRUE(
      std::all_of(at_end->bytes.begin() + kBankSize, at_end->bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(Report, ADisplayWithoutTheGraphicsModeFailsInTheFirstStep) {
  Harness h;
  // The pictures are in place here, so the mode change alone is what fails, at 0012 and before
  // either load.
  h.host.set_graphics_available(false);
  EXPECT_EQ(h.run_card(), 0);
  EXPECT_EQ(h.output, "\r\nIllegal function call in module KORVA    at address 1000:0012\r\n" + kPrompt);
  EXPECT_EQ(h.platform.machine.video().mode, bios_mode::kText80);
}

TEST(Report, AKeyTypedBeforeThePromptDoesNotAnswerIt) {
  Harness h(HarnessSetup{.with_pictures = false});
  h.keys("0.1:a");
  EXPECT_EQ(h.run_card(), 0);
  // The prompt discards "a" and is answered only after its delay.
  const std::vector<std::string> keys = h.log.events("key");
  // The answer has no release of its own, as the run ends on its press. 39 is the space key's code
  // in hex.
  ASSERT_EQ(keys.size(), 3u);  // a down, a up, and the answer
  EXPECT_EQ(keys[2], "key\t39");
  EXPECT_GE(h.log.time_of("key\t39"), kPromptDelayPeriods);
}

TEST(Report, ThePromptTakesTheNextKeyPress) {
  Harness h(HarnessSetup{.with_pictures = false});
  h.keys("3:x");
  EXPECT_EQ(h.run_card(), 0);
  // The end falls on the press at exactly 3 s, not on the release one hold time later.
  EXPECT_EQ(h.log.time_of("exit\t0"), seconds_to_periods(3));
}

TEST(Ending, TheNormalEndWritesNothingAndGivesTheDisplayBack) {
  Harness h;
  h.keys("1:q");
  EXPECT_EQ(h.run_card(), 0);
  EXPECT_EQ(h.output, "");
  const VideoAdapter& v = h.platform.machine.video();
  EXPECT_EQ(v.mode, bios_mode::kText80);
  EXPECT_EQ(v.cursor_row, 0);
  EXPECT_EQ(v.cursor_column, 0);
  // The first cell holds a blank, not 0: the display comes back as a cleared text screen.
  EXPECT_EQ(v.memory.bytes[0], ' ');
  EXPECT_EQ(h.log.events("exit"), std::vector<std::string>{"exit\t0"});
  // The handlers the run time took over are back.
  EXPECT_TRUE(h.platform.dos.ctrl_break_checking());
}

TEST(Ending, CtrlBreakDuringTheFinalWaitEndsNormally) {
  Harness h;
  h.keys("24:ctrl+break");  // the last notes still sound: the final wait began at 23.86 s
  EXPECT_EQ(h.run_card(), 0);
  EXPECT_EQ(h.output, "") << "no music string is played after it, so nothing acts on the break";
  // Without this line the test would still pass if the break came before the final wait, and it
  // would then check something else.
  EXPECT_LT(h.log.time_of("stage\tfinal"), seconds_to_periods(24));
  EXPECT_EQ(h.log.time_of("exit\t0"), seconds_to_periods(24));
}

// The layers' steps run where the start-up and the closing steps put them, whichever layer filled them.
TEST(Slots, RunInTheirPlaces) {
  Harness h;
  std::vector<std::string> ran;
  // A separate Runtime on the harness's platform, so the steps the card fills in for h.rt do not
  // run here.
  Runtime rt(h.platform);
  rt.slots.clear_variables = [&] { ran.emplace_back("variables"); };
  rt.slots.storage = [&] { ran.emplace_back("storage"); };
  rt.slots.music = [&] { ran.emplace_back("music"); };
  rt.slots.sound = [&] {
    ran.emplace_back("sound");
    // The sound step hands back a message number; with 0 the ending goes on to the screen step and
    // the status stays 0.
    return MessageId{0};
  };
  rt.slots.screen_taken_over = [&] {
    ran.emplace_back("screen");
    return false;
  };
  const int status = run_program(rt, [&](Runtime& r) {
    ran.emplace_back("program");
    // The closing steps start from this call inside the program body, so "sound" and "screen" come
    // after "program".
    end_program(r);
  });
  EXPECT_EQ(status, 0);
  // Three steps belong to the start-up and two to the ending. The full comparison also catches a
  // step that runs twice.
  EXPECT_EQ(ran, (std::vector<std::string>{"variables", "storage", "music", "program", "sound", "screen"}));
}

TEST(Slots, TheRunTimeAloneLeavesTheEmptyOnesOut) {
  Harness h;
  Runtime rt(h.platform);
  // Nothing is assigned to the slots, so the run must skip the unset ones rather than call them.
  EXPECT_EQ(run_program(rt, [](Runtime& r) { end_program(r); }), 0);
  EXPECT_EQ(h.output, "");
  EXPECT_EQ(h.log.events("exit"), std::vector<std::string>{"exit\t0"});
}

TEST(Catalogue, IsAMarkedListOfIdentifiedTexts) {
  const auto bytes = MessageCatalogue::bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "<<FMSG>>");
  // Two FF bytes close the list.
  EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
  EXPECT_EQ(bytes[bytes.size() - 1], 0xFF);
  EXPECT_EQ(MessageCatalogue::find(msg::kPathFileAccessError), "Path/File access error");
  EXPECT_EQ(MessageCatalogue::find(msg::kBreak), "*Break*");
  // An unknown number has no text of its own. find says so with an empty result, while error_text
  // always has something to print.
  EXPECT_EQ(MessageCatalogue::find(error_number(200)), std::nullopt);
  EXPECT_EQ(MessageCatalogue::error_text(error_number(200)), "Unprintable error");
}

TEST(Catalogue, ReportsTakeTheirForm) {
  // Addresses are written as four upper-case hex digits each, padded with zeros: 0x10 becomes
  // 0010. "Far heap corrupt" is the form without module or address, whereas an unprintable error
  // still says where it happened.
  const ModuleRecord card = card_module();
  EXPECT_EQ(error_report(card, msg::kOverflow, {0x1000, 0xABCD}),
            "\r\nOverflow in module KORVA    at address 1000:ABCD\r\n");
  EXPECT_EQ(error_report(card, msg::kOutOfStackSpace, {0x0001, 0x00F0}),
            "\r\nOut of stack space in module KORVA    at address 0001:00F0\r\n");
  EXPECT_EQ(error_report(card, msg::kFarHeapCorrupt, {0x1000, 0x10}), "\r\nFar heap corrupt\r\n");
  EXPECT_EQ(error_report(card, error_number(3), {0x1000, 0x10}),
            "\r\nUnprintable error in module KORVA    at address 1000:0010\r\n");
}

}  // namespace
}  // namespace korva::test
