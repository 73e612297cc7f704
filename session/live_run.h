// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A program of the run time played live on the desktop (or in the terminal it was started from), as a
// stage of run_session (session/run_session.h): the part that korva and korva-play share.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "hosts/live/live_host.h"
#include "hosts/live/terminal_keyboard.h"
#include "hosts/live/terminal_output.h"
#include "hosts/sdl/desktop.h"
#include "hosts/terminal/terminal_display.h"
#include "hosts/terminal/terminal_keys.h"
#include "hosts/terminal/terminal_picture.h"
#include "session/run_signals.h"
#include "session/session.h"

namespace korva {

// Ctrl+C is Ctrl+Break on the program's keyboard, and SIGTERM and SIGHUP end it at once with the sound cut;
// the desktop is opened, and the program runs on a thread of its own while the desktop (or the terminal's
// screen) runs on this one.
class DesktopStage {
 public:
  using HostType = LiveHost;
  struct Setup {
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

  DesktopStage(Session<LiveHost>& session, RunSignals& signals, const Setup& setup);
  ~DesktopStage();
  DesktopStage(const DesktopStage&) = delete;
  DesktopStage& operator=(const DesktopStage&) = delete;

  int run(const std::function<int()>& program);

 private:
  Session<LiveHost>& session_;
  Desktop desktop_;
  std::optional<TerminalOutput> terminal_out_;  // what the display and the terminal keyboard write through
  std::optional<TerminalDisplay> display_;
  TerminalKeyParser keys_;  // the terminal keyboard's thread's own
  std::optional<TerminalKeyboard> terminal_;
};

}  // namespace korva
