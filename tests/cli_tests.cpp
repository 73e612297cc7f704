// The korva executable as a person runs it: options, exit statuses, and files it writes.

#include <gtest/gtest.h>

#include "support/harness.h"

namespace korva::test {
namespace {

struct Cli : ::testing::Test {
  Cli() {
    dir.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
    dir.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  }
  CommandResult korva(const std::string& args) { return run_command("'" + bin("korva") + "' " + args, dir.path()); }
  TempDir dir;
};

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

TEST_F(Cli, AHeadlessRunIsRepeatableToTheByte) {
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

TEST_F(Cli, AReportGoesToRedirectedOutputWithoutThePrompt) {
  std::remove(dir.file("screen1.bsv").c_str());
  const CommandResult r = korva("--headless");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\r\nFile not found in module KORVA    at address 1000:0033\r\n");
}

TEST_F(Cli, AnUnwritableTraceIsSaidOnStandardError) {
  const CommandResult r = korva("--headless --trace /nonexistent/dir/t.tsv");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("/nonexistent/dir/t.tsv"), std::string::npos);
}

}  // namespace
}  // namespace korva::test
