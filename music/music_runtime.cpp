// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/music_runtime.h"

#include "music/play_music.h"
#include "music/tone_output.h"

namespace korva {

// Hooks the tone queue and settings into the run time's slots; the hooks hold this object's
// address, so it must not move.
MusicRuntime::MusicRuntime(Platform& platform) : Runtime(platform) {
  slots.storage = [this] { reserve_tone_queue(*this); };
  slots.music = [this] { reset_music(*this); };
  slots.sound = [this] { return release_tone_queue(*this); };
}

}  // namespace korva
