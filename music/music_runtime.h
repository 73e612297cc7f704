// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The run time with the music's state: the context that the interpreter and the tone output work in.

#include "music/music.h"
#include "runtime/runtime.h"

namespace korva {

struct MusicRuntime : virtual Runtime {
  // Fills the storage and music slots of the start-up and the sound slot of the closing steps. The most
  // derived context constructs the Runtime; `platform` is for a context of the music alone.
  explicit MusicRuntime(Platform& platform);

  Music music;
};

}  // namespace korva
