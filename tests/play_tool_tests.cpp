// SPDX-License-Identifier: GPL-2.0-or-later
// korva-play as its users run it, and --wav on the card's headless run.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/card_session.h"
#include "support/build_tree.h"
#include "support/harness.h"

namespace korva::test {
namespace {

// Binary mode keeps the carriage returns of the reports and each byte of a WAV, so texts and sizes
// can be compared exactly. A file that cannot be opened gives an empty string, so a missing trace
// or sound shows up only in the expectations that follow.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ToolRun {
  // Exit statuses run from 0 to 255, so -1 cannot be mistaken for one that the tool returned.
  int status = -1;
  std::string out, err;
};

// Runs korva-play with the arguments (already quoted for the shell) in `dir`.
ToolRun play(const TempDir& dir, const std::string& args) {
  // The tool starts inside `dir`, so relative names such as t.tsv land there and KORVA_BIN_DIR has
  // to be valid from that directory. Each call overwrites out.txt and err.txt, which is why both
  // are read into the result before the next run; traces and WAVs from earlier runs stay.
  const std::string command = "cd '" + dir.path() + "' && " KORVA_BIN_DIR "/korva-play " + args + " >out.txt 2>err.txt";
  const int raw = std::system(command.c_str());
  // What std::system gives is a wait status, not the exit status itself. A shell that did not exit
  // normally, or could not be started, comes out as -1.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir.file("out.txt")), slurp(dir.file("err.txt"))};
}

// Samples fall at time 0 and then 48,000 times a second, so the one at time 0 has to be added to
// the rounded-down count: an end at exactly kTimerHz, one second, gives 48,001.
std::uint64_t wav_samples_until(Periods end) { return end * 48000 / kTimerHz + 1; }

Periods exit_time(const std::string& trace) {
  // The time is the first field of its line, so the search goes from the last exit event back to
  // the newline before it, and stoull stops at the tab after the digits. Without an exit event in
  // a trace that ends with a newline, nothing is left to convert and stoull throws, which fails
  // the test.
  const std::size_t at = trace.rfind("\texit\t");
  const std::size_t line = trace.rfind('\n', at);
  return std::stoull(trace.substr(line == std::string::npos ? 0 : line + 1));
}

TEST(KorvaPlay, PlaysTheStringsInOrderWithTheirSettingsAndWaitsForTheSound) {
  TempDir dir;
  // The three strings share one music state: the first only sets tempo, length, octave and
  // articulation, the second plays E with them, and the third changes just the length. Hence E
  // sounds for 157 ticks as a quarter note and C for 315 as a half note.
  const ToolRun r = play(dir, "--headless --trace t.tsv --wav t.wav t200l4o2mn e 'l2 c'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::string trace = slurp(dir.file("t.tsv"));
  EXPECT_NE(trace.find("\tmusic\t3\n"), std::string::npos);
  EXPECT_NE(trace.find("\treturned\t3\n"), std::string::npos);
  EXPECT_NE(trace.find("\ttone\t1\t157\t3615\n"), std::string::npos);
  EXPECT_NE(trace.find("\ttone\t1\t315\t4554\n"), std::string::npos);
  // The run ends as the output switches itself off, and the sound lasts as long as the run.
  const std::string off = std::to_string(exit_time(trace)) + "\toutput\toff\n";
  // Comparing everything from the switching-off to the end of the trace shows that these are the
  // last two lines and carry the same time.
  EXPECT_EQ(trace.substr(trace.rfind(off)), off + std::to_string(exit_time(trace)) + "\texit\t0\n");
  // The file is 44 bytes of header and two bytes for each sample, so its size alone gives the
  // length of the sound.
  EXPECT_EQ(slurp(dir.file("t.wav")).size(), 44 + 2 * wav_samples_until(exit_time(trace)));
}

TEST(KorvaPlay, ARunTimeErrorIsReportedAsTheCardReportsItWithStatusOne) {
  TempDir dir;
  const ToolRun r = play(dir, "--headless --trace t.tsv t200 'c,d'");
  EXPECT_EQ(r.status, 1);
  // The offset in the address is the number of the failing string: 0002 here, and 0001 where the
  // first string runs out of stack.
  EXPECT_EQ(r.out, "\r\nIllegal function call in module KORVA    at address 1000:0002\r\n");
  const std::string trace = slurp(dir.file("t.tsv"));
  EXPECT_NE(trace.find("\terror\t1005\n"), std::string::npos);
  EXPECT_EQ(trace.find("\ttone\t"), std::string::npos);             // the end cuts off what was queued
  EXPECT_EQ(trace.substr(trace.rfind("\texit\t")), "\texit\t1\n");  // as the process ends

  // Both outputs on one terminal: where the string is wrong comes first, then the report.
  const std::string command =
      "cd '" + dir.path() + "' && " KORVA_BIN_DIR "/korva-play --headless t200 'c,d' >both.txt 2>&1";
  // play() splits the two outputs, so this run goes to the shell directly. With 2>&1 both write to
  // the same open file, and both.txt keeps the order in which the bytes really went out.
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_EQ(slurp(dir.file("both.txt")),
            "korva-play: string 2, character 2 (','): a command is expected: a note A to G, L, M, N, O, "
            "P, T, X, < or >\n\r\nIllegal function call in module KORVA    at address 1000:0002\r\n");
}

TEST(KorvaPlay, CheckSaysWhatIsWrongWithEveryStringAndPlaysNothing) {
  TempDir dir;
  // Checking goes on after a faulty string but gives one message for each: zz is reported at its
  // first z only, and the o7 after it is still found.
  const ToolRun bad = play(dir, "--check t200 o9c 'l4 c' zz 'o7'");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "korva-play: string 2, character 2 ('9'): an octave is 0 to 6\n"
            "korva-play: string 4, character 1 ('z'): a command is expected: a note A to G, L, M, N, O, P, T, X, < "
            "or >\n"
            "korva-play: string 5, character 2 ('7'): an octave is 0 to 6\n");
  const ToolRun good = play(dir, "--check t200l4o2mn e e l2e");
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out + good.err, "");
  const ToolRun deep = play(dir, "--check --stack 120 --var 'a$=c' c 'x{a$}'");
  EXPECT_EQ(deep.err,
            "korva-play: string 2, character 1 ('x'): X needs 124 bytes of the run-time stack here, 120 "
            "are left\n");
  // Asking for a recording of a run that plays nothing is a command-line error, status 2 rather
  // than the 1 of a faulty string, and it must be refused before the file is created.
  const ToolRun outputs = play(dir, "--check --wav t.wav c");
  EXPECT_EQ(outputs.status, 2);
  EXPECT_FALSE(std::filesystem::exists(dir.file("t.wav")));
}

