// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How loud a live run plays unless told.

namespace korva {

inline constexpr int kDefaultVolumePercent = 30;  // square waves at full scale hurt in headphones

// The sound device's gain, 0 to 1, for a volume in percent.
constexpr float volume_gain(int percent) { return static_cast<float>(percent) / 100.0f; }

}  // namespace korva
