// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The music string interpreter: a small language of one-letter commands whose notes and rests go into
// the tone queue, under settings that persist from one string to the next.

#include <cstdint>
#include <string_view>

#include "music/music.h"

namespace korva {

struct MusicRuntime;

// The frequency of semitone 1 (C) to 12 (B) in octave 0 to 6, in Hz: the top octave's value halved
// 6 - octave times, rounded half up.
std::uint16_t note_frequency(int semitone, int octave);
// Music units of a note of this length (1 to 64) at this tempo (32 to 255).
std::uint16_t note_units(std::uint8_t tempo, std::uint8_t length);

struct NoteParts {
  std::uint16_t sounding = 0;
  std::uint16_t silence = 0;  // 0: no silence entry
};
NoteParts articulate(std::uint16_t units, Articulation articulation);

// Stops the tone output at once and gives the settings their start-up values.
void reset_music(MusicRuntime& rt);

// Reads the text as music; raises a run-time error at the first character it cannot accept.
void play_music(MusicRuntime& rt, std::string_view text);

}  // namespace korva
