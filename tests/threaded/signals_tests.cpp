// SPDX-License-Identifier: GPL-2.0-or-later
// Signals to a headless run, as a live one takes them: SIGTERM and SIGHUP end it at once through its closing
// steps with every output finished and the shell's status 128 + N; SIGINT is Ctrl+Break.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/process.h"

namespace korva::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What is written into the FIFO until it holds `until` (never: until its writer closes it).
std::string read_all(int fd, const std::string& until = {}) {
  std::string out;
  char buffer[4096];
  while (until.empty() || out.find(until) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30'000) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// The trace's events, without their times.
std::vector<std::string> events_of(const std::string& trace) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < trace.size();) {
    const std::size_t end = trace.find('\n', at);
    const std::string line = trace.substr(at, end - at);
    out.push_back(line.substr(line.find('\t') + 1));
    at = end == std::string::npos ? trace.size() : end + 1;
  }
  return out;
}

bool holds(const std::vector<std::string>& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

struct SignalCase {
  const char* what;
  int signal;
  int status;
  bool break_end;  // Ctrl+Break: the greeting's pause ends and the first music string stops the card
};

TEST(HeadlessSignals, EndTheRunAsALiveOneDoes) {
  for (const SignalCase c : {SignalCase{"SIGTERM", SIGTERM, 143, false}, SignalCase{"SIGHUP", SIGHUP, 129, false},
                             SignalCase{"SIGINT", SIGINT, 0, true}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
    dir.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
    // The greeting's snapshot into a FIFO whose reader reads nothing yet, through a buffer of one page:
    // the run is held as the greeting begins, while the signal comes.
    ASSERT_EQ(::mkfifo(dir.file("s.bin").c_str(), 0600), 0);
    const int fifo = ::open(dir.file("s.bin").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_GE(::fcntl(fifo, F_SETPIPE_SZ, 4096), 0);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    SpawnSetup s;
    s.argv = {bin("korva"), "--headless", "--trace", "t.tsv", "--wav", "w.wav", "--snap", "greeting:s.bin"};
    s.directory = dir.path();
    s.stdout_fd = out[1];
    ChildProcess korva(s);
    ::close(out[1]);
    std::this_thread::sleep_for(300ms);
    korva.signal(c.signal);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(read_all(fifo).size(), 16384u) << "the snapshot is whole";
    ::close(fifo);
    const std::string said = read_all(out[0]);
    ::close(out[0]);
    EXPECT_EQ(korva.wait(30s), c.status);

    const std::vector<std::string> events = events_of(read_file(dir.file("t.tsv")));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "exit\t0") << "the closing steps ran";
    EXPECT_TRUE(holds(events, "stage\tgreeting"));
    EXPECT_EQ(holds(events, "error\t800D"), c.break_end);
    EXPECT_EQ(holds(events, "music\t1"), c.break_end) << "a signal that ends the run ends it in the pause";
    EXPECT_FALSE(holds(events, "music\t2"));
    EXPECT_EQ(said.find("*Break*") != std::string::npos, c.break_end);
    const std::string wav = read_file(dir.file("w.wav"));
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(static_cast<unsigned char>(wav[40]) | static_cast<unsigned char>(wav[41]) << 8 |
                  static_cast<unsigned char>(wav[42]) << 16 | static_cast<unsigned char>(wav[43]) << 24,
              static_cast<int>(wav.size() - 44))
        << "the WAV is finished";
  }
}

TEST(HeadlessSignals, AnOutputWaitingForItsReaderHoldsNoSignal) {
  // A FIFO with no reader, as an output or as the settings file: the signal ends the program with its
  // status as it waits there, and no run begins.
  struct Case {
    const char* what;
    std::vector<std::string> argv;  // in the folder, with the FIFO f
    bool settings;                  // the FIFO is the settings file
    int signal;
  };
  const Case cases[] = {
      {"korva's trace", {bin("korva"), "--headless", "--trace", "f"}, false, SIGTERM},
      {"korva's WAV, Ctrl+C", {bin("korva"), "--headless", "--wav", "f"}, false, SIGINT},
      {"korva-play's trace", {bin("korva-play"), "--headless", "--trace", "f", "c"}, false, SIGHUP},
      {"korva's settings", {bin("korva"), "--headless", "--trace", "t.tsv"}, true, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directory(dir.file("korva"));
    ASSERT_EQ(::mkfifo(dir.file(c.settings ? "korva/korva.conf" : "f").c_str(), 0600), 0);
    SpawnSetup s;
    s.argv = c.argv;
    s.directory = dir.path();
    s.env = {"XDG_CONFIG_HOME=" + dir.path()};
    ChildProcess program(s);
    std::this_thread::sleep_for(300ms);
    program.signal(c.signal);
    const std::optional<int> status = program.wait(10s);
    if (c.settings) {
      EXPECT_EQ(status, 0) << "a FIFO is no settings file: the run went on without it";
    } else {
      EXPECT_EQ(status, 128 + c.signal);
    }
  }
}

// A text that sounds nothing, played twenty thousand times over: more than a billion commands, and no wait
// among them.
std::vector<std::string> endless_strings() {
  std::string text, string;
  for (int i = 0; i < 60'000; ++i) text += "O3";
  for (int i = 0; i < 20'000; ++i) string += "X{A$}";
  return {"--var", "A$=" + text, string};
}

TEST(PlaySignals, CtrlCEndsKorvaPlayWithinHalfASecondWhateverItInterprets) {
  struct Case {
    const char* what;
    int signal;
    int status;
  };
  for (const Case c : {Case{"SIGINT", SIGINT, 130}, Case{"SIGTERM", SIGTERM, 143}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    SpawnSetup s;
    s.argv = {bin("korva-play"), "--headless", "--trace", "t.tsv"};
    const std::vector<std::string> strings = endless_strings();
    s.argv.insert(s.argv.end(), strings.begin(), strings.end());
    s.directory = dir.path();
    ChildProcess play(s);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(play.running());
    const auto sent = Clock::now();
    play.signal(c.signal);
    EXPECT_EQ(play.wait(10s), c.status);
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    std::printf("%s: ended %.0f ms after the signal\n", c.what, seconds * 1e3);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(seconds, 1.5);  // the sanitizers slow the interpreter down
#else
    EXPECT_LT(seconds, 0.5);
#endif
    const std::vector<std::string> events = events_of(read_file(dir.file("t.tsv")));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "exit\t0");
  }
}

TEST(PlaySignals, CtrlCDuringATuneIsCtrlBreak) {
  TempDir dir;
  SpawnSetup s;
  // Whole notes at the slowest tempo: a tune that takes seconds to interpret, even headless.
  std::string tune = "T32L1";
  for (int i = 0; i < 30000; ++i) tune += "C";
  s.argv = {bin("korva-play"), "--headless", "--trace", "t.tsv", tune};
  s.directory = dir.path();
  // The trace into a FIFO, read as it is written: its first tone is the tune playing. A signal before the
  // run has begun would end the program as it is.
  ASSERT_EQ(::mkfifo(dir.file("t.tsv").c_str(), 0600), 0);
  const int fifo = ::open(dir.file("t.tsv").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  s.stdout_fd = out[1];
  ChildProcess play(s);
  ::close(out[1]);
  std::string trace = read_all(fifo, "\ttone\t");
  ASSERT_NE(trace.find("\ttone\t"), std::string::npos) << trace;
  play.signal(SIGINT);
  trace += read_all(fifo);
  ::close(fifo);
  EXPECT_EQ(play.wait(10s), 1);
  EXPECT_EQ(read_all(out[0]), "*Break*");
  ::close(out[0]);
  EXPECT_TRUE(holds(events_of(trace), "error\t800D"));
}

}  // namespace
}  // namespace korva::test
