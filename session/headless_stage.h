// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A program run headless, in virtual time, as a stage of run_session (session/run_session.h).

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "platform/scancodes.h"
#include "session/run_signals.h"
#include "session/session.h"

namespace korva {

// Ctrl+C is Ctrl+Break on the program's keyboard, arriving when it next waits; SIGTERM and SIGHUP end it
// at once. The keyboard is the scripted one.
class HeadlessStage {
 public:
  using HostType = HeadlessHost;
  struct Setup {
    std::vector<ScheduledByte> keys;
    // Ctrl+C also ends the program at once when it has not acted on the Ctrl+Break this soon (RunSignals).
    std::optional<std::chrono::milliseconds> interrupt_ends_after;
  };

  HeadlessStage(Session<HeadlessHost>& session, RunSignals& signals, Setup setup) {
    HeadlessHost& host = session.host;
    signals.act(
        {[&host] { host.keyboard_bytes(ctrl_break_bytes()); }, [&host] { host.close(); }, setup.interrupt_ends_after});
    host.schedule_keys(std::move(setup.keys));
  }

  static int run(const std::function<int()>& program) { return program(); }
};

}  // namespace korva
