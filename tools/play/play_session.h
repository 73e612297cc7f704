// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One run of korva-play: the program's start-up, the strings as the card plays its tune, the wait for
// the sound to end, the closing steps. The host is the caller's: the headless one here; the live run
// builds its own session and calls play_program the same way.

#include <string>
#include <vector>

#include "card/card_runtime.h"
#include "music/music_runtime.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "session/run_session.h"
#include "session/session.h"
#include "tools/play/play_options.h"

namespace korva {

// korva-play's program: the run time and the music, in the card's module, whose name its reports carry.
struct PlayRuntime : MusicRuntime {
  explicit PlayRuntime(Platform& platform) : Runtime(platform, card_module()), MusicRuntime(platform) {}
};

// Plays the options' strings on the run time; gives korva-play's exit status (0, or 1 after a run-time
// error or a break), which the trace's exit line gives too. Where a string is wrong is said on standard
// error as soon as it is found, before the report.
int play_program(MusicRuntime& rt, const PlayOptions& options);

// --check: each string read as it would be played, with the settings that the good strings before it
// left, and nothing played or written; what is wrong with each string that is, in order (as
// music_fault_line, or the report's message after "string N: ").
std::vector<std::string> check_strings(const PlayOptions& options);

using PlayResult = SessionResult;

// The session the options ask for: the trace and the WAV, nothing shown.
SessionSetup play_session_setup(const PlayOptions& options, StandardHandles handles);

// Where the failing string is wrong, for stderr: "string 1, character 2 ('9'): an octave is 0 to 6"; empty
// when no string failed.
std::string music_fault_line(const MusicRuntime& rt);

// play_program on the session's PC, with the fault line among the notes.
SessionProgram play_session_program(const PlayOptions& options);

PlayResult run_play_headless(const PlayOptions& options, StandardHandles handles);

}  // namespace korva
