// SPDX-License-Identifier: GPL-2.0-or-later
// The korva executable as a person runs it: options, exit statuses, and files it writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <vector>

#include "korva/config.h"
#include "support/build_tree.h"
#include "support/harness.h"

namespace korva::test {
namespace {

// Built programs are run through the shell here and judged from outside: by exit status, the two
// output streams and the files left behind. The fixture gives each test a new temporary folder
// with two picture files in it, because the card looks for them in the folder it is run from.
// Tests of missing or spoiled pictures remove or replace those files before the run. Many tests
// walk a table of command lines within one folder, so a later row can meet files that an earlier
// one left.
struct Cli : ::testing::Test {
  Cli() {
    // The first file loads at offset 0 and the second at 0x2000, where the second bank of the
    // screen starts. pattern_memory() is the screen that the two give together.
    dir.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
    dir.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  }
  // args are shell text: a redirection or a pair of quotes in them works, and a name with a space
  // needs quotes of its own.
  CommandResult korva(const std::string& args) { return run_command("'" + bin("korva") + "' " + args, dir.path()); }
  TempDir dir;
};

// The bad lines are an unknown option, an option without its value, a snapshot without its file
// and a key that does not exist. Status 2 means that the run was refused at the start; tests
// further down show status 1 for runs that began and could not write an output.
TEST_F(Cli, BadOptionsAreTheOnlyExitStatusOtherThanZero) {
  for (const char* args : {"--bogus", "--keys", "--headless --snap nowhere", "--headless --keys 9:nokey"}) {
    const CommandResult r = korva(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("korva: "), std::string::npos) << args;
    EXPECT_EQ(r.out, "") << args;
  }
  EXPECT_EQ(korva("--help").status, 0);
  EXPECT_NE(korva("--help").out.find("--snap WHEN:FILE"), std::string::npos);
}

struct Convention {
  std::string args;
  int status;
  std::string said;  // the first line on standard error
};

TEST_F(Cli, TheCommandLineFollowsTheUsualConventions) {
  dir.write("plain", {'x'});
  const std::string stages = "set_up, light_string, greeting, performance or final";
  const Convention cases[] = {
      {"extra", 2, "korva: unexpected argument 'extra'"},
      {"--headless extra", 2, "korva: unexpected argument 'extra'"},
      {"--headless -x", 2, "korva: unknown option '-x'"},
      {"--headless --snap x:y.png", 2,
       "korva: --snap: unknown moment 'x': WHEN is a stage (" + stages + "), end, or seconds"},
      {"--headless --dir /nonexistent", 2, "korva: --dir /nonexistent: No such file or directory"},
      {"--headless --dir plain", 2, "korva: --dir plain: Not a directory"},
      {"--headless --dir ''", 2, "korva: option --dir needs a folder, not an empty one"},
      {"-h", 0, ""},
  };
  for (const Convention& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = korva(c.args);
    EXPECT_EQ(r.status, c.status);
    // The first line alone is compared, so a hint may follow it. When nothing was said, find gives
    // npos and the whole empty text is compared, as in the -h row.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.said);
  }
  const CommandResult help = korva("--help");
  EXPECT_EQ(korva("-h").out, help.out);
  for (const char* stage : {"set_up", "light_string", "greeting", "performance", "final", "end", "--dir DIR"}) {
    EXPECT_NE(help.out.find(stage), std::string::npos) << stage;
  }
}

TEST_F(Cli, DirNamesThePicturesFolderAndEverythingElseStaysWhereTheUserIs) {
  std::filesystem::create_directory(dir.file("here"));
  std::filesystem::create_directory(dir.file("pics"));
  std::filesystem::rename(dir.file("screen1.bsv"), dir.file("pics/screen1.bsv"));
  std::filesystem::rename(dir.file("screen2.bsv"), dir.file("pics/screen2.bsv"));
  const CommandResult r = run_command(
      "cd here && '" + bin("korva") + "' --headless --dir ../pics --trace t.tsv --snap light_string:s.bin", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // A card that misses its pictures still ends with status 0, so the trace has to be searched for
  // an error event.
  EXPECT_EQ(read_file(dir.file("here/t.tsv")).find("\terror\t"), std::string::npos) << "the pictures were found";
  const VideoMemory pictures = pattern_memory();
  EXPECT_EQ(read_file(dir.file("here/s.bin")), std::string(pictures.bytes.begin(), pictures.bytes.end()));
  // The pictures in that folder are the card's inputs: no output may be one of them.
  const CommandResult clash = korva("--headless --dir pics --trace pics/SCREEN1.BSV");
  EXPECT_EQ(clash.status, 2);
  EXPECT_EQ(clash.err.substr(0, clash.err.find('\n')),
            "korva: --trace pics/SCREEN1.BSV: that is the card's picture file screen1.bsv");
}

TEST_F(Cli, TheRunScriptRunsTheCardWhereTheCallerStandsWithItsOwnPictures) {
  // With the fixture's pictures gone, a run that reaches the final stage must have found its
  // pictures through the script.
  std::filesystem::remove(dir.file("screen1.bsv"));
  std::filesystem::remove(dir.file("screen2.bsv"));
  // The build that the tests are part of, so that nothing is built anew.
  const std::string build = std::filesystem::path(KORVA_BIN_DIR).parent_path().string();
  const CommandResult r = run_command("KORVA_BUILD_DIR='" + build + "' '" + KORVA_SOURCE_DIR +
                                          "/scripts/run' --headless --trace trace.tsv --snap end:end.png && pwd",
                                      dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
            std::filesystem::canonical(dir.path()).string() + "\n");
  const std::string trace = read_file(dir.file("trace.tsv"));
  EXPECT_NE(trace.find("\tstage\tfinal\n"), std::string::npos) << "the card found its pictures and ran to the end";
  EXPECT_EQ(read_file(dir.file("end.png")).substr(1, 3), "PNG");
}

TEST_F(Cli, AHeadlessRunIsRepeatableToTheByte) {
  // The snapshots use the three forms of WHEN: a stage, the end and a time in seconds. The
  // scripted keys are part of the input, so a second run with the same line must repeat all four
  // files.
  const std::string args =
      "--headless --keys 0.5:x,1:y --trace t.tsv --snap final:f.png --snap end:e.bin --snap 0.7:s.bin";
  ASSERT_EQ(korva(args).status, 0);
  const std::string trace = read_file(dir.file("t.tsv")), png = read_file(dir.file("f.png")),
                    end = read_file(dir.file("e.bin")), at = read_file(dir.file("s.bin"));
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(end.size(), 16384u);
  EXPECT_EQ(at.size(), 16384u);
  ASSERT_EQ(korva(args).status, 0);
  EXPECT_EQ(read_file(dir.file("t.tsv")), trace);
  EXPECT_EQ(read_file(dir.file("f.png")), png);
  EXPECT_EQ(read_file(dir.file("e.bin")), end);
  EXPECT_EQ(read_file(dir.file("s.bin")), at);
}

// A file already there, longer than what the run writes, holds only the run's output afterwards: none of
// its old bytes is left at the end, whether the run made its outputs anew or wrote over them.
TEST_F(Cli, AnOutputWrittenOverALongerFileHoldsOnlyWhatTheRunWrote) {
  const std::string args = "--headless --trace t.tsv --wav w.wav --snap end:e.bin";
  ASSERT_EQ(korva(args).status, 0);
  const std::string made[] = {read_file(dir.file("t.tsv")), read_file(dir.file("w.wav")), read_file(dir.file("e.bin"))};
  const char* names[] = {"t.tsv", "w.wav", "e.bin"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    ASSERT_FALSE(made[i].empty()) << names[i];
    // Twice the length and 70,000 bytes more keeps the old file longer than the new output,
    // however small that is. A file not cut to its new length would end in the filler x.
    dir.write(names[i], std::vector<std::uint8_t>(made[i].size() * 2 + 70'000, 'x'));
  }
  ASSERT_EQ(korva(args).status, 0);
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const std::string now = read_file(dir.file(names[i]));
    EXPECT_EQ(now.size(), made[i].size()) << names[i];
    EXPECT_TRUE(now == made[i]) << names[i];  // the bytes themselves, without a megabyte of them printed
  }
}

// The missing picture is an error of the card itself: it is reported on standard output in the
// card's words, with CR LF, and the program still ends with 0.
TEST_F(Cli, AReportGoesToRedirectedOutputWithoutThePrompt) {
  std::remove(dir.file("screen1.bsv").c_str());
  const CommandResult r = korva("--headless");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\r\nFile not found in module KORVA    at address 1000:0033\r\n");
}

TEST_F(Cli, ConsoleWindowDrawsTheGreetingAndARedirectedOutputStillGetsItsLines) {
  // Standard output is a file here: as on the PC, the greeting goes there and is not drawn.
  const CommandResult plain = korva("--headless --snap final:plain.bin");
  const CommandResult window = korva("--headless --console window --snap final:window.bin");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(window.status, 0);
  EXPECT_EQ(window.out, plain.out);
  EXPECT_NE(window.out.find("Merry Christmas\r\n"), std::string::npos);
  EXPECT_NE(read_file(dir.file("plain.bin")), read_file(dir.file("window.bin")));
  // Drawn as a console run draws it: the same screen as with standard output on no file or pipe.
  const CommandResult console = korva("--headless --snap final:console.bin >/dev/null");
  // /dev/null is a device, neither file nor pipe, and counts as a console here, so the greeting is
  // drawn without the option.
  EXPECT_EQ(read_file(dir.file("console.bin")), read_file(dir.file("window.bin")));
  EXPECT_EQ(window.err + plain.err + console.err, "");
#if KORVA_VIDEO_OUTPUT
  // A video of the screen has no greeting then, and says so.
  EXPECT_EQ(korva("--headless --video v.mp4").err,
            "korva: the greeting went to the redirected standard output, as on the PC, and is not in the video; "
            "--console window draws it\n");
#endif
}

struct PictureFailure {
  std::function<void(TempDir&)> spoil;
  std::string report;  // the card's message, on standard output, as it always was
  std::string location;
  // HERE in the text stands for the canonical path of the folder, which is known only once the
  // folder is made.
  std::string said;  // on standard error, after "korva: "
};

TEST_F(Cli, APictureFileThatCannotBeLoadedIsNamedWithTheReasonBesideTheCardsReport) {
  // The address tells which picture failed: 1000:0033 for screen1.bsv, 1000:0042 for screen2.bsv.
  // The card's report is coarser than the reason beside it: a short header and short data are both
  // 'Bad file mode'.
  const PictureFailure cases[] = {
      {[](TempDir& d) { std::filesystem::remove(d.file("screen2.bsv")); }, "File not found", "1000:0042",
       "screen2.bsv: no such file in HERE"},
      {[](TempDir& d) {
         d.write("screen1.bsv", {0xFD, 0, 0xB8});
       },
       "Bad file mode", "1000:0033", "screen1.bsv: 3 bytes, shorter than a picture file's 7-byte header"},
      {[](TempDir& d) {
         // The bytes 0x40 0x1F, low byte first, are 0x1F40 = 8000, the length the header gives;
         // two data bytes follow its seven.
         d.write("screen2.bsv", {0xFD, 0, 0xB8, 0, 0x20, 0x40, 0x1F, 1, 2});
       },
       "Bad file mode", "1000:0042", "screen2.bsv: its header gives 8000 bytes, the file holds 2"},
      {[](TempDir& d) {
         std::filesystem::remove(d.file("screen1.bsv"));
         std::filesystem::create_directory(d.file("screen1.bsv"));
       },
       "Path/File access error", "1000:0033", "screen1.bsv: a folder, not a file"},
  };
  // Each case gets a folder of its own, since spoil leaves it damaged.
  for (const PictureFailure& c : cases) {
    TempDir d;
    d.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
    d.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
    c.spoil(d);
    const CommandResult r = run_command("'" + bin("korva") + "' --headless", d.path());
    SCOPED_TRACE(c.said);
    std::string said = c.said;
    if (const std::size_t at = said.find("HERE"); at != std::string::npos) {
      said.replace(at, 4, std::filesystem::canonical(d.path()).string());
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\r\n" + c.report + " in module KORVA    at address " + c.location + "\r\n");
    EXPECT_EQ(r.err, "korva: " + said + "\n");
  }
}

// The trace is opened before the card starts, so a path that cannot be opened is a refusal with
// status 2, not a failed write with status 1.
TEST_F(Cli, AnUnwritableTraceIsSaidOnStandardError) {
  const CommandResult r = korva("--headless --trace /nonexistent/dir/t.tsv");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("/nonexistent/dir/t.tsv"), std::string::npos);
}

// The unnamed namespace matters here: the card file tests have another Refusal with other members,
// and the two definitions must stay apart when both files are linked into one program.
struct Refusal {
  const char* args;
  const char* said;  // on standard error, after "korva: "
};

TEST_F(Cli, EveryOutputIsCheckedBeforeTheRunAndARefusalChangesNoFile) {
  dir.write("old.tsv", {'k', 'e', 'e', 'p'});
  // The link has a name of its own but leads to a picture, so a comparison of names alone would
  // not find the clash.
  ASSERT_EQ(::symlink("screen1.bsv", dir.file("link.tsv").c_str()), 0);
  std::filesystem::create_directory(dir.file("d.png"));
  const std::string pictures[2] = {read_file(dir.file("screen1.bsv")), read_file(dir.file("screen2.bsv"))};
  // Outputs are compared by the file they lead to, so ./a.bin and a.bin clash. In the row with
  // >out.tsv the shell has made the file before korva starts, which is why the loop does not ask
  // for it to be absent.
  const Refusal cases[] = {
      {"--snap end:/nonexistent/e.png", "cannot write /nonexistent/e.png: No such file or directory"},
      {"--snap end:d.png", "cannot write d.png: Is a directory"},
      {"--trace ''", "option --trace needs a file name, not an empty one"},
      {"--wav=", "option --wav needs a file name, not an empty one"},
      {"--trace old.tsv --wav old.tsv", "--wav old.tsv: the same file as --trace old.tsv"},
      {"--trace new.tsv --snap end:a.bin --snap final:./a.bin",
       "--snap final:./a.bin: the same file as --snap end:a.bin"},
      {"--trace screen1.bsv", "--trace screen1.bsv: that is the card's picture file screen1.bsv"},
      {"--wav SCREEN2.BSV", "--wav SCREEN2.BSV: that is the card's picture file screen2.bsv"},
      {"--trace link.tsv", "--trace link.tsv: that is the card's picture file screen1.bsv"},
      {"--keys 1:a --keys 2:b", "--keys is given twice: put all the keys in one list"},
      {"--trace out.tsv >out.tsv", "--trace out.tsv: the same file as standard output"},
      {"--trace old.tsv --trace new.tsv --wav /nonexistent/w.wav",
       "cannot write /nonexistent/w.wav: No such file or directory"},
  };
  std::vector<Refusal> all(std::begin(cases), std::end(cases));
#if KORVA_VIDEO_OUTPUT
  // The video takes its place only at the end, under its own name: it is checked with the others all the same.
  all.push_back({"--trace new.mp4 --video new.mp4", "--video new.mp4: the same file as --trace new.mp4"});
#endif
  for (const Refusal& c : all) {
    SCOPED_TRACE(c.args);
    const CommandResult r = korva(std::string("--headless ") + c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("korva: ") + c.said);
    EXPECT_EQ(r.out, "") << "the card did not run";
    EXPECT_EQ(read_file(dir.file("old.tsv")), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.tsv"))) << "a file made for the refused run is gone";
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.bin")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("SCREEN2.BSV")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.mp4")));
    EXPECT_FALSE(video_temporary_left(dir.file("new.mp4")));
    EXPECT_EQ(read_file(dir.file("screen1.bsv")), pictures[0]);
    EXPECT_EQ(read_file(dir.file("screen2.bsv")), pictures[1]);
  }
  // The same device twice is no mixing of files.
  EXPECT_EQ(korva("--headless --trace /dev/null --wav /dev/null").status, 0);
}

TEST_F(Cli, ASnapshotTimePastTheEndSaysThatTheScreenAtTheEndWasTaken) {
  const CommandResult r = korva("--headless --trace t.tsv --snap 99:late.bin --snap 1:early.bin");
  EXPECT_EQ(r.status, 0);
  const std::string trace = read_file(dir.file("t.tsv"));
  // The last line begins after the newline before it; the search starts at size - 2 to pass over
  // the one that ends the trace.
  const std::size_t last = trace.rfind('\n', trace.size() - 2) + 1;
  char end[32];
  // stoull stops at the tab, so it reads the time that opens the line.
  std::snprintf(end, sizeof end, "%.2f", periods_to_seconds(std::stoull(trace.substr(last))));
  EXPECT_EQ(r.err, "korva: --snap 99:late.bin: the run ended at " + std::string(end) +
                       " s, before 99 s; late.bin shows the screen at the end\n");
  EXPECT_EQ(read_file(dir.file("late.bin")).size(), 16384u);
}

// The command with KORVA, PLAY and BSV standing for the programs.
std::string with_programs(std::string command) {
  for (const auto& [name, program] :
       {std::pair{"KORVA", "korva"}, std::pair{"PLAY", "korva-play"}, std::pair{"BSV", "korva-bsv"}}) {
    // The words are upper case and the program names lower case, so the search can go on from the
    // same place without finding its own replacement, as long as no folder in the path has one of
    // the words in its name.
    for (std::size_t at = command.find(name); at != std::string::npos; at = command.find(name, at)) {
      command.replace(at, std::string(name).size(), "'" + bin(program) + "'");
    }
  }
  return command;
}

// Whether the text is whole lines of the trace, PIT<TAB>EVENT[<TAB>ARG...], and nothing else.
bool every_line_is_an_event(const std::string& text) {
  // The closing newline is required first: a trace cut in the middle of a line is refused here,
  // and each search for a newline in the loop below is then sure to succeed.
  if (text.empty() || text.back() != '\n') return false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    const std::size_t tab = line.find('\t');
    // The first character that is no digit must be the first tab. With 12a before the tab the two
    // places are 2 and 3, and the line is refused; a tab at 0 means that there is no time.
    if (tab == 0 || tab == std::string::npos || line.find_first_not_of("0123456789") != tab) return false;
    for (const char ch : line) {
      if ((ch < ' ' && ch != '\t') || ch > '~') return false;
    }
    at = end + 1;
  }
  return true;
}

struct ClosedOutput {
  const char* command;  // KORVA and PLAY stand for the programs
  int status;
  const char* trace_ends;  // the trace's last events
};

TEST_F(Cli, AClosedStandardOutputLosesOnlyTheText) {
  std::filesystem::create_directory(dir.file("empty"));
  const ClosedOutput cases[] = {
      {"KORVA --headless --trace t.tsv --wav w.wav", 0, "\tresume\n\texit\t0\n"},
      {"cd empty && KORVA --headless --trace ../t.tsv", 0, "\terror\t1035\n\texit\t0\n"},  // File not found
      {"PLAY --headless --trace t.tsv t200 'c,d'", 1, "\terror\t1005\n\texit\t1\n"},
  };
  for (const ClosedOutput& c : cases) {
    SCOPED_TRACE(c.command);
    std::filesystem::remove(dir.file("t.tsv"));
    const std::string command = with_programs(c.command);
    // The reader of the pipe has gone before the program writes its first byte.
    const CommandResult r =
        run_command("{ sleep 0.3; " + command + "; echo $? >" + dir.file("status") + "; } | true", dir.path());
    // The status of a pipeline is that of its last command, here true, so the program's own is
    // passed through a file. A program ended by the signal for a broken pipe would leave 128 + 13
    // = 141 there.
    EXPECT_EQ(read_file(dir.file("status")), std::to_string(c.status) + "\n");
    EXPECT_EQ(r.err, "");
    // The last two lines, without their times.
    const std::string trace = read_file(dir.file("t.tsv"));
    const std::size_t last = trace.rfind('\n', trace.size() - 2) + 1;
    const std::size_t before = trace.rfind('\n', last - 2) + 1;
    // Take 5, tab, resume, newline, 9, tab, exit, tab, 0, newline: last is 9, and before is 0, as
    // npos + 1 wraps to the start of the text. The two pieces begin at the tabs at 1 and 10, which
    // drops the times 5 and 9.
    const std::string ends =
        trace.substr(trace.find('\t', before), last - trace.find('\t', before)) + trace.substr(trace.find('\t', last));
    EXPECT_EQ(ends, c.trace_ends);
  }
  // This WAV is the first row's; the later rows write none.
  const std::string wav = read_file(dir.file("w.wav"));
  EXPECT_GT(wav.size(), 2'000'000u) << "the whole tune";
}

struct WriteFailure {
  const char* command;  // run in the test's directory; KORVA and PLAY stand for the programs
  const char* said;     // the one line on standard error
};

// The rows share one folder and their order counts: in.png, made by to-png before that row sets
// its limit, is the input of the row after it. A limit set with ulimit ends with the shell of its
// own row.
TEST_F(Cli, AnOutputThatCannotBeWrittenIsSaidWithItsReasonAndTheStatusIsOne) {
  const WriteFailure cases[] = {
      {"KORVA --headless --trace /dev/full", "korva: cannot write /dev/full: No space left on device\n"},
      {"KORVA --headless --wav /dev/full", "korva: cannot write /dev/full: No space left on device\n"},
      {"ln -s /dev/full full.png && KORVA --headless --snap greeting:full.png",
       "korva: cannot write full.png: No space left on device\n"},
      // Half a megabyte (blocks of 512 bytes): the WAV stops some seconds into the run; the trace goes on.
      {"ulimit -f 1000 && KORVA --headless --trace t.tsv --wav w.wav", "korva: cannot write w.wav: File too large\n"},
      {"PLAY --headless --wav /dev/full t200 c", "korva-play: cannot write /dev/full: No space left on device\n"},
      // Two blocks: the trace stops at its last whole line; the snapshots are not there at all, and one
      // that was there before is as it was.
      {"ulimit -f 2 && KORVA --headless --trace cut.tsv", "korva: cannot write cut.tsv: File too large\n"},
      {"echo old >old.bin && ulimit -f 2 && KORVA --headless --snap end:new.png --snap end:old.bin",
       "korva: cannot write new.png: File too large\nkorva: cannot write old.bin: File too large\n"},
      {"BSV to-png screen1.bsv screen2.bsv in.png && ulimit -f 1 && BSV to-png screen1.bsv screen2.bsv out.png",
       "korva-bsv: cannot write out.png: File too large\n"},
      {"ulimit -f 4 && BSV from-png in.png a.bsv b.bsv", "korva-bsv: cannot write a.bsv: File too large\n"},
  };
  for (const WriteFailure& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string command = with_programs(c.command);
    const CommandResult r = run_command(command, dir.path());
    // By default a write past the limit of ulimit -f ends a process by a signal. Status 1 together
    // with the message shows that the programs live on to report it.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.said);
  }
  // What the full file holds is a WAV all the same, whose header claims only what is there; the trace
  // went on to the end.
  const std::string wav = read_file(dir.file("w.wav"));
  ASSERT_GE(wav.size(), 44u);
  // Reads four bytes, low byte first. Each is made unsigned before use, as a char may be negative,
  // and the highest is widened before the shift by 24, which an int might not hold.
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(wav[at]) | static_cast<std::uint8_t>(wav[at + 1]) << 8 |
                                      static_cast<std::uint8_t>(wav[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(wav[at + 3])) << 24);
  };
  // Offset 40 holds the length of the sound data, and offset 4 the length of all that follows the
  // first 8 bytes, so the second is 36 more than the first. The data cannot be claimed longer than
  // what follows the 44 header bytes.
  EXPECT_GT(u32(40), 0u);
  EXPECT_LE(u32(40), wav.size() - 44);
  EXPECT_EQ(u32(4), 36 + u32(40));
  const std::string trace = read_file(dir.file("t.tsv"));
  EXPECT_EQ(trace.substr(trace.rfind('\t', trace.size() - 3)), "\t0\n");
  const std::string cut = read_file(dir.file("cut.tsv"));
  EXPECT_GT(cut.size(), 1000u);
  // A block of ulimit -f is 512 bytes in some shells and 1024 in others. Two blocks are then 1024
  // or 2048 bytes, and the bounds take both.
  EXPECT_LE(cut.size(), 1024u * 2);
  EXPECT_TRUE(every_line_is_an_event(cut)) << cut.substr(cut.size() - 40);
  EXPECT_EQ(read_file(dir.file("old.bin")), "old\n");
  for (const char* absent : {"new.png", "out.png", "a.bsv", "b.bsv"}) {
    EXPECT_FALSE(std::filesystem::exists(dir.file(absent))) << absent;
  }
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(e.path().string().ends_with(".part")) << e.path() << " is left";
  }
}

