// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/sound_options.h"

#include <iterator>
#include <utility>

#include "session/volume.h"

namespace korva {

// Builds the rows for the two sound options, each tied to a variable of the caller's. The volume's
// help text takes its range from the same constants as the row's limits.
OptionRow volume_row(int& percent, const std::string& when) {
  constexpr int kLow = 0, kHigh = 100;
  return whole_number_row("--volume", "PERCENT", percent, kLow, kHigh,
                          "loudness, " + std::to_string(kLow) + " to " + std::to_string(kHigh) + " (" + when +
                              "default " + std::to_string(kDefaultVolumePercent) + ")",
                          "volume");
}

OptionRow speaker_row(SpeakerModel& model, std::string help) {
  // The chosen index is cast straight to the enum: 1, "pc", gives Pc. The lambda holds `model` by
  // reference, so it must outlive the row.
  return choice_row(
      "--speaker", "MODEL", {std::begin(kSpeakerModelNames), std::end(kSpeakerModelNames)},
      [&model](std::size_t i) { model = static_cast<SpeakerModel>(i); }, std::move(help), "speaker");
}

}  // namespace korva
