// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The run as a video: the screen as the window shows it (sharply scaled to a 4:3 size) at 30 frames a
// second, and the loudspeaker rendered as for the WAV, from the start of the run to a second after its end,
// the last picture held in silence. Frame k shows the screen as it is at clock time k / 30 s, which is what
// a snapshot at that time shows.
//
// The machine's side only marks what changed (the screen, whenever the clock is about to pass a frame's
// time; the speaker's events) in a short queue; a thread of its own scales, encodes and writes, so that a
// live card's thread, the timer's and the audio's are never held up by the encoders. The file is written
// under a name of its own beside its place (PATH.XXXXXX.part, never a file there already) and takes its
// place only when it is whole.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "capture/video_output.h"
#include "platform/machine.h"
#include "platform/video_memory.h"
#include "sound/speaker_model.h"

namespace korva {

// The number of frames whose clock time is before `time`; frame k's time is k / 30 s, to the nearest period.
std::int64_t frames_before(Periods time);
Periods frame_time(std::int64_t frame);

class VideoRecorder final : public VideoOutput {
 public:
  // The sound goes through the speaker model, as the WAV's does.
  explicit VideoRecorder(Machine& machine, SpeakerModel model = SpeakerModel::Clean);
  // A recording never finished leaves no file: its temporary one is removed.
  ~VideoRecorder() override;
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // The file is created under its temporary name, and takes its own when it is whole.
  std::string open(const std::string& path, int width, int height) override;
  void advance_to(Periods time) override;
  std::string finish(Periods end) override;

  void on_speaker(const SpeakerEvent& e) override;

 private:
  // The screen as the window shows it.
  struct Shown {
    VideoMemory memory;
    ColorSelect colors;
    bool graphics = false;
    bool operator==(const Shown& o) const {
      return graphics == o.graphics && colors.value == o.colors.value && memory.bytes == o.memory.bytes;
    }
  };
  struct Message {
    enum class Kind : std::uint8_t { Speaker, Frames, End, Stop };
    Kind kind = Kind::Frames;
    SpeakerEvent event;            // Speaker
    std::int64_t frames = 0;       // Frames, End: the frames before this one are settled
    Periods time = 0;              // Frames, End: the clock
    std::unique_ptr<Shown> shown;  // Frames, End: the screen from the last frame settled before on, when changed
  };
  class Encoder;

  // Settles the frames before `frames`; those not settled before show the screen as it is now, which is
  // sent along when it changed.
  void settle(Message::Kind kind, Periods time, std::int64_t frames);
  void push(Message message);
  void encode();
  void stop();

  Machine& machine_;
  SpeakerModel model_;
  std::string path_;
  std::string target_;  // the file the path names, its links followed: where the video is put at the end
  std::string temporary_;
  std::unique_ptr<Encoder> encoder_;
  std::thread thread_;

  // The card's side.
  bool running_ = false;
  std::optional<Shown> last_shown_;
  std::int64_t frames_settled_ = 0;

  // Between the two sides.
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Message> queue_;
  bool taking_ = false;  // until the end has been sent
  std::string error_;    // the encoding thread's, once it has ended
};

}  // namespace korva
