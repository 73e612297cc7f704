// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/play/play_live.h"

#include "hosts/live/live_host.h"
#include "session/live_run.h"
#include "session/run_signals.h"
#include "session/session.h"
#include "session/volume.h"

namespace korva {

PlayResult run_play_live(const PlayOptions& options, StandardHandles handles) {
  // There is no window to answer the closing prompt from: a report ends the run at once.
  handles.input_is_console = false;
  Session<LiveHost> session(play_session_setup(options, std::move(handles)));
  if (!session.error().empty()) return session.unopened();

  LiveRunSetup setup{DesktopOptions{0, false, !options.mute, volume_gain(options.volume_percent), /*window=*/false},
                     "korva-play", false, kInterruptGrace};
  setup.desktop.speaker = options.speaker;
  setup.desktop.player = "korva-play";
  PlayRuntime rt(session.platform);
  PlayResult result;
  result.exit_status = run_on_desktop(
      session, setup, [&rt, &options] { return play_program(rt, options); }, result.errors);
  return result;
}

}  // namespace korva

KORVA_MODULE_ENTRY const korva::PlayLiveEntry* korva_play_live_entry() {
  static const korva::PlayLiveEntry entry{&korva::run_play_live};
  return &entry;
}
