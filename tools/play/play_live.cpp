#include "tools/play/play_live.h"

#include "app/live_run.h"
#include "app/options.h"
#include "app/recording.h"
#include "hosts/live/live_host.h"

namespace korva {

PlayResult run_play_live(const PlayOptions& options, StandardHandles handles) {
  PlayResult result;
  // There is no window to answer the closing prompt from: a report ends the run at once.
  handles.input_is_console = false;
  LiveHost host;
  Platform platform(host, std::move(handles));
  host.attach(platform.machine);
  Recording recording(platform.machine);
  if (std::string e = recording.open(options.trace_path, options.wav_path, {}, options.speaker); !e.empty()) {
    result.errors.push_back(e);
    result.exit_status = 2;
    return result;
  }

  LiveRunSetup setup{
      DesktopOptions{0, false, true, static_cast<float>(kDefaultVolumePercent) / 100.0f, /*window=*/false},
      "korva-play"};
  setup.desktop.speaker = options.speaker;
  PlayRuntime rt(platform);
  result.exit_status = run_on_desktop(
      host, platform, recording, setup, [&rt, &options] { return play_program(rt, options); }, result.errors);
  return result;
}

}  // namespace korva
