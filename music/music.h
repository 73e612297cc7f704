#pragma once
// The music settings and the tone queue between the interpreter and the tone output.

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/machine.h"

namespace korva {

enum class Articulation : std::uint8_t { Legato = 1, Staccato = 2, Normal = 3 };

// The settings that persist from one music string to the next.
struct MusicState {
  std::uint8_t tempo = 120;
  std::uint8_t default_length = 4;
  std::uint8_t octave = 4;
  Articulation articulation = Articulation::Normal;
  bool foreground = true;
  bool tone_part_queued = false;
};

// The ring of five-byte entries that music_tick plays. The ring's bytes and positions change only with
// interrupts held off; the two counters are read by the busy test without holding anything.
struct ToneQueue {
  static constexpr std::size_t kRingBytes = 192;
  std::array<std::uint8_t, kRingBytes> ring{};
  std::size_t bytes_used = 0;
  std::size_t read_position = 0;
  std::size_t write_position = 0;
  std::atomic<std::uint16_t> waiting_notes{0};
  std::atomic<std::uint16_t> entry_ticks_left{0};
  std::atomic<bool> output_on{false};
  std::uint8_t chain_phase = 8;  // set when the program is loaded, never reset
  std::uint16_t block_segment = 0;
  Machine::Handler system_timer_handler;  // the system's own tick, which music_tick passes every 32nd on to
};

struct Music {
  MusicState state;
  ToneQueue queue;
};

}  // namespace korva
