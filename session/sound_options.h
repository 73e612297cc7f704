// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The options that set the sound, alike in korva and korva-play: --volume PERCENT and --speaker MODEL.

#include <string>

#include "session/option_table.h"
#include "sound/speaker_model.h"

namespace korva {

// --volume, a whole number from 0 to 100, and its setting `volume`; `when` heads the mention of its default in
// --help ("live; ").
OptionRow volume_row(int& percent, const std::string& when = {});

// --speaker, a speaker model by name, and its setting `speaker`.
OptionRow speaker_row(SpeakerModel& model, std::string help);

}  // namespace korva