struct MusicErrorCase {
  std::string args;  // quoted for the shell
  std::string said;  // the line on standard error, after "korva-play: string "
};

// Every error a music string can meet (the dots' limit and a refused tone cannot be reached: no note lasts
// more than 3,000 units, none is below 65 Hz).
TEST(KorvaPlay, EveryMusicErrorSaysWhereTheStringIsWrongAndWhatWasExpected) {
  TempDir dir;
  const std::string command = "a command is expected: a note A to G, L, M, N, O, P, T, X, < or >";
  // Characters count from 1 and blanks count too: in '  d ,e' the comma is character 5. A missing
  // value is reported at its command's letter (T at character 1), a value out of range at its
  // first digit (T31 at character 2). For a text played by X, both the place within the variable
  // and the place of the X are given.
  const MusicErrorCase cases[] = {
      {"O9", "1, character 2 ('9'): an octave is 0 to 6"},
      {"t200 'c,d'", "2, character 2 (','): " + command},
      {"c '  d ,e'", "2, character 5 (','): " + command},
      {"\"$(printf 'c\\001')\"", "1, character 2 (byte 01 hex): " + command},
      {"LC", "1, character 1 ('L'): L needs a length, 1 to 64"},
      {"L65", "1, character 2 ('6'): a length is 1 to 64"},
      {"N", "1, character 1 ('N'): N needs a note's number, 0 to 84"},
      {"N85", "1, character 2 ('8'): a note's number is 0 to 84"},
      {"o", "1, character 1 ('o'): O needs an octave, 0 to 6"},
      {"'O -1'", "1, character 3 ('-'): an octave is 0 to 6"},
      {"P", "1, character 1 ('P'): P needs a pause's length, 0 to 64"},
      {"P65", "1, character 2 ('6'): a pause's length is 0 to 64"},
      {"T", "1, character 1 ('T'): a tempo is 32 to 255"},
      {"T31", "1, character 2 ('3'): a tempo is 32 to 255"},
      {"M", "1, character 1 ('M'): M needs F, B, N, L or S after it"},
      {"MX", "1, character 2 ('X'): after M comes F, B, N, L or S"},
      {"E#", "1, character 2 ('#'): E# names no note of the octave"},
      {"F-", "1, character 2 ('-'): F- names no note of the octave"},
      {"O+", "1, character 2 ('+'): a number must follow the sign"},
      {"O12345C", "1, character 7 ('C'): a number of five digits must end the text"},
      {"C65", "1, character 2 ('6'): a note's length is 1 to 64"},
      {"cX", "1, character 2 ('X'): a variable's reference of three bytes follows X and ="},
      {"O=1", "1, character 2 ('='): a variable's reference of three bytes follows X and ="},
      {"cXabc", "1, character 2 ('X'): a variable's reference begins with a type code of 0 to 8"},
      {"--var 'a$=o4 o9' 'cx{a$}'", "1, character 5 ('9') of a$, played by X at character 2: an octave is 0 to 6"},
      {"--var 'a$=c' 'o={a$}'", "1, character 2 ('='): = takes a number's variable, not a text's"},
      {"--var 'n%=3' 'x{n%}'", "1, character 1 ('x'): X takes a text's variable, not a number's"},
      {"--stack 120 --var 'a$=c' 'x{a$}'",
       "1, character 1 ('x'): X needs 124 bytes of the run-time stack here, 120 are left"},
  };
  for (const MusicErrorCase& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = play(dir, "--headless " + c.args);
    EXPECT_EQ(r.status, 1);
    // The whole of standard error is compared, so a second message or a stray warning fails the
    // case as well.
    EXPECT_EQ(r.err, "korva-play: string " + c.said + "\n");
    EXPECT_EQ(r.out.substr(0, 2), "\r\n") << "the report on standard output is the card's own";
  }
}