// A newly opened file takes the lowest free descriptor. With 1 or 2 closed, a trace could get that
// number, and text meant for the stream would end up in it. The commands bring about such text: a
// snapshot time past the end, and an octave out of range.
TEST_F(Cli, AClosedStandardDescriptorIsNoPlaceForAnOutput) {
  // Each program's text to standard output or error goes nowhere, and none of it into the trace or the WAV.
  const char* commands[] = {
      "{ KORVA --headless --trace t.tsv --snap 99:s.bin >&- 2>&-; }",
      "{ PLAY --headless --trace t.tsv t200 o9c >&-; }",
      "{ PLAY --headless --wav t.tsv t200 o9c >&- 2>&-; }",
  };
  for (const char* c : commands) {
    SCOPED_TRACE(c);
    run_command(with_programs(c), dir.path());
    const std::string written = read_file(dir.file("t.tsv"));
    ASSERT_FALSE(written.empty());
    // The last command writes a WAV under the trace's name, so the first bytes decide which check
    // applies. The word octave belongs to the message that o9c brings.
    if (written.starts_with("RIFF")) {
      EXPECT_EQ(written.find("octave"), std::string::npos);
    } else {
      EXPECT_TRUE(every_line_is_an_event(written)) << written;
    }
  }
}

TEST_F(Cli, AHeadlessRunLoadsNeitherSdlNorFfmpeg) {
  // The dynamic loader names every file it loads, at start-up and later alike.
  for (const char* program : {"korva", "korva-play"}) {
    SCOPED_TRACE(program);
    const std::string args = std::string(program) == "korva" ? " --headless --wav w.wav" : " --headless c";
    const CommandResult r = run_command("LD_DEBUG=files '" + bin(program) + "'" + args, dir.path());
    EXPECT_EQ(r.status, 0);
    // LD_DEBUG is a feature of the glibc loader, which writes to standard error. If it wrote
    // nothing, the checks for absent names below would pass without showing anything.
    EXPECT_NE(r.err.find("libc.so"), std::string::npos) << "the loader said nothing";
    for (const char* library : {"SDL", "libav", "korva-live", "korva-video"}) {
      EXPECT_EQ(r.err.find(library), std::string::npos) << library;
    }
  }
}

