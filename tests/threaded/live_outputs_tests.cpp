// SPDX-License-Identifier: GPL-2.0-or-later
// What a live run leaves behind while it runs, and when it is killed at any moment.

#include <signal.h>

#include "support/live_window.h"

namespace korva::test {
namespace {

// Waits until the file has a line that holds `text`.
bool line_appears(const std::string& path, const std::string& text, std::chrono::milliseconds timeout = 30s) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Every line whole: the time, a tab, an event; the last one ended by its line break.
void expect_whole_lines(const std::string& text) {
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    const std::size_t tab = line.find('\t');
    EXPECT_TRUE(tab != std::string::npos && tab > 0 && line.find_first_not_of("0123456789") == tab) << line;
    start = end + 1;
  }
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
                                    static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
                                    static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24);
}

TEST_F(Window, TheTraceAndTheWavAreWrittenAsTheRunGoesAndAKillLeavesThemWhole) {
  auto korva = start({"--scale", "1", "--wav", "w.wav"});
  const std::string w = window();
  first_picture();
  // The greeting's pause lasts five seconds: its line is there while the card waits.
  EXPECT_TRUE(line_appears(dir.file("trace.tsv"), "\tpause\t5\n", 4s)) << "the trace follows the run";
  cut_the_greeting_short(w);
  EXPECT_TRUE(line_appears(dir.file("trace.tsv"), "\ttone\t"));
  std::this_thread::sleep_for(1500ms);  // inside the tune
  korva->signal(SIGKILL);
  EXPECT_EQ(korva->wait(30s), 128 + SIGKILL);
  const std::string trace = read_file(dir.file("trace.tsv"));
  expect_whole_lines(trace);
  EXPECT_NE(trace.find("\tmusic\t5\n"), std::string::npos) << "the lines up to the kill are there";

  // The WAV claims no more than it holds, and holds the sound to within a second of the last line.
  const std::string wav = read_file(dir.file("w.wav"));
  ASSERT_GE(wav.size(), 44u);
  const std::uint32_t data = u32_at(wav, 40);
  EXPECT_EQ(u32_at(wav, 4), 36 + data);
  EXPECT_LE(data, wav.size() - 44);
  const std::string last = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);
  const double last_seconds = periods_to_seconds(std::stoull(last));
  std::printf("killed: the WAV holds %.2f s, the trace's last line is at %.2f s\n", data / 96000.0, last_seconds);
  EXPECT_GE(data / 96000.0, last_seconds - 1.0);
}

// A pipe whose reader has gone: the write end, for a child's standard output.
int pipe_without_reader() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  return fds[1];
}

TEST_F(Window, AClosedStandardOutputLosesOnlyTheGreetingsText) {
  SpawnSetup s;
  s.argv = {kBin + "/korva", "--scale", "1", "--trace", "trace.tsv"};
  s.env = env();
  s.directory = dir.path();
  s.stdout_fd = pipe_without_reader();  // redirected: the greeting goes there
  ChildProcess korva(s);
  ::close(s.stdout_fd);
  const std::string w = window();
  first_picture();
  cut_the_greeting_short(w);
  EXPECT_TRUE(line_appears(dir.file("trace.tsv"), "\tmusic\t2\n")) << "the card goes on past its greeting";
  EXPECT_EQ(probe({"close", w}).status, 0);
  EXPECT_EQ(korva.wait(30s), 0);
  EXPECT_EQ(events(dir.file("trace.tsv"), "exit"), std::vector<std::string>{"exit\t0"});
}

TEST(NoWindow, AClosedStandardOutputLosesOnlyTheReportsText) {
  TempDir dir;
  SpawnSetup s;
  s.argv = {kBin + "/korva", "--mute", "--trace", "trace.tsv"};
  s.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  s.env = {"SDL_VIDEODRIVER=x11", sanitizer_options("LSAN_OPTIONS", "lsan.supp")};
  s.directory = dir.path();
  s.stdout_fd = pipe_without_reader();
  ChildProcess korva(s);
  ::close(s.stdout_fd);
  EXPECT_EQ(korva.wait(30s), 0);
  EXPECT_EQ(events(dir.file("trace.tsv"), "error"), std::vector<std::string>{"error\t1005"});
  EXPECT_EQ(events(dir.file("trace.tsv"), "exit"), std::vector<std::string>{"exit\t0"});
}

}  // namespace
}  // namespace korva::test
