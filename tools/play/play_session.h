#pragma once
// One run of korva-play: the program's start-up, the strings as the card plays its tune, the wait for
// the sound to end, the closing steps. The host is the caller's: the headless one here; a live host
// builds its own platform and calls play_program the same way.

#include <string>
#include <vector>

#include "card/card_runtime.h"
#include "music/music_runtime.h"
#include "platform/platform.h"
#include "tools/play/play_options.h"

namespace korva {

// korva-play's program: the run time and the music, in the card's module, whose name its reports carry.
struct PlayRuntime : MusicRuntime {
  explicit PlayRuntime(Platform& platform) : Runtime(platform, card_module()), MusicRuntime(platform) {}
};

// Plays the options' strings on the run time; gives korva-play's exit status (0, or 1 after a run-time
// error or a break).
int play_program(MusicRuntime& rt, const PlayOptions& options);

struct PlayResult {
  int exit_status = 0;
  std::vector<std::string> errors;  // what could not be written, for stderr
};

PlayResult run_play_headless(const PlayOptions& options, StandardHandles handles);

}  // namespace korva
