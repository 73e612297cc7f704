// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/play/play_session.h"

#include <cstdio>
#include <optional>

#include "hosts/headless/headless_host.h"
#include "music/play_music.h"
#include "runtime/errors.h"
#include "runtime/program.h"
#include "runtime/watches.h"
#include "session/headless_stage.h"
#include "session/run_signals.h"

namespace korva {
namespace {

// The strings one after the other, then the wait until the output has switched itself off, acting on the
// keyboard's requests meanwhile.
void play_strings(MusicRuntime& rt, const std::vector<std::string>& strings) {
  for (std::size_t i = 0; i < strings.size(); ++i) {
    mark_call_site(rt, static_cast<std::uint16_t>(i + 1));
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
  // Where the string is wrong comes first, before the report (on standard output) that says only what.
  rt.music.on_fault = [&rt] { std::fprintf(stderr, "korva-play: %s\n", music_fault_line(rt).c_str()); };
  // A tool's run that a string's error or the break ended has failed; the trace's exit says so too.
  rt.slots.exit_status = [](MessageId id) { return id == 0 ? 0 : 1; };
  return run_program(rt, [&options](MusicRuntime& r) {
    play_strings(r, options.strings);
    end_program(r);
  });
}

std::vector<std::string> check_strings(const PlayOptions& options) {
  std::vector<std::string> faults;
  std::optional<MusicState> carried;  // the settings as the last good string left them
  for (std::size_t i = 0; i < options.strings.size(); ++i) {
    std::string report;  // standard output's text: the report, when there is one
    Session<HeadlessHost> session(
        SessionSetup{.handles = {false, false, [&report](std::string_view text) { report += text; }}});
    PlayRuntime rt(session.platform);
    rt.music.variables = options.variables;
    rt.stack.bytes_left = options.stack_bytes;
    run_program(rt, [&](MusicRuntime& r) {
      if (carried) r.music.state = *carried;
      mark_call_site(r, static_cast<std::uint16_t>(i + 1));
      play_music(r, options.strings[i]);
      carried = r.music.state;
      end_program(r);
    });
    if (std::string fault = music_fault_line(rt); !fault.empty()) {
      faults.push_back(std::move(fault));
    } else if (const std::size_t text = report.find_first_not_of("\r\n"); text != std::string::npos) {
      faults.push_back("string " + std::to_string(i + 1) + ": " + report.substr(text, report.find('\r', text) - text));
    }
  }
  return faults;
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

SessionProgram play_session_program(const PlayOptions& options) {
  return [&options](Platform& platform, std::vector<std::string>& /*remarks*/) {
    PlayRuntime rt(platform);
    return play_program(rt, options);
  };
}

PlayResult run_play_headless(const PlayOptions& options, StandardHandles handles) {
  // Headless there is no keyboard to answer the closing prompt: a report ends the run at once.
  handles.input_is_console = false;
  return run_session<HeadlessStage>(play_session_setup(options, std::move(handles)), {{}, kInterruptGrace},
                                    play_session_program(options));
}

}  // namespace korva
