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

TEST_F(Window, TheTraceIsWrittenAsItHappensAndAKillLeavesWholeLines) {
  auto korva = start({"--scale", "1"});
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
}

}  // namespace
}  // namespace korva::test
