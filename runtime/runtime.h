#pragma once
// The program's run-time state: everything the services keep between calls, in one place.

#include <span>
#include <string_view>

#include "card/card_variables.h"
#include "card/tune_list.h"
#include "music/music.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/random.h"
#include "runtime/watches.h"
#include "screen/screen_state.h"

namespace korva {

// What the run time knows of the card's module, fixed when the program is built.
struct ModuleRecord {
  std::string_view signature = "bl";
  std::string_view name = "KORVA   ";  // eight characters, blanks included
  std::uint16_t line_table = 0;        // none: reports carry no line number
  std::span<const std::uint8_t> data = tune_list();
  std::uint16_t first_item = kFirstTuneItem;  // where the TuneReader starts
  std::uint16_t local_area = 0;
};

// What the start-up found, for the closing steps to put back.
struct StartupRecord {
  VideoModeInfo display;
  int rows = 25;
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

// How many times the traced services have been called, for the trace's numbering (from 1).
struct CallCounts {
  std::uint32_t draw_lights = 0;
  std::uint32_t play_music = 0;
};

// Room left on the run-time stack, in bytes, when the card calls a service. A service that nests deeply
// (the music's nested texts) checks what its own frame leaves of it.
struct StackRoom {
  static constexpr std::uint32_t kRunTimeStackBytes = 2048;
  std::uint32_t bytes_left = kRunTimeStackBytes;
};

struct Runtime {
  explicit Runtime(Platform& platform)
      : machine(platform.machine), dos(platform.dos), video_bios(platform.video_bios) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Machine& machine;
  Dos& dos;
  VideoBios& video_bios;

  ModuleRecord module;
  StartupRecord startup;
  ErrorState errors;
  CallCounts calls;
  StackRoom stack;
  ScreenState screen;
  Watches watches;
  RandomState random;
  Music music;
  CardVariables card;
};

}  // namespace korva
