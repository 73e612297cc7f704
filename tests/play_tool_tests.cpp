// korva-play as its users run it, and --wav on the card's headless run.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/session.h"
#include "support/harness.h"

namespace korva::test {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs korva-play with the arguments (already quoted for the shell) in `dir`.
ToolRun play(const TempDir& dir, const std::string& args) {
  const std::string command = "cd '" + dir.path() + "' && " KORVA_BIN_DIR "/korva-play " + args + " >out.txt 2>err.txt";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir.file("out.txt")), slurp(dir.file("err.txt"))};
}

std::uint64_t wav_samples_until(Periods end) { return end * 48000 / kTimerHz + 1; }

Periods exit_time(const std::string& trace) {
  const std::size_t at = trace.rfind("\texit\t");
  const std::size_t line = trace.rfind('\n', at);
  return std::stoull(trace.substr(line == std::string::npos ? 0 : line + 1));
}

TEST(KorvaPlay, PlaysTheStringsInOrderWithTheirSettingsAndWaitsForTheSound) {
  TempDir dir;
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
  EXPECT_EQ(trace.substr(trace.rfind(off)), off + std::to_string(exit_time(trace)) + "\texit\t0\n");
  EXPECT_EQ(slurp(dir.file("t.wav")).size(), 44 + 2 * wav_samples_until(exit_time(trace)));
}

TEST(KorvaPlay, ARunTimeErrorIsReportedAsTheCardReportsItWithStatusOne) {
  TempDir dir;
  const ToolRun r = play(dir, "--headless --trace t.tsv t200 'c,d'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\r\nIllegal function call in module KORVA    at address 1000:0002\r\n");
  const std::string trace = slurp(dir.file("t.tsv"));
  EXPECT_NE(trace.find("\terror\t1005\n"), std::string::npos);
  EXPECT_EQ(trace.find("\ttone\t"), std::string::npos);  // the end cuts off what was queued
}

TEST(KorvaPlay, VariablesGiveXAndEqualsSomethingToReferTo) {
  TempDir dir;
  const ToolRun r = play(dir, "--headless --trace t.tsv --var 'tune$=cd' --var 'o%=3' 'o={o%}' 'x{tune$}'");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string trace = slurp(dir.file("t.tsv"));
  EXPECT_NE(trace.find("\ttone\t1\t262\t2281\n"), std::string::npos);  // C of octave 3
  EXPECT_NE(trace.find("\ttone\t1\t262\t2032\n"), std::string::npos);  // D of octave 3

  const ToolRun deep = play(dir, "--headless --stack 120 --var 'a$=c' 'x{a$}'");
  EXPECT_EQ(deep.status, 1);
  EXPECT_EQ(deep.out, "\r\nOut of stack space in module KORVA    at address 1000:0001\r\n");
}

TEST(KorvaPlay, ABadCommandLineIsRefusedWithStatusTwo) {
  TempDir dir;
  for (const char* args : {"--headless", "--headless --volume 3 c", "--headless 'x{none$}'", "--headless --var x c",
                           "--headless --var 'n%=70000' c"}) {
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

TEST(KorvaWav, TheCardsHeadlessRunWritesItsSoundFromStartToEnd) {
  Harness h;  // for its directory with the pictures
  Options o;
  o.headless = true;
  o.trace_path = h.dir.file("t.tsv");
  o.wav_path = h.dir.file("t.wav");
  const SessionResult r = run_headless(o, StandardHandles{true, true, [](std::string_view) {}}, h.dir.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(slurp(o.wav_path).size(), 44 + 2 * wav_samples_until(exit_time(slurp(o.trace_path))));

  o.wav_path = h.dir.file("no/such/dir/t.wav");
  const SessionResult bad = run_headless(o, StandardHandles{true, true, [](std::string_view) {}}, h.dir.path());
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_FALSE(bad.errors.empty());
}

}  // namespace
}  // namespace korva::test
