// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/program.h"

namespace korva {
namespace {

void run_slot(const std::function<void()>& slot) {
  if (slot) slot();
}

// Start-up, in the order the run time has always taken it. False: the system is too old to run at all.
bool start_up(Runtime& rt) {
  const DosVersion version = rt.dos.version();
  if (version.major < 2) return false;
  rt.dos.resize_memory();
  // The program's variables, from the reader on.
  rt.reader = TuneReader{};
  run_slot(rt.slots.clear_variables);
  // Floating-point work runs in long double, whose 64-bit significand is the working precision.
  if (version.major == 2 && version.minor < 10) raise_error(rt, msg::kRequiresDos210);

  StartupRecord& s = rt.startup;
  s.divide_error = rt.dos.get_vector(vector::kDivideError);
  s.overflow = rt.dos.get_vector(vector::kOverflow);
  s.critical_error = rt.dos.get_vector(vector::kCriticalError);
  // Arithmetic here cannot trap: these stand where the traps would arrive, as the run time's own.
  rt.dos.set_vector(vector::kDivideError, [&rt] { raise_error(rt, msg::kDivisionByZero); });
  rt.dos.set_vector(vector::kOverflow, [&rt] { raise_error(rt, msg::kOverflow); });
  // A critical disk error fails the DOS call, and the operation that met it raises its own error.
  rt.dos.set_vector(vector::kCriticalError, [] {});

  s.display = rt.video_bios.get_mode();
  rt.video_bios.get_cursor(s.cursor_row, s.cursor_column, s.cursor_shape);
  s.keyboard = rt.dos.get_vector(vector::kKeyboard);
  s.timer = rt.dos.get_vector(vector::kTimer);
  s.user_tick = rt.dos.get_vector(vector::kUserTick);

  s.input_redirected = !rt.dos.is_console(0);
  s.output_redirected = !rt.dos.is_console(1);
  s.ctrl_break_checking = rt.dos.ctrl_break_checking();
  rt.dos.set_ctrl_break_checking(false);

  // Storage slot: the music queue's block.
  run_slot(rt.slots.storage);
  // Music slot: stop any sound, music settings to their defaults.
  run_slot(rt.slots.music);
  install_keyboard_watch(rt);
  return true;
}

void put_back_traps(Runtime& rt) {
  const StartupRecord& s = rt.startup;
  if (s.divide_error) rt.dos.set_vector(vector::kDivideError, s.divide_error);
  if (s.overflow) rt.dos.set_vector(vector::kOverflow, s.overflow);
  if (s.critical_error) rt.dos.set_vector(vector::kCriticalError, s.critical_error);
}

int ending_status(Runtime& rt, MessageId id) { return rt.slots.exit_status ? rt.slots.exit_status(id) : 0; }

void closing_steps(Runtime& rt, MessageId id) {
  rt.errors.current = id;
  rt.machine.emit({.kind = EventKind::End});
  const StartupRecord& s = rt.startup;

  rt.dos.close_all();
  // Sound slot: the sound is cut off and the music queue's block given back. DOS failing to take the
  // block back is reported as the start-up reports its errors, and the closing steps go on.
  if (rt.slots.sound) {
    if (const MessageId e = rt.slots.sound(); e != 0) report_error(rt, e);
  }

  if (id != 0 && !s.input_redirected && !s.output_redirected) {
    write_console(rt, "\r\n");
    write_console(rt, *MessageCatalogue::find(msg::kHitAnyKey));
    rt.machine.host().delay(kPromptDelayPeriods);
    rt.dos.flush_and_read_key();
    write_console(rt, "\r\n");
  }

  const VideoModeInfo now = rt.video_bios.get_mode();
  const bool taken_over = rt.slots.screen_taken_over && rt.slots.screen_taken_over();
  if (taken_over && (now.mode != s.display.mode || now.columns != s.display.columns)) {
    rt.video_bios.set_mode(s.display.mode);
    rt.video_bios.set_cursor(0, 0);
    rt.video_bios.select_page(s.display.page);
    rt.video_bios.set_cursor_shape(s.cursor_shape);
  }

  {
    InterruptsOff off(rt.machine);
    rt.dos.set_vector(vector::kUserTick, s.user_tick);
    rt.dos.set_vector(vector::kKeyboard, s.keyboard);
    rt.dos.set_vector(vector::kTimer, s.timer);
  }
  rt.dos.set_ctrl_break_checking(s.ctrl_break_checking);
  put_back_traps(rt);
  rt.dos.terminate(ending_status(rt, id));
}

// A start-up error leaves the display alone and asks for no key.
void startup_error_end(Runtime& rt, MessageId id) {
  rt.dos.close_all();
  put_back_traps(rt);
  rt.dos.terminate(ending_status(rt, id));
}

}  // namespace

int run_program(Runtime& rt, const std::function<void()>& card) {
  try {
    if (!start_up(rt)) {
      rt.dos.terminate(0);
      return 0;
    }
    card();
    end_program(rt);  // the card ends the program itself; this is only a guard
  } catch (const ProgramEnd& end) {
    if (is_startup_error(end.identifier())) {
      startup_error_end(rt, end.identifier());
    } else {
      closing_steps(rt, end.identifier());
    }
  } catch (const HostClosed&) {
    closing_steps(rt, 0);  // the host is going away: no report and no prompt
  }
  return rt.dos.exit_status().value_or(0);
}

}  // namespace korva
