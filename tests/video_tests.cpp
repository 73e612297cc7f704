// SPDX-License-Identifier: GPL-2.0-or-later
// The card as a video: what korva writes, decoded by FFmpeg's own programs and held against the snapshots
// and the WAV of the same run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <numeric>
#include <sstream>

#include "korva/config.h"
#include "support/build_tree.h"
#include "support/harness.h"
#include "support/sound_analysis.h"
#include "support/video_probe.h"

#if KORVA_VIDEO_OUTPUT
#include "capture/video_file.h"
#include "capture/video_recorder.h"
#endif

namespace korva::test {
namespace {

#if KORVA_VIDEO_OUTPUT

// --snap takes seconds; these name the frame's own period exactly.
std::string seconds_of(Periods t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9f", static_cast<double>(t) / kTimerHz);
  return text;
}

// A folder with the card's own pictures, where korva runs.
struct Video : ::testing::Test {
  void SetUp() override {
    if (!VideoProbe::available()) GTEST_SKIP() << "needs ffmpeg and ffprobe";
    for (const char* name : {"screen1.bsv", "screen2.bsv"}) {
      std::filesystem::copy_file(std::string(KORVA_ASSETS_DIR) + "/" + name, dir.file(name));
    }
  }
  // Standard output on no file or pipe: the card's console, so that the greeting is drawn, as in the window.
  CommandResult korva(const std::string& args) {
    return run_command("'" + bin("korva") + "' " + args + " >/dev/null", dir.path());
  }

  // The picture shown at each of `frames` against the snapshot at its time (fK.png). `rgb_floor_db` checks
  // the colours themselves: decoded with the wrong colour matrix, the card's frames are some 30 dB.
  void check_frames(const std::string& file, const std::vector<std::int64_t>& frames, int width, int height,
                    double rgb_floor_db) {
    const std::vector<std::int64_t> starts = probe.frame_starts(file);
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front(), 0);
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    std::vector<std::string> snapshots;
    for (std::int64_t k : frames) snapshots.push_back("f" + std::to_string(k) + ".png");
    const auto matches = probe.match(file, frames, snapshots, width, height);
    ASSERT_EQ(matches.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      std::printf("%s, frame %lld: PSNR %.1f dB in the video's colours, %.1f dB as RGB\n", file.c_str(),
                  static_cast<long long>(frames[i]), matches[i].codec_db, matches[i].seen_db);
      EXPECT_GT(matches[i].codec_db, 35) << "frame " << frames[i];
      EXPECT_GT(matches[i].seen_db, rgb_floor_db) << "frame " << frames[i];
    }
  }

