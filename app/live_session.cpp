#include "app/live_session.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "app/recording.h"
#include "card/card.h"
#include "platform/platform.h"
#include "platform/sdl/desktop.h"
#include "platform/sdl/live_host.h"
#include "platform/sdl/signal_watch.h"
#include "platform/sdl/terminal_keyboard.h"
#include "runtime/program.h"

namespace korva {
namespace {

// Ctrl+Break as the keyboard sends it: Ctrl down, the Break key (press and release at once), Ctrl up.
const std::vector<std::uint8_t> kCtrlBreak = {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D};

void note(const std::string& line) { std::fprintf(stderr, "korva: %s\n", line.c_str()); }

}  // namespace

SessionResult run_live(const Options& options, StandardHandles handles, const std::string& directory) {
  SessionResult result;
  LiveHost host;
  Platform platform(host, std::move(handles));
  host.attach(platform.machine);
  platform.dos.set_directory(directory);

  Recording recording(platform.machine);
  if (std::string e = recording.open(options); !e.empty()) {
    result.errors.push_back(e);
    result.exit_status = 2;
    return result;
  }
  // Snapshots at a time are taken on the card's thread, the only one that draws.
  if (recording.snapshots_at_times()) {
    host.on_advance([&recording](Periods t) { recording.recorder().advance_to(t); });
  }
  // Console output also appears on the card's screen, as the PC's console draws text in the graphics mode:
  // through the video BIOS's teletype, in colour 3.
  host.on_console_output([&platform](char c) {
    if (platform.machine.video().graphics()) platform.video_bios.teletype(static_cast<unsigned char>(c), 3);
  });

  Desktop desktop(host, note);
  // Before any other thread starts, so that only the watch takes the signals.
  std::optional<SignalWatch> signals;
  signals.emplace([&host, &desktop](int signal) {
    if (signal == SIGINT) {
      host.keyboard_bytes(kCtrlBreak);  // as Ctrl+Break pressed on the card's keyboard
    } else {
      desktop.cut_sound();
      host.close();
    }
  });
  desktop.open(DesktopOptions{options.scale, options.fullscreen, !options.mute,
                              static_cast<float>(options.volume_percent) / 100.0f});
  host.set_screen(&desktop);
  if (MachineObserver* speaker = desktop.speaker()) platform.machine.add_observer(speaker);
  std::optional<TerminalKeyboard> terminal;
  if (!desktop.has_window()) {
    terminal.emplace(STDIN_FILENO, [&host](const std::vector<std::uint8_t>& bytes) { host.keyboard_bytes(bytes); });
    host.set_keyboard(terminal->reading());
  }

  Runtime rt(platform);
  int status = 0;
  host.start();
  std::thread card([&] {
    status = run_program(rt, run_card);
    desktop.finished();
  });
  desktop.run();
  card.join();

  host.stop();
  terminal.reset();
  signals.reset();
  {
    std::lock_guard lock(platform.machine.interrupt_lock());
    result.errors = recording.finish();
  }
  desktop.close();
  result.exit_status = status;
  return result;
}

}  // namespace korva