TEST_F(Cli, WhatTheSystemRefusesIsSaidAndEndsTheRunWithStatusOne) {
  // As root no limit on processes holds: the run is another user's.
  const std::string user =
      ::geteuid() == 0 ? "env HOME=/nonexistent setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  // The run may belong to user 65534, who has to be able to write in the folder that the test's
  // user made.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  std::vector<std::string> commands = {"prlimit --nproc=1 " + user + "KORVA --headless --trace /dev/null",
                                       "prlimit --nproc=1 " + user + "PLAY --headless c"};
#if KORVA_VIDEO_OUTPUT && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Limits on memory met at different places of loading and starting the encoders.
  for (const char* limit : {"150000", "200000", "250000", "300000"}) {
    // ulimit -v counts in KiB, so the limits are about 146 to 293 MiB. Builds with the address or
    // thread sanitizer are left out, since those reserve far more address space than that.
    commands.push_back(std::string("ulimit -v ") + limit + " && KORVA --headless --video v.mp4");
  }
#endif
  for (const std::string& c : commands) {
    SCOPED_TRACE(c);
    const CommandResult r = run_command(with_programs(c), dir.path());
    // Either status will do, as the refusal can come at different points. What is ruled out is a
    // crash, or an exception that nothing caught, which libstdc++ announces with 'terminate
    // called'.
    EXPECT_TRUE(r.status == 1 || r.status == 2) << r.status << ": " << r.err;
    EXPECT_NE(r.err.find("korva"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    if (c.starts_with("prlimit")) {
      EXPECT_NE(r.err.find(": the system refused a thread: "), std::string::npos) << r.err;
    }
    EXPECT_FALSE(video_temporary_left(dir.file("v.mp4")));
  }
}

#if KORVA_VIDEO_OUTPUT
TEST_F(Cli, WithoutTheVideoOutputAVideoIsRefusedInWords) {
  // The program alone, away from its build's lib/korva.
  const std::string alone = dir.file("korva");
  // The module is looked for from the place of the program itself, so a copy in a folder without
  // lib/korva finds none.
  std::filesystem::copy_file(bin("korva"), alone);
  const CommandResult r = run_command("'" + alone + "' --headless --video card.mp4", dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("korva: the video output is missing (no "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/korva/korva-video.so)"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("card.mp4")));
}
#endif

#if KORVA_LIVE_HOST
TEST_F(Cli, WithoutTheLiveHostALiveRunSaysSoAndHeadlessStillRuns) {
  struct Case {
    const char* program;
    const char* args;
  };
  for (const Case& c : {Case{"korva", ""}, Case{"korva-play", "c"}}) {
    SCOPED_TRACE(c.program);
    // The program alone, away from its build's lib/korva.
    const std::string alone = dir.file(c.program);
    std::filesystem::copy_file(bin(c.program), alone);
    const CommandResult live = run_command("'" + alone + "' " + c.args, dir.path());
    EXPECT_EQ(live.status, 2);
    EXPECT_NE(live.err.find(std::string(c.program) + ": the live host is missing"), std::string::npos) << live.err;
    EXPECT_NE(live.err.find("/korva/korva-live.so"), std::string::npos) << live.err;
    EXPECT_NE(live.err.find("run with --headless"), std::string::npos) << live.err;
    EXPECT_EQ(live.out, "");
    // The same copy still runs with --headless: the module is needed for a live run alone.
    EXPECT_EQ(run_command("'" + alone + "' --headless " + c.args, dir.path()).status, 0);
  }
}

TEST_F(Cli, ALiveHostThatIsNoModuleOfThisVersionIsRefusedInWords) {
  struct Case {
    const char* module;  // what stands where the live host's module should be
    const char* said;
  };
  const Case cases[] = {
      {"a text", "korva: cannot load the live host: "},
      {"another version's", "/lib/korva/korva-live.so is from korva 0.0.0-other, not from korva " KORVA_VERSION},
      // Mapped as it stands, it would fault inside the dynamic loader.
      {"one cut short", "/lib/korva/korva-live.so is cut short: 300000 bytes, of at least "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    // The program with a module folder of its own, as an install has.
    TempDir prefix;
    std::filesystem::create_directories(prefix.file("bin"));
    std::filesystem::create_directories(prefix.file("lib/korva"));
    std::filesystem::copy_file(bin("korva"), prefix.file("bin/korva"));
    // The row's module text also selects how the file is made. A text that matches neither
    // comparison gets the copy of the other version's module.
    if (std::string(c.module) == "a text") {
      prefix.write("lib/korva/korva-live.so", {'n', 'o', 't', ' ', 'o', 'n', 'e', '\n'});
    } else if (std::string(c.module) == "one cut short") {
      const std::string whole = read_file(bin("../lib/korva/korva-live.so"));
      // Were the module no longer than 300,000 bytes, the cut would not shorten it and the row
      // would test nothing.
      ASSERT_GT(whole.size(), 300000u);
      prefix.write("lib/korva/korva-live.so", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 300000));
    } else {
      std::filesystem::copy_file(KORVA_OTHER_VERSION_MODULE, prefix.file("lib/korva/korva-live.so"));
    }
    // Without --headless this is a live run, which gets as far as loading the module.
    const CommandResult r = run_command("'" + prefix.file("bin/korva") + "'", dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}
#endif

}  // namespace
}  // namespace korva::test
