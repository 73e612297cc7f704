#include "app/session.h"

#include "card/card.h"
#include "platform/headless/headless_host.h"
#include "platform/platform.h"
#include "platform/recorder.h"
#include "platform/wav_recorder.h"
#include "runtime/program.h"

namespace korva {

SessionResult run_headless(const Options& options, StandardHandles handles, const std::string& directory) {
  SessionResult result;
  HeadlessHost host;
  Platform platform(host, std::move(handles));
  host.attach(platform.machine);
  platform.dos.set_directory(directory);
  Recorder recorder(platform.machine);
  if (!options.trace_path.empty()) {
    if (std::string e = recorder.open_trace(options.trace_path); !e.empty()) {
      result.errors.push_back(e);
      result.exit_status = 2;
      return result;
    }
  }
  WavRecorder wav(platform.machine);
  if (!options.wav_path.empty()) {
    if (std::string e = wav.open(options.wav_path); !e.empty()) {
      result.errors.push_back(e);
      result.exit_status = 2;
      return result;
    }
  }
  for (const SnapshotRequest& s : options.snapshots) recorder.add_snapshot(s);
  host.on_advance([&recorder](Periods t) { recorder.advance_to(t); });
  host.schedule_keys(options.keys);

  Runtime rt(platform);
  result.exit_status = run_program(rt, run_card);
  recorder.finish();
  result.errors = recorder.errors();
  if (std::string e = wav.finish(platform.machine.now()); !e.empty()) result.errors.push_back(e);
  return result;
}

}  // namespace korva