TEST(KorvaPlay, VariablesGiveXAndEqualsSomethingToReferTo) {
  TempDir dir;
  // The octave set through o% in the first string must still hold in the second, where X plays the
  // text of tune$.
  const ToolRun r = play(dir, "--headless --trace t.tsv --var 'tune$=cd' --var 'o%=3' 'o={o%}' 'x{tune$}'");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string trace = slurp(dir.file("t.tsv"));
  // One octave up roughly halves the divisor, from the 4554 of octave 2 to 2281. No tempo is set
  // here, and 262 ticks against 157 at tempo 200 fit a tempo of 120: 157 * 200 / 120 is about 262.
  EXPECT_NE(trace.find("\ttone\t1\t262\t2281\n"), std::string::npos);  // C of octave 3
  EXPECT_NE(trace.find("\ttone\t1\t262\t2032\n"), std::string::npos);  // D of octave 3

  const ToolRun deep = play(dir, "--headless --stack 120 --var 'a$=c' 'x{a$}'");
  EXPECT_EQ(deep.status, 1);
  EXPECT_EQ(deep.out, "\r\nOut of stack space in module KORVA    at address 1000:0001\r\n");
}

TEST(KorvaPlay, ABadCommandLineIsRefusedWithStatusTwo) {
  TempDir dir;
  // In order: no string at all, a volume above 100, a volume that is no number, a variable never
  // defined, a definition without =, an integer too large for a % variable, and a value for a
  // switch that takes none. All must be refused before anything plays, so standard output stays
  // empty.
  for (const char* args :
       {"--headless", "--headless --volume 101 c", "--headless --volume x c", "--headless 'x{none$}'",
        "--headless --var x c", "--headless --var 'n%=70000' c", "--headless=no c"}) {
    SCOPED_TRACE(args);
    const ToolRun r = play(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  const ToolRun help = play(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: korva-play"), std::string::npos);
}

TEST(KorvaPlay, ItsHelpSummarisesTheMusicLanguage) {
  TempDir dir;
  const ToolRun help = play(dir, "--help");
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"A to G",
                           "# or +",
                           "- lowers",
                           "dots",
                           "L n",
                           "O n",
                           "< and >",
                           "N n",
                           "N40;8",
                           "P n",
                           "T n",
                           "MN ML MS",
                           "legato",
                           "staccato",
                           "MF MB",
                           "background",
                           "X{NAME$}",
                           "={NAME}",
                           "modulo 256",
                           "--mute",
                           "--volume PERCENT",
                           "an X needs 124 bytes"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(play(dir, "-h").out, help.out);
  // What the help says an X needs, it needs: 124 bytes for one in the string itself.
  EXPECT_EQ(play(dir, "--headless --stack 124 --var 'a$=c' 'x{a$}'").status, 0);
  // One byte less must fail, which pins the limit from both sides. It fails as a run-time error
  // with status 1, since the command line itself is valid.
  EXPECT_EQ(play(dir, "--headless --stack 123 --var 'a$=c' 'x{a$}'").status, 1);
}

TEST(KorvaWav, TheCardsHeadlessRunWritesItsSoundFromStartToEnd) {
  Harness h;  // for its directory with the pictures
  Options o;
  o.headless = true;
  o.trace_path = h.dir.file("t.tsv");
  o.wav_path = h.dir.file("t.wav");
  // The session is called in this process instead of through the tool, and the lambda throws away
  // whatever the card would print.
  const SessionResult r = run_headless(o, StandardHandles{true, true, [](std::string_view) {}}, h.dir.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(slurp(o.wav_path).size(), 44 + 2 * wav_samples_until(exit_time(slurp(o.trace_path))));

  // Only the WAV path differs from the run that succeeded, so the failure can come from nothing
  // else. It must be reported in the result, with the status of a bad command line.
  o.wav_path = h.dir.file("no/such/dir/t.wav");
  const SessionResult bad = run_headless(o, StandardHandles{true, true, [](std::string_view) {}}, h.dir.path());
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_FALSE(bad.errors.empty());
}

}  // namespace
}  // namespace korva::test