  TempDir dir;
  VideoProbe probe{dir.path()};
};

TEST(VideoFrames, FrameKIsAtKThirtiethsOfASecondToTheNearestPeriod) {
  ASSERT_EQ(VideoFile::kFrameRate, 30);
  EXPECT_EQ(frame_time(0), 0u);
  EXPECT_EQ(frame_time(1), 39'773u);  // 39,772.73
  EXPECT_EQ(frame_time(2), 79'545u);  // 79,545.47
  EXPECT_EQ(frame_time(30), Periods{kTimerHz});
  EXPECT_EQ(frame_time(31), Periods{kTimerHz} + 39'773);
  const struct {
    Periods time;
    std::int64_t frames;
  } cases[] = {{0, 0}, {1, 1}, {39'773, 1}, {39'774, 2}, {79'545, 2}, {79'546, 3}, {kTimerHz, 30}, {kTimerHz + 1, 31}};
  for (const auto& c : cases) EXPECT_EQ(frames_before(c.time), c.frames) << c.time;
}

TEST_F(Video, IsTheCardsScreenAndSoundAsTheSnapshotsAndTheWavHaveThem) {
  const struct {
    const char* file;
    const char* picture_codec;
    const char* sound_codec;
    const char* speaker;
  } cases[] = {
      {"card.mp4", "h264", "aac", "clean"}, {"card.webm", "vp9", "opus", "clean"}, {"pc.mp4", "h264", "aac", "pc"}};
  // Frames in the greeting, in the lights of the tune, and the last before the end.
  const std::vector<std::int64_t> frames = {0, 100, 375, 500, 735};
  std::string snaps;
  for (std::int64_t k : frames) snaps += " --snap " + seconds_of(frame_time(k)) + ":f" + std::to_string(k) + ".png";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = c.file;
    const CommandResult r =
        korva("--headless --speaker " + std::string(c.speaker) + " --wav w.wav --video " + file + snaps);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(video_temporary_left(dir.file(file)));

    const auto s = probe.streams(file);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].at("codec_type"), "video");
    EXPECT_EQ(s[0].at("codec_name"), c.picture_codec);
    EXPECT_EQ(s[0].at("width"), "1440");
    EXPECT_EQ(s[0].at("height"), "1080");
    EXPECT_EQ(s[0].at("r_frame_rate"), "30/1");
    EXPECT_EQ(s[1].at("codec_type"), "audio");
    EXPECT_EQ(s[1].at("codec_name"), c.sound_codec);

    // The two tracks start together and end together, a second (the last picture held) longer than the WAV
    // to within a frame; the sound is not cut short.
    EXPECT_NEAR(probe.first_frame_time(file, "v"), 0, 1e-3);
    EXPECT_NEAR(probe.first_frame_time(file, "a"), 0, 1e-3);
    const std::vector<float> wav = wav_samples(read_file(dir.file("w.wav")));
    const double wav_seconds = static_cast<double>(wav.size()) / kAudioRate;
    const double end = std::stod(s[2].at("start_time")) + std::stod(s[2].at("duration"));
    std::printf("%s: ends at %.3f s, the WAV lasts %.3f s\n", c.file, end, wav_seconds);
    EXPECT_NEAR(end, wav_seconds + 1, 1.0 / 30);
    const std::vector<float> sound = probe.decoded_sound(file);
    EXPECT_GE(sound.size(), wav.size() + kAudioRate);
    EXPECT_LE(sound.size(), wav.size() + kAudioRate + 1600 + 1024);  // to the last frame's end, a codec frame

    // The WAV's samples, sample for sample up to the codec's loss (some 24 dB; the same sound a sample late
    // is 14 dB from it, the other speaker model 7 dB); then silence.
    double error = 0;
    double power = 0;
    for (std::size_t i = 0; i < wav.size() && i < sound.size(); ++i) {
      error += (static_cast<double>(sound[i]) - wav[i]) * (static_cast<double>(sound[i]) - wav[i]);
      power += static_cast<double>(wav[i]) * wav[i];
    }
    const double snr_db = 10 * std::log10(power / std::max(error, 1e-12));
    float after = 0;
    for (std::size_t i = wav.size(); i < sound.size(); ++i) after = std::max(after, std::abs(sound[i]));
    std::printf("%s: %.1f dB from the WAV, then silence to %.4f\n", c.file, snr_db, static_cast<double>(after));
    EXPECT_GT(snr_db, 20);
    EXPECT_LT(after, 0.01F);

    check_frames(file, frames, 1440, 1080, 32);

    // The first note begins where it begins in the WAV, at the same pitch.
    const FirstNote note = first_note(wav, sound);
    ASSERT_TRUE(note.found);
    std::printf("%s: the first note %+.3f ms from the WAV's (at %.3f s), %.2f Hz against %.2f Hz\n", c.file,
                note.later_ms, note.reference_at_s, note.hz, note.reference_hz);
    EXPECT_LT(std::abs(note.later_ms), 2.0);
    EXPECT_NEAR(note.hz, note.reference_hz, 1.0);
  }
}

// The clock time of the trace's last line with this event and its arguments.
Periods last_time_of(const std::string& trace, const std::string& event) {
  Periods found = 0;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos && line.substr(tab + 1) == event) found = std::stoull(line.substr(0, tab));
  }
  return found;
}

TEST_F(Video, HasEveryFrameAtItsRateAKeyEveryTwoSecondsAndHoldsTheLastPictureASecond) {
  for (const char* file : {"card.mp4", "card.webm"}) {
    SCOPED_TRACE(file);
    const CommandResult r = korva("--headless --trace t.tsv --snap end:end.png --video " + std::string(file));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::uintmax_t bytes = std::filesystem::file_size(dir.file(file));
    std::printf("%s: %ju bytes\n", file, bytes);
    EXPECT_LT(bytes, 2'000'000u);

    // Every frame is there, at the rate the file says it has, so that players and editors take it as it is.
    const auto s = probe.streams(file);
    ASSERT_EQ(s.size(), 3u);
    constexpr int rate = VideoFile::kFrameRate;
    EXPECT_EQ(s[0].at("r_frame_rate"), std::to_string(rate) + "/1");
    EXPECT_EQ(s[0].at("avg_frame_rate"), std::to_string(rate) + "/1");
    const std::vector<std::int64_t> starts = probe.frame_starts(file);
    ASSERT_FALSE(starts.empty());
    std::vector<std::int64_t> each(starts.size());
    std::iota(each.begin(), each.end(), 0);
    EXPECT_EQ(starts, each);
    const auto frames = static_cast<std::int64_t>(starts.size());
    if (s[0].at("nb_frames") != "N/A") {  // WebM keeps no count
      EXPECT_EQ(s[0].at("nb_frames"), std::to_string(frames));
    }

    // A second longer than the tune, to within a frame.
    const double seconds = static_cast<double>(frames) / rate;
    const double last_note = periods_to_seconds(last_time_of(read_file(dir.file("t.tsv")), "output\toff"));
    ASSERT_GT(last_note, 20);
    EXPECT_GE(seconds, last_note + 1);
    EXPECT_LT(seconds, last_note + 1 + 1.0 / rate);

    // A key frame to start from at least every two seconds, to the end.
    const std::vector<VideoProbe::Packet> packets = probe.packets(file, "v");
    ASSERT_EQ(packets.size(), starts.size());
    ASSERT_TRUE(packets.front().key);
    double key = 0;
    for (const VideoProbe::Packet& p : packets) {
      if (!p.key) continue;
      EXPECT_LE(p.time - key, 2 + 1e-6) << p.time;
      key = p.time;
    }
    EXPECT_LE(seconds - key, 2 + 1e-6);

    // The held second shows the card's last picture, not the text mode given back at the end.
    const auto matches = probe.match(file, {frames - rate, frames - 1}, {"end.png", "end.png"}, 1440, 1080);
    ASSERT_EQ(matches.size(), 2u);
    for (const VideoProbe::Match& m : matches) EXPECT_GT(m.codec_db, 35);
  }
}

