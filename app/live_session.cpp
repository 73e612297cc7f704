// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/live_session.h"

#include "card/card.h"
#include "card/card_runtime.h"
#include "hosts/live/live_host.h"
#include "runtime/program.h"
#include "session/live_run.h"
#include "session/session.h"
#include "session/volume.h"

namespace korva {

SessionResult run_live(const Options& options, StandardHandles handles, const std::string& directory) {
  Session<LiveHost> session(session_setup(options, std::move(handles), directory));
  if (!session.error().empty()) return session.unopened();

  LiveRunSetup setup{
      DesktopOptions{options.scale, options.fullscreen, !options.mute, volume_gain(options.volume_percent)}, "korva",
      /*keyboard_from_terminal=*/true, /*interrupt_ends_after=*/{}};
  setup.desktop.speaker = options.speaker;
  CardRuntime rt(session.platform, options.card);
  SessionResult result;
  result.exit_status = run_on_desktop(
      session, setup, [&rt] { return run_program(rt, run_card); }, result.errors);
  result.notes = session.recording.notes();
  if (!result.errors.empty() && result.exit_status == 0) result.exit_status = 1;
  return result;
}

}  // namespace korva
