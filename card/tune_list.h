// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The card's tune: a count and 52 music strings, stored as the run time stores a program's data.

#include <cstdint>
#include <span>

namespace korva {

// The card's own: five records, each a 16-bit key (ascending, low byte first), the record's items separated by commas,
// and the end byte 00; then the key FFFFh and the end mark 01.
std::span<const std::uint8_t> tune_list();

// Where the first item of the first record begins: just after its key.
inline constexpr std::uint16_t kFirstTuneItem = 2;

}  // namespace korva
