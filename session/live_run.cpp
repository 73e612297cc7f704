#include "session/live_run.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "hosts/live/signal_watch.h"
#include "hosts/live/terminal_keyboard.h"

namespace korva {
namespace {

// Ctrl+Break as the keyboard sends it: Ctrl down, the Break key (press and release at once), Ctrl up.
const std::vector<std::uint8_t> kCtrlBreak = {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D};

}  // namespace

int run_on_desktop(Session<LiveHost>& session, const LiveRunSetup& setup, const std::function<int()>& program,
                   std::vector<std::string>& errors) {
  LiveHost& host = session.host;
  Platform& platform = session.platform;
  const std::string tool = setup.tool;
  Desktop desktop(host,
                  [tool](const std::string& line) { std::fprintf(stderr, "%s: %s\n", tool.c_str(), line.c_str()); });
  // Before any other thread starts, so that only the watch takes the signals.
  std::optional<SignalWatch> signals;
  signals.emplace([&host, &desktop](int signal) {
    if (signal == SIGINT) {
      host.keyboard_bytes(kCtrlBreak);
    } else {
      desktop.cut_sound();
      host.close();
    }
  });
  desktop.open(setup.desktop);
  host.set_screen(&desktop);
  if (MachineObserver* speaker = desktop.speaker()) platform.machine.add_observer(speaker);
  std::optional<TerminalKeyboard> terminal;
  if (setup.keyboard_from_terminal && !desktop.has_window()) {
    terminal.emplace(STDIN_FILENO, [&host](const std::vector<std::uint8_t>& bytes) { host.keyboard_bytes(bytes); });
    host.set_keyboard(terminal->reading());
  }

  int status = 0;
  host.start();
  std::thread runner([&] {
    status = program();
    desktop.finished();
  });
  desktop.run();
  runner.join();

  host.stop();
  terminal.reset();
  signals.reset();
  {
    std::lock_guard lock(platform.machine.interrupt_lock());
    errors = session.recording.finish();
  }
  desktop.close();
  return status;
}

}  // namespace korva
