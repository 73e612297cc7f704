// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The run as a video, as the recordings see it. The recorder itself (video_recorder.h) is in the video
// module (session/module_loader.h), which only a run with a video loads, so that no other run loads
// FFmpeg and the many libraries it brings.

#include <string>

#include "platform/machine.h"

namespace korva {

class VideoOutput : public MachineObserver {
 public:
  // Creates the file and starts the encoders, so that one that cannot be written is found before the run.
  // `path` ends in .mp4 or .webm; the size is 4:3 with even sides. Gives an error in words, empty on success.
  virtual std::string open(const std::string& path, int width, int height) = 0;
  // The clock is about to reach `time`: the frames before it show the screen as it is now. On the card's
  // thread (the one that draws).
  virtual void advance_to(Periods time) = 0;
  // The run ended at `end`: the frames up to it and a second more of the last picture, the sound to it and
  // silence to the last frame's end, and the file under its own name. Gives an error in words, empty on
  // success.
  virtual std::string finish(Periods end) = 0;
};

}  // namespace korva
