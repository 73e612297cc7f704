// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/errors.h"

#include "runtime/runtime.h"

namespace korva {
namespace {

// Four upper-case hexadecimal digits, as the report writes a segment or an offset.
std::string hex4(std::uint16_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(4, '0');
  // The shift runs 12, 8, 4, 0, so the highest digit comes first: 0x1A2F gives "1A2F".
  for (std::size_t i = 0; i < 4; ++i) text[i] = kDigits[(v >> (12 - 4 * i)) & 0xF];
  return text;
}

}  // namespace

void write_console(Runtime& rt, std::string_view text) {
  for (char c : text) rt.dos.console_output(c);  // one character at a time, as DOS function 06h
}

// Overwrites the previous mark; report_error prints whichever location is held when it runs.
void mark_call_site(Runtime& rt, std::uint16_t offset) { rt.errors.location = {kCodeSegment, offset}; }

std::string error_report(const ModuleRecord& module, MessageId id, CodeLocation where) {
  std::string r = "\r\n";
  r += MessageCatalogue::error_text(id);
  if (!is_startup_error(id)) {
    // The pieces are dereferenced unchecked, so the catalogue must hold each of them.
    r += *MessageCatalogue::find(msg::kIn);
    r += *MessageCatalogue::find(msg::kModule);
    r += module.name;
    r += *MessageCatalogue::find(msg::kAtAddress);
    r += hex4(where.segment) + ":" + hex4(where.offset);
  }
  r += "\r\n";
  return r;
}

// Must return normally: closing_steps calls it from inside a handler of run_program, whose sibling
// handlers would not catch another ProgramEnd.
void report_error(Runtime& rt, MessageId id) {
  rt.machine.emit({.kind = EventKind::Error, .identifier = id});
  write_console(rt, error_report(rt.module, id, rt.errors.location));
}

void raise_error(Runtime& rt, MessageId id) {
  report_error(rt, id);
  throw ProgramEnd(id);
}

// Identifier 0 makes closing_steps skip the key prompt.
void end_program(Runtime& /*rt*/) { throw ProgramEnd(0); }

// Writes no report, but the nonzero identifier still brings the key prompt when neither input nor
// output is redirected.
void break_end(Runtime& rt) {
  rt.machine.emit({.kind = EventKind::Error, .identifier = msg::kBreak});
  throw ProgramEnd(msg::kBreak);
}

}  // namespace korva
