#pragma once
// A program of the run time played live on the desktop: the part that korva and korva-play share.

#include <functional>
#include <string>
#include <vector>

#include "hosts/live/live_host.h"
#include "hosts/sdl/desktop.h"
#include "session/session.h"

namespace korva {

struct LiveRunSetup {
  DesktopOptions desktop;
  std::string tool;                     // the name that lines on standard error begin with
  bool keyboard_from_terminal = false;  // without a window, keys come from standard input
};

// Takes the signals (Ctrl+C is Ctrl+Break on the card's keyboard; SIGTERM and SIGHUP end the run at once),
// opens the desktop, runs `program` on a thread of its own while the desktop runs on this one, and finishes
// the recordings. Gives the program's exit status; what could not be written goes into `errors`.
int run_on_desktop(Session<LiveHost>& session, const LiveRunSetup& setup, const std::function<int()>& program,
                   std::vector<std::string>& errors);

}  // namespace korva
