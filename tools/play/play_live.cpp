// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/play/play_live.h"

#include "session/live_run.h"
#include "session/run_session.h"
#include "session/volume.h"

namespace korva {

PlayResult run_play_live(const PlayOptions& options, StandardHandles handles) {
  // There is no window to answer the closing prompt from: a report ends the run at once.
  handles.input_is_console = false;
  DesktopStage::Setup setup{
      DesktopOptions{0, false, !options.mute, volume_gain(options.volume_percent), /*window=*/false}, "korva-play",
      false, kInterruptGrace};
  setup.desktop.speaker = options.speaker;
  setup.desktop.player = "korva-play";
  return run_session<DesktopStage>(play_session_setup(options, std::move(handles)), std::move(setup),
                                   play_session_program(options));
}

}  // namespace korva

KORVA_MODULE_ENTRY const korva::PlayLiveEntry* korva_play_live_entry() {
  static const korva::PlayLiveEntry entry{&korva::run_play_live};
  return &entry;
}
