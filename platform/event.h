// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the program and the machine do that the trace, the snapshots and the hosts want to know: the
// trace's events and the program's moments, each with its arguments as numbers. Only the trace writer
// turns them into text; everything else reacts to the kind.

#include <cstdint>

#include "platform/timer.h"

namespace korva {

// The card's stages, in order, as the trace and the snapshots name them.
enum class Stage : std::uint8_t { SetUp, LightString, Greeting, Performance, Final };

enum class EventKind : std::uint8_t {
  Stage,     // a stage of the card begins: stage
  Lights,    // the n-th call of draw_lights begins (n from 1): count
  Music,     // the n-th call of play_music begins: count
  Returned,  // the n-th call of play_music returns: count
  Pause,     // pause begins: seconds
  Resume,    // pause returns
  Output,    // the tone output switches: on
  Tone,      // music_tick loads an entry into the generator: tone_kind, ticks, divisor
  Key,       // the keyboard sends a byte: byte
  Error,     // raise_error, or the break end: identifier
  Exit,      // the process ends: status
  End,       // the closing steps begin, before the display is given back; a moment with no trace line
};

// One event; only the arguments of its kind mean anything.
struct Event {
  EventKind kind = EventKind::End;
  Periods at = 0;  // clock time, stamped by the machine
  Stage stage = Stage::SetUp;
  std::uint32_t count = 0;
  std::int32_t seconds = 0;
  bool on = false;
  std::uint8_t tone_kind = 0;  // 1: a note or a rest; 0: the articulation silence after a note
  std::uint16_t ticks = 0;
  std::uint16_t divisor = 0;
  std::uint8_t byte = 0;
  std::uint16_t identifier = 0;
  int status = 0;
};

}  // namespace korva
