// SPDX-License-Identifier: GPL-2.0-or-later
// korva recording a video while it plays in a window: the card's timing as without it, and a file that is
// whole or not there.

#include <signal.h>

#include <cmath>

#include "capture/video_file.h"
#include "korva/config.h"
#include "support/live_window.h"
#include "support/sound_analysis.h"
#include "support/video_probe.h"

namespace korva::test {
namespace {

#if KORVA_VIDEO_OUTPUT

TEST_F(Window, RecordingAVideoKeepsTheCardsTiming) {
  if (!VideoProbe::available()) GTEST_SKIP() << "needs ffmpeg and ffprobe";
  auto korva = start({"--scale", "1", "--video", "live.mp4", "--wav", "live.wav", "--snap", "end:end.png"});
  const std::string w = window();
  first_picture();
  // The greeting's pause runs its five seconds; then a key every 200 ms ends the final wait.
  const std::string trace = dir.file("trace.tsv");
  for (int i = 0; i < 600 && events(trace, "resume").empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(press_until_it_ends(*korva, w, "space"), 0);

  const std::vector<std::string> lines = read_lines(trace);
  // The pause lasts 90 to 91 ticks (4.943 to 4.998 s) from the moment it is armed, and the card's thread
  // wakes within moments of the tick that ends it.
  const Periods paused = time_in(lines, "pause\t5");
  ASSERT_NE(paused, 0u);
  const Periods pause = time_in(lines, "resume", paused) - paused;
  const Periods final_wait = time_in(lines, "pause\t0");
  ASSERT_NE(final_wait, 0u);
  const Periods resumed = time_in(lines, "resume", final_wait);
  const Periods key = last_key_before(lines, resumed);
  ASSERT_GE(key, final_wait);
  std::printf("with a video: the pause %.4f s, the final wait ended %.3f ms after its key\n", periods_to_seconds(pause),
              periods_to_seconds(resumed - key) * 1e3);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  const Periods wake = seconds_to_periods(0.100);  // the sanitizers slow every thread down
#else
  const Periods wake = seconds_to_periods(0.005);
#endif
  EXPECT_GE(pause, Periods{90} * kStandardCount);
  EXPECT_LE(pause, Periods{91} * kStandardCount + wake);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(resumed - key, seconds_to_periods(0.100));
#else
  EXPECT_LT(resumed - key, seconds_to_periods(0.020));
#endif

  // The video is whole, under its own name, and a second longer than the run; its last picture is the
  // screen at the end, and its sound the WAV's.
  EXPECT_FALSE(video_temporary_left(dir.file("live.mp4")));
  const VideoProbe probe(dir.path());
  const auto streams = probe.streams("live.mp4");
  ASSERT_EQ(streams.size(), 3u);
  EXPECT_EQ(streams[0].at("codec_name"), "h264");
  EXPECT_EQ(streams[1].at("codec_name"), "aac");
  const std::vector<float> wav = wav_samples(read_file(dir.file("live.wav")));
  const double seconds = static_cast<double>(wav.size()) / kAudioRate;
  // The last picture stays a second more, the sound runs on to the end of the last frame, and AAC carries it
  // in frames of 1,024 samples.
  constexpr int rate = VideoFile::kFrameRate;
  EXPECT_NEAR(std::stod(streams[2].at("duration")), seconds + 1, 1.0 / rate + 1024.0 / kAudioRate);

  const auto matches = probe.match("live.mp4", {std::llround(std::floor(seconds * rate))}, {"end.png"}, 1440, 1080);
  ASSERT_EQ(matches.size(), 1u);
  std::printf("with a video: the last picture %.1f dB from the end's snapshot\n", matches[0].codec_db);
  EXPECT_GT(matches[0].codec_db, 35);

  const FirstNote note = first_note(wav, probe.decoded_sound("live.mp4"));
  ASSERT_TRUE(note.found);
  std::printf("with a video: the first note %+.3f ms from the WAV's, %.2f Hz against %.2f Hz\n", note.later_ms, note.hz,
              note.reference_hz);
  EXPECT_LT(std::abs(note.later_ms), 2.0);
  EXPECT_NEAR(note.hz, note.reference_hz, 1.0);
}

TEST_F(Window, AKilledRunLeavesNoVideoThatClaimsToBeWhole) {
  auto korva = start({"--scale", "1", "--video", "live.webm"});
  window();
  first_picture();
  std::this_thread::sleep_for(1s);
  korva->signal(SIGKILL);
  EXPECT_EQ(korva->wait(30s), 128 + SIGKILL);
  EXPECT_FALSE(std::filesystem::exists(dir.file("live.webm")));
  EXPECT_TRUE(video_temporary_left(dir.file("live.webm")));
}

TEST_F(Window, ASignalEndsARunWithAVideoAsOneWithoutWithEveryOutputFinished) {
  // The encoders' threads take no signal: the run ends through its closing steps, and the video is whole.
  for (const auto& [signal, status] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    SCOPED_TRACE(status);
    auto korva = start({"--scale", "1", "--video", "live.mp4", "--snap", "end:end.png"});
    window();
    first_picture();
    std::this_thread::sleep_for(500ms);
    korva->signal(signal);
    EXPECT_EQ(korva->wait(30s), status);
    EXPECT_EQ(read_file(dir.file("live.mp4")).substr(4, 4), "ftyp");
    EXPECT_FALSE(video_temporary_left(dir.file("live.mp4")));
    EXPECT_EQ(read_file(dir.file("end.png")).substr(1, 3), "PNG");
    const std::vector<std::string> lines = read_lines(dir.file("trace.tsv"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(lines.back().find('\t')), "\texit\t0");
    std::filesystem::remove(dir.file("live.mp4"));
    std::filesystem::remove(dir.file("end.png"));
  }
}

#endif  // KORVA_VIDEO_OUTPUT

}  // namespace
}  // namespace korva::test
