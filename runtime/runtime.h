// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's run-time state: everything the run time's services keep between calls, in one place.
// The layers above add their own state to it as classes derived from Runtime (a virtual base, so that
// the program's context holds one Runtime however many layers it composes) and fill its slots.

#include <functional>
#include <span>
#include <string_view>

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/random.h"
#include "runtime/read_items.h"
#include "runtime/watches.h"

namespace korva {

// What the run time knows of the program's module, fixed when the program is built.
struct ModuleRecord {
  std::string_view name;               // eight characters, blanks included
  std::span<const std::uint8_t> data;  // the stored items that the reader takes
  std::uint16_t first_item = 0;        // where the TuneReader starts
};

// What the start-up found, for the closing steps to put back.
struct StartupRecord {
  VideoModeInfo display;
  int cursor_row = 0;
  int cursor_column = 0;
  std::uint16_t cursor_shape = 0;
  bool input_redirected = false;
  bool output_redirected = false;
  bool ctrl_break_checking = true;
  Machine::Handler keyboard, timer, user_tick, divide_error, overflow, critical_error;
};

struct ErrorState {
  MessageId current = 0;
  CodeLocation location{kCodeSegment, 0};
};

// Room left on the run-time stack, in bytes, when the card calls a service. A service that nests deeply
// (the music's nested texts) checks what its own frame leaves of it.
struct StackRoom {
  static constexpr std::uint32_t kRunTimeStackBytes = 2048;
  std::uint32_t bytes_left = kRunTimeStackBytes;
};

// The steps that the layers above put into the start-up and the closing steps. Each runs at its own place
// there, whichever layer filled it; one that no layer filled is left out.
struct ProgramSlots {
  std::function<void()> clear_variables;    // start-up: the program's variables to zero
  std::function<void()> storage;            // start-up: the music queue's block
  std::function<void()> music;              // start-up: no sound, the music settings to their defaults
  std::function<MessageId()> sound;         // closing: the sound cut off and the block given back; 0 or an error
  std::function<bool()> screen_taken_over;  // closing: the display is given back only after this
  // The end: the status the process ends with after this error (0 for the normal end); every end is 0
  // where no layer fills it, as for the card.
  std::function<int(MessageId)> exit_status;
};

struct Runtime {
  explicit Runtime(Platform& platform, ModuleRecord program_module = {})
      : machine(platform.machine), dos(platform.dos), video_bios(platform.video_bios), module(program_module) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Machine& machine;
  Dos& dos;
  VideoBios& video_bios;

  ModuleRecord module;
  ProgramSlots slots;
  StartupRecord startup;
  ErrorState errors;
  StackRoom stack;
  Watches watches;
  RandomState random;
  TuneReader reader;
};

}  // namespace korva
