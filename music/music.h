// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The music settings, the tone queue between the interpreter and the tone output, and the variables
// that music texts may refer to.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "music/music_variables.h"

namespace korva {

enum class Articulation : std::uint8_t { Legato = 1, Staccato = 2, Normal = 3 };

// The settings that persist from one music string to the next.
struct MusicState {
  std::uint8_t tempo = 120;
  std::uint8_t default_length = 4;
  std::uint8_t octave = 4;
  Articulation articulation = Articulation::Normal;
  bool foreground = true;
  bool tone_part_queued = false;  // true only between the two offers of one note
};

// One entry of the ring, five bytes: kind, duration in ticks (low byte first), divisor (low byte first).
struct ToneEntry {
  std::uint8_t kind = 0;  // 1: a note or a rest; 0: the articulation silence after a note
  std::uint16_t ticks = 0;
  std::uint16_t divisor = 0;
  bool operator==(const ToneEntry&) const = default;
};

// The ring of five-byte entries that music_tick plays. The ring's bytes and positions change only with
// interrupts held off; the counters are atomics, so that the busy test and the room test read each in
// one access without holding anything.
struct ToneQueue {
  static constexpr std::size_t kBlockBytes = 256;  // the block reserved at start-up
  static constexpr std::size_t kRingBytes = 192;   // the ring is the block's first 192 bytes
  static constexpr std::size_t kEntryBytes = 5;
  static constexpr std::uint16_t kFullAbove = 187;  // more bytes in use than this: 38 entries, no room
  static constexpr std::uint16_t kNoBlock = 0;

  std::array<std::uint8_t, kBlockBytes> block{};
  std::atomic<std::uint16_t> bytes_used{0};
  std::size_t read_position = 0;
  std::size_t write_position = 0;
  std::atomic<std::uint16_t> waiting_notes{0};     // kind-1 entries in the ring, not yet begun
  std::atomic<std::uint16_t> entry_ticks_left{0};  // of the entry now sounding; 0 when none
  std::atomic<bool> output_on{false};              // music_tick is the timer's handler
  std::uint8_t chain_phase = 8;                    // set when the program is loaded, never reset
  std::uint16_t block_segment = kNoBlock;          // the reserved block, or none
};

// Where the last run-time error of a music string was found and what was expected there, in words, for
// a tool that tells the writer of a tune what is wrong. The report itself says only the message.
struct MusicFault {
  std::string where;     // "character 2 ('9')", and the nested texts it lies in
  std::string expected;  // "an octave is 0 to 6"
};

struct Music {
  MusicState state;
  ToneQueue queue;
  VariableTable variables;  // what X and "=" refer to
  std::uint32_t calls = 0;  // of play_music, for the trace's numbering (from 1)
  MusicFault fault;
  std::function<void()> on_fault;  // called once the fault is found, before the report is written
};

}  // namespace korva