// A screen that stays for minutes (the card waiting for its last key) is coded as the clock passes, in both
// formats: the end only finishes the file. Coding all its frames there held a live card's end for seconds.
TEST_F(Video, AStillScreenIsCodedAsTheClockPassesAndTheEndOnlyFinishesTheFile) {
  using Clock = std::chrono::steady_clock;
  constexpr std::int64_t kStill = 3 * 60 * VideoFile::kFrameRate;
  for (const char* file : {"still.mp4", "still.webm"}) {
    SCOPED_TRACE(file);
    Harness h;
    VideoRecorder video(h.platform.machine);
    ASSERT_EQ(video.open(dir.file(file), 320, 240), "");
    const Clock::time_point start = Clock::now();
    for (std::int64_t k = 1; k <= kStill; ++k) video.advance_to(frame_time(k));
    const Clock::time_point ran = Clock::now();
    ASSERT_EQ(video.finish(frame_time(kStill)), "");
    const Clock::time_point ended = Clock::now();
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    std::printf("%s: %lld ms for the still minutes, %lld ms to finish\n", file, static_cast<long long>(ms(ran - start)),
                static_cast<long long>(ms(ended - ran)));
    EXPECT_LT(ended - ran, (ran - start) / 4);
    EXPECT_EQ(static_cast<std::int64_t>(probe.frame_starts(file).size()), kStill + VideoFile::kFrameRate);
  }
}

TEST_F(Video, AnotherSizeIsScaledAsTheWindowScalesItAndARunIsRepeatableToTheByte) {
  const std::string args =
      "--headless --video-size 640x480 --video small.mp4 --snap " + seconds_of(frame_time(375)) + ":f375.png";
  ASSERT_EQ(korva(args).status, 0);
  const std::string first = read_file(dir.file("small.mp4"));
  const CommandResult r = korva(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("small.mp4")), first);
  const auto s = probe.streams("small.mp4");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].at("width"), "640");
  EXPECT_EQ(s[0].at("height"), "480");
  check_frames("small.mp4", {375}, 640, 480, 0);
}

