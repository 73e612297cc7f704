// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/video_recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "capture/output_file.h"
#include "capture/video_file.h"
#include "platform/sharp_scaler.h"
#include "sound/speaker_renderer.h"

namespace korva {
namespace {

constexpr std::size_t kQueueRoom = 64;
// The sound is encoded this far behind the clock: a live timer interrupt may come a little late, and an
// event must be in before the samples at its time are made.
constexpr Periods kSoundLag = seconds_to_periods(0.25);

constexpr std::uint64_t kRate = SpeakerRenderer::kSampleRate;
constexpr std::int64_t kHeldFrames = VideoFile::kFrameRate;

// Sample n stands for clock time n * 1,193,182 / 48,000 periods.
std::uint64_t samples_before(Periods time) {
  const std::uint64_t r = time % kTimerHz * kRate;
  return time / kTimerHz * kRate + (r + kTimerHz - 1) / kTimerHz;
}
// As many as the WAV has: every sample up to and including the end.
std::uint64_t samples_through(Periods end) { return end / kTimerHz * kRate + end % kTimerHz * kRate / kTimerHz + 1; }

}  // namespace

Periods frame_time(std::int64_t frame) {
  const auto k = static_cast<std::uint64_t>(frame);
  constexpr std::uint64_t rate = VideoFile::kFrameRate;
  return k / rate * kTimerHz + (k % rate * kTimerHz * 2 + rate) / (2 * rate);
}

std::int64_t frames_before(Periods time) {
  constexpr std::uint64_t rate = VideoFile::kFrameRate;
  auto k = static_cast<std::int64_t>(time / kTimerHz * rate + time % kTimerHz * rate / kTimerHz);
  while (frame_time(k) < time) ++k;
  while (k > 0 && frame_time(k - 1) >= time) --k;
  return k;
}

// The encoding thread's side: the picture as the window scales it, the sound, the file.
class VideoRecorder::Encoder {
 public:
  Encoder(int width, int height, SpeakerModel model) : width_(width), height_(height), renderer_(model) {
    scaler_.resize(width, height);
    scaled_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  }

  VideoFile file;

  std::string take(const Message& m) {
    if (m.kind == Message::Kind::Speaker) {
      renderer_.push(m.event);
      return {};
    }
    if (m.shown) {
      if (std::string e = show(*m.shown); !e.empty()) return e;
    }
    frames_ = m.frames;
    // The frames settled so far are the file's at once: a picture that stays for minutes (the card waiting
    // for its last key) is not all coded at the end, which would hold the run's end for as long.
    if (std::string e = give_shown(); !e.empty()) return e;
    if (m.kind == Message::Kind::Frames) return sound_to(m.time > kSoundLag ? samples_before(m.time - kSoundLag) : 0);
    // The sound as the WAV has it, then silence to the end of the last frame: the two end together.
    if (std::string e = sound_to(samples_through(m.time)); !e.empty()) return e;
    if (std::string e = sound_to(samples_before(frame_time(frames_)), true); !e.empty()) return e;
    return file.close();
  }

 private:
  // The screen from the frames settled so far on.
  std::string show(const Shown& s) {
    ScreenPixels pixels{};
    if (s.graphics) screen_pixels(s.memory, s.colors, pixels);
    if (shown_from_ >= 0 && pixels == shown_) return {};
    if (std::string e = give_shown(); !e.empty()) return e;
    shown_ = pixels;
    shown_from_ = frames_;
    given_ = false;
    scaler_.scale(shown_.data(), scaled_.data(), static_cast<std::size_t>(width_), 0, height_);
    return {};
  }

  // The picture being shown, for the frames settled since it was last given; converted only the first time.
  std::string give_shown() {
    if (shown_from_ < 0 || frames_ <= shown_from_) return {};
    const std::int64_t frames = frames_ - shown_from_;
    shown_from_ = frames_;
    const bool again = given_;
    given_ = true;
    return file.picture(again ? nullptr : scaled_.data(), frames);
  }

  std::string sound_to(std::uint64_t samples, bool silence = false) {
    while (sound_done_ < samples) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), samples - sound_done_));
      if (silence) {
        std::fill_n(block_.begin(), n, 0.0F);
      } else {
        renderer_.render(block_.data(), n);
      }
      sound_done_ += n;
      if (std::string e = file.sound(block_.data(), n); !e.empty()) return e;
    }
    return {};
  }

  int width_;
  int height_;
  SpeakerRenderer renderer_;
  SharpScaler scaler_;
  ScreenPixels shown_{};
  std::int64_t shown_from_ = -1;  // the picture being shown from this frame on is not yet the file's; -1: none yet
  bool given_ = false;            // the file has the picture being shown already, for the frames before it
  std::vector<std::uint32_t> scaled_;
  std::int64_t frames_ = 0;
  std::array<float, 4096> block_{};
  std::uint64_t sound_done_ = 0;
};

