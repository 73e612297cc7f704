// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/trace_text.h"

#include <array>
#include <cstdio>

namespace korva {
namespace {

// Turns an event into one line of the trace, its time and then its fields with tabs between, and
// converts stage names to and from Stage values. The order of these names must follow that of
// Stage, since both directions use the value as the index: a name moved here would change both the
// trace and the stage a snapshot waits for.
constexpr std::array<std::string_view, 5> kStageNames = {"set_up", "light_string", "greeting", "performance", "final"};

std::string hex(unsigned value, int digits) {
  // Room for eight digits and the terminator, enough for a 32-bit value; shorter values are filled
  // with zeros, so hex(5, 4) gives 0005.
  char buf[9];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

}  // namespace

std::string_view stage_name(Stage stage) { return kStageNames[static_cast<std::size_t>(stage)]; }

std::optional<Stage> stage_named(std::string_view name) {
  for (std::size_t i = 0; i < kStageNames.size(); ++i) {
    if (kStageNames[i] == name) return static_cast<Stage>(i);
  }
  return std::nullopt;
}

std::string trace_line(const Event& e) {
  std::string line = std::to_string(e.at);
  const auto add = [&line](std::string_view field) {
    line += '\t';
    line += field;
  };
  switch (e.kind) {
    case EventKind::Stage:
      add("stage");
      add(stage_name(e.stage));
      break;
    case EventKind::Lights:
      add("lights");
      add(std::to_string(e.count));
      break;
    case EventKind::Music:
      add("music");
      add(std::to_string(e.count));
      break;
    case EventKind::Returned:
      add("returned");
      add(std::to_string(e.count));
      break;
    case EventKind::Pause:
      add("pause");
      add(std::to_string(e.seconds));
      break;
    case EventKind::Resume: add("resume"); break;
    case EventKind::Output:
      add("output");
      add(e.on ? "on" : "off");
      break;
    case EventKind::Tone:
      add("tone");
      add(std::to_string(e.tone_kind));
      add(std::to_string(e.ticks));
      add(std::to_string(e.divisor));
      break;
    case EventKind::Key:
      add("key");
      add(hex(e.byte, 2));
      break;
    case EventKind::Error:
      add("error");
      add(hex(e.identifier, 4));
      break;
    case EventKind::Exit:
      add("exit");
      add(std::to_string(e.status));
      break;
    // The time already in the line is dropped too: an empty result tells Recorder::event() to
    // write nothing.
    case EventKind::End: return {};
  }
  return line;
}

}  // namespace korva
