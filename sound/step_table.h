// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The loudspeaker's band-limited step as the renderer adds it at each change of level: the residue of a
// band-limited step over a plain one, R(x) = S(x) - 1, for x samples after the step, at kStepPhases
// points per sample: row i, column j holds R(j + i / kStepPhases). Worked out at build time (steps/).

#include <array>

namespace korva {

inline constexpr int kStepPhases = 64;  // step positions per sample in the table
inline constexpr int kStepTaps = 64;    // samples a step takes to settle

using StepRows = std::array<std::array<float, kStepTaps>, kStepPhases + 1>;

// The table built into the program.
const StepRows& step_table();

}  // namespace korva
