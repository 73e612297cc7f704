// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The trace's text, one event a line: PIT<TAB>EVENT[<TAB>ARG...], PIT being the clock in periods since
// the start; and the stages' names, as the trace and --snap write them.

#include <optional>
#include <string>
#include <string_view>

#include "platform/event.h"

namespace korva {

std::string_view stage_name(Stage stage);
// The stage of that name; nullopt when there is none.
std::optional<Stage> stage_named(std::string_view name);

// The event's line, without its newline; empty for a moment that the trace does not show (the end).
std::string trace_line(const Event& event);

}  // namespace korva
