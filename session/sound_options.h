// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The options that set the sound, read alike by korva and korva-play: --volume PERCENT and
// --speaker MODEL.

#include <string>

#include "capture/speaker_model.h"
#include "session/option_argument.h"

namespace korva {

// The option's value as a volume, a whole number from 0 to 100; false, with `error` said, when it is
// missing or not one.
bool take_volume(OptionArgument& option, int& percent, std::string& error);

// The option's value as a speaker model by name; false, with `error` said, when it is missing or names
// none.
bool take_speaker(OptionArgument& option, SpeakerModel& model, std::string& error);

}  // namespace korva
