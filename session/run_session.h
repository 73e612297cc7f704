// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one way a program is run: its signals taken, its session built (the host, the PC, the recordings
// opened), the program run on its host, the recordings finished, and the exit status made from the
// program's, the outputs' and the signals'. What differs from host to host is a stage:
//
//   struct SomeStage {
//     using HostType = ...;                        // the host the session is built on
//     struct Setup { ... };                        // what the stage itself is told
//     SomeStage(Session<HostType>&, RunSignals&, Setup);  // says what the signals do
//     int run(const std::function<int()>& program);       // runs the program on the host; gives its status
//   };
//
// A stage is taken down only after the recordings are finished and the signals have stopped acting on it.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "session/run_signals.h"
#include "session/session.h"

namespace korva {

// The program itself, on the session's PC: gives its exit status, and may add what to say to `remarks`.
using SessionProgram = std::function<int(Platform& platform, std::vector<std::string>& remarks)>;

template <class Stage>
SessionResult run_session(SessionSetup setup, typename Stage::Setup stage_setup, const SessionProgram& program) {
  // Before the files are opened (one may be a FIFO that waits for its reader) and before any thread starts,
  // so that only the signals' watch takes the signals.
  std::optional<RunSignals> signals(std::in_place);
  Session<typename Stage::HostType> session(std::move(setup));
  if (!session.error().empty()) return session.unopened();

  SessionResult result;
  std::vector<std::string> program_remarks;
  std::optional<Stage> stage(std::in_place, session, *signals, std::move(stage_setup));
  result.exit_status = stage->run([&] {
    const int status = program(session.platform, program_remarks);
    signals->program_ended();
    return status;
  });
  {
    // A live clock may still be running the machine's handlers.
    std::lock_guard lock(session.platform.machine.interrupt_lock());
    result.errors = session.outputs.finish();
  }
  result.remarks = session.outputs.remarks();
  result.remarks.insert(result.remarks.end(), program_remarks.begin(), program_remarks.end());
  // An output that could not be written is a failed run, whatever the program's own ending.
  if (!result.errors.empty() && result.exit_status == 0) result.exit_status = 1;
  result.exit_status = signals->exit_status(result.exit_status);
  signals.reset();
  stage.reset();
  return result;
}

}  // namespace korva
