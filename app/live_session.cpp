#include "app/live_session.h"

#include "app/live_run.h"
#include "app/recording.h"
#include "card/card.h"
#include "card/card_runtime.h"
#include "hosts/live/live_host.h"
#include "platform/platform.h"
#include "runtime/program.h"

namespace korva {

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

  LiveRunSetup setup{DesktopOptions{options.scale, options.fullscreen, !options.mute,
                                    static_cast<float>(options.volume_percent) / 100.0f},
                     "korva", /*keyboard_from_terminal=*/true};
  setup.desktop.speaker = options.speaker;
  CardRuntime rt(platform);
  result.exit_status = run_on_desktop(
      host, platform, recording, setup, [&rt] { return run_program(rt, run_card); }, result.errors);
  return result;
}

}  // namespace korva
