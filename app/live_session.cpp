// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/live_session.h"

#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "hosts/live/terminal_output.h"
#include "session/live_run.h"
#include "session/run_session.h"
#include "session/volume.h"

namespace korva {

SessionResult run_live(const Options& options, StandardHandles handles, const std::string& directory) {
  // In a terminal its screen is the card's: what the console writes to standard output there (the
  // reports, the prompt), the card's screen shows, and it is written out once the terminal is given back.
  auto console = std::make_shared<std::pair<std::mutex, std::string>>();
  if (options.terminal && handles.output_is_console) {
    handles.write_output = [console](std::string_view bytes) {
      std::lock_guard lock(console->first);
      console->second.append(bytes);
    };
  }
  DesktopStage::Setup setup{
      DesktopOptions{options.scale, options.fullscreen, !options.mute, volume_gain(options.volume_percent)}, "korva",
      /*keyboard_from_terminal=*/true, /*interrupt_ends_after=*/{}};
  setup.desktop.speaker = options.speaker;
  setup.in_terminal = options.terminal;
  if (options.terminal_mode == "symbols") setup.terminal_mode = TerminalMode::Symbols;
  if (options.terminal_mode == "sixel") setup.terminal_mode = TerminalMode::Sixel;
  if (options.terminal_mode == "kitty") setup.terminal_mode = TerminalMode::Kitty;
  if (options.terminal_mode == "iterm") setup.terminal_mode = TerminalMode::Iterm;
  setup.suggest_terminal = true;
  SessionResult result = run_session<DesktopStage>(session_setup(options, std::move(handles), directory),
                                                   std::move(setup), card_program(options));
  if (!console->second.empty()) {
    // As the rest of what goes to the terminal: one that takes nothing does not hold the end.
    const TerminalOutput out(STDOUT_FILENO);
    std::string_view text = console->second;
    write_to_terminal(out.fd(), text, kGiveBackWithinMs);
  }
  return result;
}

}  // namespace korva