TEST_F(Video, BadRequestsAndWriteErrorsAreSaidAndLeaveNoVideo) {
  std::filesystem::create_directory(dir.file("folder.mp4"));
  const struct {
    const char* what;
    std::string command;
    int status;
    const char* said;
    const char* video;  // which must not be there afterwards, under its name or its temporary one
  } cases[] = {
      {"unknown ending", "--video card.avi", 2, "must end in .mp4 or .webm", "card.avi"},
      {"no such folder", "--video nowhere/card.mp4", 2,
       "cannot write the video to nowhere/card.mp4: No such file or directory", "nowhere/card.mp4"},
      {"a folder", "--video folder.mp4", 2, "cannot write the video to folder.mp4: Is a directory", ""},
      {"not 4:3", "--video-size 1000x700 --video card.mp4", 2, "--video-size takes", "card.mp4"},
      {"odd sides", "--video-size 1436x1077 --video card.mp4", 2, "--video-size takes", "card.mp4"},
      {"too small", "--video-size 160x120 --video card.mp4", 2, "--video-size takes", "card.mp4"},
      {"a size for no video", "--video-size 640x480", 2, "add --video FILE", ""},
      // A file size limit: the writes past 32 KB fail with the system's reason.
      {"write error", "--video card.mp4", 1, "cannot write the video to card.mp4: File too large", "card.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string limit = c.status == 1 ? "trap '' XFSZ; ulimit -f 64; " : "";
    const CommandResult r = run_command(limit + "'" + bin("korva") + "' --headless " + c.command, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'),
              c.status == 2 && r.err.find("Try") != std::string::npos ? 2 : 1)
        << r.err;
    if (*c.video != 0) {
      EXPECT_FALSE(std::filesystem::exists(dir.file(c.video)));
      EXPECT_FALSE(video_temporary_left(dir.file(c.video)));
    }
  }
}

struct VideoPlace {
  const char* what;
  const char* setup;  // shell commands in the case's folder first
  const char* args;   // after --headless (USER: run as a user other than root)
  int status;
  const char* said;   // standard error's first line, after "korva: "; empty for none
  const char* video;  // where the video is afterwards; empty for nowhere
  const char* kept;   // NAME=CONTENT of a file of the user's that the run leaves as it was
  const char* trace;  // NAME of a trace that must end with the run's exit
};

TEST_F(Video, IsMadeUnderANameOfItsOwnAndTakesOnlyAPlaceThatAnOutputMay) {
  // As root every file may be written: a read-only one is tried by another user.
  const std::string user =
      ::geteuid() == 0 ? "HOME=/nonexistent setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const VideoPlace cases[] = {
      {"a trace of the name once used for the temporary file", "", "--video v.mp4 --trace v.mp4.part", 0, "", "v.mp4",
       "", "v.mp4.part"},
      {"a read-only file of that name", "echo mine >v.mp4.part && chmod 444 v.mp4.part", "--video v.mp4", 0, "",
       "v.mp4", "v.mp4.part=mine\n", ""},
      {"a folder of that name", "mkdir v.mp4.part", "--video v.mp4", 0, "", "v.mp4", "", ""},
      {"a link of that name", "ln -s mine v.mp4.part && echo mine >mine", "--video v.mp4", 0, "", "v.mp4",
       "mine=mine\n", ""},
      {"a link as the video, which writes where it leads", "ln -s real.mp4 v.mp4", "--video v.mp4", 0, "", "real.mp4",
       "", ""},
      {"a folder as the video", "mkdir v.mp4", "--video v.mp4", 2, "cannot write the video to v.mp4: Is a directory",
       "", "", ""},
      {"a FIFO as the video", "mkfifo v.mp4", "--video v.mp4", 2,
       "--video v.mp4: that is no regular file, and only one can take the video's place", "", "", ""},
      {"a read-only video", "echo mine >v.mp4 && chmod 444 v.mp4", "USER--video v.mp4", 2,
       "cannot write v.mp4: Permission denied", "", "v.mp4=mine\n", ""},
      {"a read-only trace, alike", "echo mine >v.mp4 && chmod 444 v.mp4", "USER--trace v.mp4", 2,
       "cannot write v.mp4: Permission denied", "", "v.mp4=mine\n", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const VideoPlace& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string folder = dir.file("case" + std::to_string(i));
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    std::string args = c.args;
    const bool as_user = args.starts_with("USER");
    if (as_user) args = args.substr(4);
    const std::string setup = *c.setup != 0 ? std::string(c.setup) + " && " : "";
    const CommandResult r = run_command(
        setup + (as_user ? user : "") + "'" + bin("korva") + "' --headless --dir .. " + args + " >/dev/null", folder);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), *c.said != 0 ? "korva: " + std::string(c.said) : "");
    if (*c.video != 0) {
      EXPECT_EQ(read_file(folder + "/" + c.video).substr(4, 4), "ftyp");
    }
    if (*c.kept != 0) {
      const std::string kept = c.kept;
      const std::size_t eq = kept.find('=');
      EXPECT_EQ(read_file(folder + "/" + kept.substr(0, eq)), kept.substr(eq + 1));
    }
    if (*c.trace != 0) {
      EXPECT_TRUE(read_file(folder + "/" + c.trace).ends_with("\texit\t0\n"));
    }
    EXPECT_FALSE(video_temporary_left(folder + "/v.mp4"));
    EXPECT_FALSE(video_temporary_left(folder + "/real.mp4"));
  }
  // The link stays a link.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("case4/v.mp4")));
}

#else

TEST(NoVideo, ABuildWithoutTheVideoSaysSoAndWritesNothing) {
  TempDir dir;
  const CommandResult r = run_command("'" + bin("korva") + "' --headless --video card.mp4", dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("built without video"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("card.mp4")));
}

#endif  // KORVA_VIDEO_OUTPUT

}  // namespace
}  // namespace korva::test
