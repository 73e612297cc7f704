// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/play/play_session.h"

#include "hosts/headless/headless_host.h"
#include "music/play_music.h"
#include "runtime/errors.h"
#include "runtime/program.h"
#include "runtime/watches.h"
#include "session/run_signals.h"
#include "session/session.h"

namespace korva {
namespace {

// The strings one after the other, then the wait until the output has switched itself off, acting on the
// keyboard's requests meanwhile.
void play_strings(MusicRuntime& rt, const std::vector<std::string>& strings) {
  for (std::size_t i = 0; i < strings.size(); ++i) {
    note_call(rt, static_cast<std::uint16_t>(i + 1));
    play_music(rt, strings[i]);
  }
  const ToneQueue& q = rt.music.queue;
  for (;;) {
    poll_keyboard_requests(rt);
    if (!q.output_on.load()) break;
    rt.machine.host().wait(
        [&] { return !q.output_on.load() || (rt.watches.requests.load() & key_request::kRequestSeen) != 0; },
        WaitKind::Ticks);
  }
}

}  // namespace

int play_program(MusicRuntime& rt, const PlayOptions& options) {
  rt.music.variables = options.variables;
  rt.stack.bytes_left = options.stack_bytes;
  bool played_all = false;
  run_program(rt, [&options, &played_all](MusicRuntime& r) {
    play_strings(r, options.strings);
    played_all = true;
    end_program(r);
  });
  return played_all ? 0 : 1;
}

SessionSetup play_session_setup(const PlayOptions& options, StandardHandles handles) {
  SessionSetup setup;
  setup.handles = std::move(handles);
  setup.trace_path = options.trace_path;
  setup.wav_path = options.wav_path;
  setup.speaker = options.speaker;
  return setup;
}

std::string music_fault_line(const MusicRuntime& rt) {
  const MusicFault& f = rt.music.fault;
  if (f.expected.empty()) return {};
  // The string's number is where the report says the call was.
  return "string " + std::to_string(rt.errors.location.offset) + ", " + f.where + ": " + f.expected;
}

PlayResult run_play_headless(const PlayOptions& options, StandardHandles handles) {
  // Headless there is no keyboard to answer the closing prompt: a report ends the run at once.
  handles.input_is_console = false;
  RunSignals signals;  // before the files are opened: one may be a FIFO that waits for its reader
  Session<HeadlessHost> session(play_session_setup(options, std::move(handles)));
  signals.act({[&session] { session.host.keyboard_bytes(ctrl_break_bytes()); }, [&session] { session.host.close(); },
               kInterruptGrace});
  if (!session.error().empty()) return session.unopened();
  // Headless, the sound is written as the clock passes.
  session.host.on_advance([&session](Periods t) {
    session.recording.advance_to(t);
    session.recording.write_sound_until(t);
  });
  PlayRuntime rt(session.platform);
  PlayResult result;
  result.exit_status = play_program(rt, options);
  signals.program_ended();
  if (std::string fault = music_fault_line(rt); !fault.empty()) result.notes.push_back(std::move(fault));
  result.errors = session.recording.finish();
  if (!result.errors.empty() && result.exit_status == 0) result.exit_status = 1;
  result.exit_status = signals.exit_status(result.exit_status);
  return result;
}

}  // namespace korva
