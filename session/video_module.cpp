// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/video_module.h"

#include "capture/video_recorder.h"

namespace korva {
namespace {

// Gives out a pointer to a static entry, good after the call returns, whose function pointer
// builds a VideoRecorder behind the VideoOutput interface.
std::unique_ptr<VideoOutput> make_recorder(Machine& machine, SpeakerModel model) {
  return std::make_unique<VideoRecorder>(machine, model);
}

}  // namespace
}  // namespace korva

KORVA_MODULE_ENTRY const korva::VideoModuleEntry* korva_video_entry() {
  static const korva::VideoModuleEntry entry{&korva::make_recorder};
  return &entry;
}