VideoRecorder::VideoRecorder(Machine& machine, SpeakerModel model) : machine_(machine), model_(model) {
  machine_.add_observer(this);
}

VideoRecorder::~VideoRecorder() {
  stop();
  encoder_.reset();
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

std::string VideoRecorder::open(const std::string& path, int width, int height) {
  const std::optional<VideoFormat> format = video_format_of(path);
  if (!format) return "the video's file must end in .mp4 or .webm: " + path;
  const std::string failed = "cannot write the video to " + path + ": ";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return failed + std::strerror(EISDIR);
  // Beside the file (the one a link leads to), so that taking its name at the end is one step on the same
  // file system; under a name of its own, so that no file there already is written or removed.
  TemporaryFile temporary = temporary_beside(path);
  if (temporary.fd < 0) return failed + std::strerror(errno);
  ::close(temporary.fd);
  temporary_ = temporary.path;
  encoder_ = std::make_unique<Encoder>(width, height, model_);
  if (std::string e = encoder_->file.open(temporary_, *format, width, height); !e.empty()) {
    encoder_.reset();
    std::remove(temporary_.c_str());
    temporary_.clear();
    return failed + e;
  }
  path_ = path;
  target_ = link_target(path);
  taking_ = true;
  running_ = true;
  thread_ = std::thread([this] { encode(); });
  return {};
}

void VideoRecorder::push(Message message) {
  std::unique_lock lock(lock_);
  if (!taking_) return;
  // Full only when the encoders fall behind by a second or so of changes: the card then waits for them.
  changed_.wait(lock, [this] { return queue_.size() < kQueueRoom; });
  if (message.kind == Message::Kind::End || message.kind == Message::Kind::Stop) taking_ = false;
  queue_.push_back(std::move(message));
  changed_.notify_all();
}

void VideoRecorder::encode() {
  std::string error;
  for (;;) {
    Message m;
    {
      std::unique_lock lock(lock_);
      changed_.wait(lock, [this] { return !queue_.empty(); });
      m = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
    }
    if (m.kind == Message::Kind::Stop) return;
    if (error.empty()) error = encoder_->take(m);
    if (m.kind == Message::Kind::End) {
      std::lock_guard lock(lock_);
      error_ = error;
      return;
    }
  }
}

void VideoRecorder::stop() {
  if (!thread_.joinable()) return;
  Message m;
  m.kind = Message::Kind::Stop;
  push(std::move(m));
  thread_.join();
  running_ = false;
}

void VideoRecorder::on_speaker(const SpeakerEvent& e) {
  Message m;
  m.kind = Message::Kind::Speaker;
  m.event = e;
  push(std::move(m));
}

void VideoRecorder::settle(Message::Kind kind, Periods time, std::int64_t frames) {
  Message m;
  m.kind = kind;
  m.time = time;
  m.frames = frames;
  if (frames > frames_settled_) {
    const VideoAdapter& v = machine_.video();
    Shown now;
    now.memory = v.memory;
    now.colors = v.colors;
    now.graphics = v.graphics();
    // The text mode that the closing steps give the display back in is not the card's to show: the video
    // keeps the card's last picture.
    const bool given_back = !now.graphics && last_shown_ && last_shown_->graphics;
    if (!given_back && (!last_shown_ || !(*last_shown_ == now))) {
      last_shown_ = now;
      m.shown = std::make_unique<Shown>(now);
    }
    frames_settled_ = frames;
  }
  push(std::move(m));
}

void VideoRecorder::advance_to(Periods time) {
  if (!running_) return;
  const std::int64_t frames = frames_before(time);
  if (frames > frames_settled_) settle(Message::Kind::Frames, time, frames);
}

std::string VideoRecorder::finish(Periods end) {
  if (!running_) return {};
  // The last picture stays a second after the end, so that a player does not stop on the last note and an
  // editor has it to cut.
  settle(Message::Kind::End, end, std::max(frames_before(end), frames_settled_) + kHeldFrames);
  thread_.join();
  running_ = false;
  std::string error;
  {
    std::lock_guard lock(lock_);
    error = error_;
  }
  encoder_.reset();
  if (error.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) error = std::strerror(errno);
  if (!error.empty()) {
    std::remove(temporary_.c_str());
    temporary_.clear();
    return "cannot write the video to " + path_ + ": " + error;
  }
  temporary_.clear();
  return {};
}

}  // namespace korva
