/*
 * Turns the options into a session's setup and runs the card on the headless host: the session is
 * opened, the scripted keys are queued, the card runs to its end, and the recordings are then
 * finished and their errors returned beside the exit status.
 */
#include "app/session.h"

#include "card/card.h"
#include "card/card_runtime.h"
#include "hosts/headless/headless_host.h"
#include "runtime/program.h"

namespace korva {

SessionSetup session_setup(const Options& options, StandardHandles handles, std::string directory) {
  return SessionSetup{.handles = std::move(handles),
                      .directory = std::move(directory),
                      .trace_path = options.trace_path,
                      .wav_path = options.wav_path,
                      .snapshots = options.snapshots,
                      .speaker = options.speaker};
}

SessionResult run_headless(const Options& options, StandardHandles handles, const std::string& directory) {
  Session<HeadlessHost> session(session_setup(options, std::move(handles), directory));
  // A session that could not open returns here, before the card has started.
  if (!session.error().empty()) return session.unopened();
  // Queued before the run, because run_program() returns only when the card is over.
  session.host.schedule_keys(options.keys);

  CardRuntime rt(session.platform);
  SessionResult result;
  result.exit_status = run_program(rt, run_card);
  result.errors = session.recording.finish();
  return result;
}

}  // namespace korva
