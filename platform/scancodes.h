// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Keys as the PC keyboard sends them: scan-code set 1, presses and releases, E0 and E1 prefixes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_table.h"
#include "platform/timer.h"

namespace korva {

// A keyboard byte due at a clock time.
struct ScheduledByte {
  Periods at = 0;
  std::uint8_t byte = 0;
};

// How long a scripted key is held down.
inline constexpr Periods kKeyHoldPeriods = seconds_to_periods(0.05);

// The bytes of one key's press, or of its release.
struct KeyStroke {
  bool release = false;
  std::vector<std::uint8_t> bytes;
};

// The bytes of the key's press, and of its release (none for Pause, which sends all as it is pressed).
std::vector<std::uint8_t> press_bytes(const PcKey& key);
std::vector<std::uint8_t> release_bytes(const PcKey& key);

// Ctrl+Break as the keyboard sends it: Ctrl down, the Break key (press and release at once), Ctrl up.
const std::vector<std::uint8_t>& ctrl_break_bytes();

// The press of a key and its release, by name (`space`, `ctrl`, `f1`, `break`, ...) or as one printable
// character (upper case and shifted symbols with Shift around them). Names joined with `+` are pressed in
// order and released in reverse. Empty when the name is unknown.
std::vector<KeyStroke> key_strokes_for(std::string_view key);

// The bytes of the key's press and then those of its release, named as key_strokes_for takes it.
std::vector<std::uint8_t> key_bytes(std::string_view key);

// A keyboard script: comma-separated SECONDS:KEY in ascending time. Each key is pressed at its time and
// released kKeyHoldPeriods later. Gives the error in words when the script is malformed.
struct KeyScript {
  std::vector<ScheduledByte> bytes;
  std::string error;
};
KeyScript parse_key_script(std::string_view script);

}  // namespace korva
