// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/live_session.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "card/card.h"
#include "card/card_runtime.h"
#include "hosts/live/live_host.h"
#include "runtime/program.h"
#include "session/live_run.h"
#include "session/session.h"
#include "session/volume.h"

namespace korva {

SessionResult run_live(const Options& options, StandardHandles handles, const std::string& directory) {
  // In a terminal its screen is the card's: what the console writes to standard output there (the
  // reports, the prompt), the card's screen shows, and it is written out once the terminal is given back.
  auto console = std::make_shared<std::pair<std::mutex, std::string>>();
  const std::function<void(std::string_view)> write_output = handles.write_output;
  if (options.terminal && handles.output_is_console) {
    handles.write_output = [console](std::string_view bytes) {
      std::lock_guard lock(console->first);
      console->second.append(bytes);
    };
  }
  Session<LiveHost> session(session_setup(options, std::move(handles), directory));
  if (!session.error().empty()) return session.unopened();

  LiveRunSetup setup{
      DesktopOptions{options.scale, options.fullscreen, !options.mute, volume_gain(options.volume_percent)}, "korva",
      /*keyboard_from_terminal=*/true, /*interrupt_ends_after=*/{}};
  setup.desktop.speaker = options.speaker;
  setup.in_terminal = options.terminal;
  if (options.terminal_mode == "symbols") setup.terminal_mode = TerminalMode::Symbols;
  if (options.terminal_mode == "sixel") setup.terminal_mode = TerminalMode::Sixel;
  if (options.terminal_mode == "kitty") setup.terminal_mode = TerminalMode::Kitty;
  if (options.terminal_mode == "iterm") setup.terminal_mode = TerminalMode::Iterm;
  setup.suggest_terminal = true;
  CardRuntime rt(session.platform, options.card);
  SessionResult result;
  result.exit_status = run_on_desktop(
      session, setup, [&rt] { return run_program(rt, run_card); }, result.errors);
  if (write_output && !console->second.empty()) write_output(console->second);
  result.notes = session.recording.notes();
  if (std::string fault = picture_fault_note(rt); !fault.empty()) result.notes.push_back(std::move(fault));
  if (!result.errors.empty() && result.exit_status == 0) result.exit_status = 1;
  return result;
}

}  // namespace korva
