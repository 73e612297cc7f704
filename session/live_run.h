// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A program of the run time played live on the desktop: the part that korva and korva-play share.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hosts/live/live_host.h"
#include "hosts/sdl/desktop.h"
#include "hosts/terminal/terminal_picture.h"
#include "session/session.h"

namespace korva {

struct LiveRunSetup {
  DesktopOptions desktop;
  std::string tool;                     // the name that lines on standard error begin with
  bool keyboard_from_terminal = false;  // without a window, keys come from standard input
  // Ctrl+C also ends the program at once when it has not acted on the Ctrl+Break this soon (RunSignals).
  std::optional<std::chrono::milliseconds> interrupt_ends_after;
  // Shown in the terminal it was started from instead of a window: in this mode, or in what the terminal
  // is found to show.
  bool in_terminal = false;
  std::optional<TerminalMode> terminal_mode{};
  // Where no window opens and standard output is a terminal, say that the card can be shown there.
  bool suggest_terminal = false;
};

// Takes the signals (RunSignals: Ctrl+C is Ctrl+Break on the card's keyboard; SIGTERM and SIGHUP end the run
// at once), opens the desktop, runs `program` on a thread of its own while the desktop runs on this one, and
// finishes the recordings. Gives the process's exit status: the program's, 1 when an output could not be
// written (said in `errors`), 128 + N after signal N ended it.
int run_on_desktop(Session<LiveHost>& session, const LiveRunSetup& setup, const std::function<int()>& program,
                   std::vector<std::string>& errors);

}  // namespace korva
