// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Run-time errors and the ways the program ends. raise_error writes the report and throws ProgramEnd,
// which the program entry catches to run the closing steps; end_program and the break end throw it too,
// so that every way out runs the same steps. No other control flow uses exceptions.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "runtime/messages.h"

namespace korva {

struct ModuleRecord;
struct Runtime;

// Where the card called the service that failed: the place just after that call in its code.
struct CodeLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

inline constexpr std::uint16_t kCodeSegment = 0x1000;

class ProgramEnd : public std::exception {
 public:
  explicit ProgramEnd(MessageId identifier) : identifier_(identifier) {}
  MessageId identifier() const { return identifier_; }  // 0 for the normal end
  const char* what() const noexcept override { return "program end"; }

 private:
  MessageId identifier_;
};

// The card marks each call it makes into a service, so that a report can say where it failed.
void mark_call_site(Runtime& rt, std::uint16_t offset);

// Console output: the report, "*Break*" and the closing prompt.
void write_console(Runtime& rt, std::string_view text);

// The report line, byte for byte: a line break, the message, and (except for start-up errors) the
// module's name and the location; a line break.
std::string error_report(const ModuleRecord& module, MessageId id, CodeLocation where);

// Traces and writes the report of an error without ending the program: the closing steps' own failure.
void report_error(Runtime& rt, MessageId id);
[[noreturn]] void raise_error(Runtime& rt, MessageId id);
[[noreturn]] void end_program(Runtime& rt);
// From poll_keyboard_requests, after it has emptied the type-ahead queue and written "*Break*".
[[noreturn]] void break_end(Runtime& rt);

}  // namespace korva
