// SPDX-License-Identifier: GPL-2.0-or-later
// korva-play through a sound device, in real time: SDL's disk driver stands in for the device.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/build_tree.h"
#include "support/harness.h"
#include "support/process.h"

namespace korva::test {
namespace {

using namespace std::chrono_literals;

// The sanitizers' suppressions for the system's own sound and bus libraries, as the window tests use them.
const std::string kLsan =
    std::string("LSAN_OPTIONS=print_suppressions=0:suppressions=") + KORVA_SOURCE_DIR + "/tests/sanitizer/lsan.supp";
const std::string kTsan = std::string("TSAN_OPTIONS=suppressions=") + KORVA_SOURCE_DIR + "/tests/sanitizer/tsan.supp";

// Reads the file as raw 32-bit floats in the machine's byte order. A missing or empty file gives
// an empty vector, and a last piece shorter than a float is dropped, because the read that meets
// it fails.
std::vector<float> samples_in(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> out;
  float f = 0;
  while (in.read(reinterpret_cast<char*>(&f), sizeof f)) out.push_back(f);
  return out;
}

TEST(PlayLive, PlaysTheStringsThroughTheDeviceInRealTimeAndEnds) {
  TempDir dir;
  const auto started = std::chrono::steady_clock::now();
  // Two quarter notes at tempo 200: 2 x 179 fast ticks, about 0.61 s.
  const ProcessOutput r =
      run_process({bin("korva-play"), "--trace", dir.file("t.tsv"), "t200l4o2mn", "e", "g"},
                  {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("audio.raw"), kLsan, kTsan}, 30s);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(r.status, 0);
  // Only a lower bound, just under the 0.61 s of the two notes: the measured time also takes in
  // the start and end of the process, so it may well be longer, but a run that didn't wait for the
  // clock would be shorter.
  EXPECT_GE(seconds, 0.6) << "the clock follows real time";
  const std::string trace = read_file(dir.file("t.tsv"));
  EXPECT_NE(trace.find("\toutput\toff"), std::string::npos);
  const std::vector<float> played = samples_in(dir.file("audio.raw"));
  // An empty vector gives false here, so a file that was never written fails this check too.
  EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](float x) { return std::fabs(x) > 0.01f; }))
      << "the notes reached the device";
}

// The peak by absolute value, so a negative swing counts as much as a positive one; 0 when there
// are no samples.
double loudest(const std::vector<float>& samples) {
  double most = 0;
  for (float x : samples) most = std::max(most, static_cast<double>(std::fabs(x)));
  return most;
}

TEST(PlayLive, VolumeAndMuteAreAsKorvasAre) {
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<std::string> options;
    double percent;  // of full loudness; 0: no device at all
  };
  double full = 0;  // the loudest sample at --volume 100
  // The case at 100 must stay first: it sets the peak by which the later ones are divided.
  for (const Case& c : {Case{"--volume 100", {"--volume", "100"}, 100}, Case{"the default", {}, 30},
                        Case{"--volume 10", {"--volume", "10"}, 10}, Case{"--mute", {"--mute"}, 0}}) {
    SCOPED_TRACE(c.what);
    // Without this the file of the case before would still be there, and the check that --mute
    // opens no device would fail. Removing a file that doesn't exist is no error.
    std::filesystem::remove(dir.file("audio.raw"));
    std::vector<std::string> argv = {bin("korva-play")};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back("t200l8o2mlc");
    const ProcessOutput r =
        run_process(argv, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("audio.raw"), kLsan, kTsan}, 30s);
    EXPECT_EQ(r.status, 0);
    if (c.percent == 0) {
      EXPECT_FALSE(std::filesystem::exists(dir.file("audio.raw"))) << "no device was opened";
      continue;
    }
    const double most = loudest(samples_in(dir.file("audio.raw")));
    if (c.percent == 100) full = most;
    EXPECT_GT(full, 0.1);
    // A ratio of peaks, so the tune's own level cancels out: the default passes from 0.28 to 0.32
    // of full, --volume 10 from 0.08 to 0.12.
    EXPECT_NEAR(most / full, c.percent / 100, 0.02);
  }
}

TEST(PlayLive, WithoutASoundDeviceItSaysSoInItsOwnNameInOneLine) {
  // No such driver; ALSA with no such card, where ALSA's library would write its search step by step.
  for (const char* driver : {"SDL_AUDIODRIVER=no-such-driver", "SDL_AUDIODRIVER=alsa"}) {
    SCOPED_TRACE(driver);
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    SpawnSetup s;
    s.argv = {bin("korva-play"), "t200l8c"};
    s.env = {driver, "AUDIODEV=hw:99,0", kLsan, kTsan};
    s.stderr_fd = err[1];
    ChildProcess play(s);
    ::close(err[1]);
    // The test's own write end is closed by now, so the read returns 0 once the program's end is
    // closed too. Reading comes before the wait, so the program can't block on a full pipe.
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(err[0]);
    // A missing device is no failure: the run goes on to its normal end.
    EXPECT_EQ(play.wait(30s), 0);
    // Searching backwards from position 0 can match only there, so this tests how the text begins.
    EXPECT_EQ(said.rfind("korva-play: no sound device (", 0), 0u) << said;
    EXPECT_NE(said.find("): korva-play runs silently\n"), std::string::npos) << said;
    // Standard error must hold this one line alone, which is why kLsan turns off the report of
    // used suppressions.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.find("the card"), std::string::npos) << said;
  }
}

TEST(PlayLive, AnErrorIsReportedInTheCardsFormWithStatusOne) {
  const ProcessOutput r =
      run_process({bin("korva-play"), "t200", "c;d;ex"}, {"SDL_AUDIODRIVER=dummy", kLsan, kTsan}, 30s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "\r\nIllegal function call in module KORVA    at address 1000:0002\r\n");
}

TEST(PlayLive, CtrlCEndsItWithinHalfASecondEvenInALongExpansion) {
  // A text that sounds nothing, played twenty thousand times over: no wait in which to see the break.
  std::string text, string;
  // 120,000 characters here and 100,000 in the string below: each stays under the 128 KiB that
  // Linux allows one argument with 4 KiB pages, yet together they expand to 1.2 billion commands.
  for (int i = 0; i < 60'000; ++i) text += "O3";
  for (int i = 0; i < 20'000; ++i) string += "X{A$}";
  SpawnSetup s;
  s.argv = {bin("korva-play"), "--var", "A$=" + text, string};
  s.env = {"SDL_AUDIODRIVER=dummy", kLsan, kTsan};
  ChildProcess play(s);
  std::this_thread::sleep_for(500ms);
  // If the program had already ended, the signal would prove nothing.
  ASSERT_TRUE(play.running());
  const auto sent = std::chrono::steady_clock::now();
  play.signal(SIGINT);
  // The wait is far longer than the limits below, so a slow end still gets its time printed.
  EXPECT_EQ(play.wait(10s), 128 + SIGINT);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  std::printf("ended %.0f ms after Ctrl+C\n", seconds * 1e3);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // Instrumented code runs slower, so a sanitizer build has three times the limit.
  EXPECT_LT(seconds, 1.5);
#else
  EXPECT_LT(seconds, 0.5);
#endif
}

}  // namespace
}  // namespace korva::test
