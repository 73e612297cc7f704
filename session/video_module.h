// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The video recorder as the entry of the video module (module_loader.h), which a run loads only when it
// asks for a video.

#include <memory>

#include "capture/video_output.h"
#include "platform/machine.h"
#include "session/module_loader.h"
#include "sound/speaker_model.h"

namespace korva {

struct VideoModuleEntry {
  // A recorder of the machine's screen and speaker, its sound through `model`.
  std::unique_ptr<VideoOutput> (*make)(Machine& machine, SpeakerModel model);
};

}  // namespace korva

KORVA_MODULE_ENTRY const korva::VideoModuleEntry* korva_video_entry();
