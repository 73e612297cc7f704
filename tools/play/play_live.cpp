#include "tools/play/play_live.h"

#include <signal.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "app/options.h"
#include "app/recording.h"
#include "platform/recorder.h"
#include "platform/sdl/desktop.h"
#include "platform/sdl/live_host.h"
#include "platform/sdl/signal_watch.h"
#include "platform/wav_recorder.h"

namespace korva {

PlayResult run_play_live(const PlayOptions& options, StandardHandles handles) {
  PlayResult result;
  // There is no window to answer the closing prompt from: a report ends the run at once.
  handles.input_is_console = false;
  LiveHost host;
  Platform platform(host, std::move(handles));
  host.attach(platform.machine);
  Recording recording(platform.machine);
  if (std::string e = recording.open(options.trace_path, options.wav_path); !e.empty()) {
    result.errors.push_back(e);
    result.exit_status = 2;
    return result;
  }

  Desktop desktop(host, [](const std::string& line) { std::fprintf(stderr, "korva-play: %s\n", line.c_str()); });
  // Ctrl+C is Ctrl+Break on the keyboard, which the music acts on; SIGTERM and SIGHUP end the run at once.
  std::optional<SignalWatch> signals;
  signals.emplace([&host, &desktop](int signal) {
    if (signal == SIGINT) {
      host.keyboard_bytes({0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D});
    } else {
      desktop.cut_sound();
      host.close();
    }
  });
  desktop.open(DesktopOptions{0, false, true, static_cast<float>(kDefaultVolumePercent) / 100.0f, false});
  host.set_screen(&desktop);
  if (MachineObserver* speaker = desktop.speaker()) platform.machine.add_observer(speaker);

  Runtime rt(platform);
  int status = 0;
  host.start();
  std::thread player([&] {
    status = play_program(rt, options);
    desktop.finished();
  });
  desktop.run();
  player.join();
  host.stop();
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
