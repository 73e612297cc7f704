// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/sound_options.h"

#include <optional>

namespace korva {

bool take_volume(OptionArgument& option, int& percent, std::string& error) {
  if (!option.take_value(error)) return false;
  if (!parse_whole_number(option.value(), 0, 100, percent)) {
    error = option.name() + " takes a whole number from 0 to 100";
    return false;
  }
  return true;
}

bool take_speaker(OptionArgument& option, SpeakerModel& model, std::string& error) {
  if (!option.take_value(error)) return false;
  const std::optional<SpeakerModel> named = speaker_model_named(option.value());
  if (!named) {
    error = option.name() + " takes clean or pc, not '" + option.value() + "'";
    return false;
  }
  model = *named;
  return true;
}

}  // namespace korva
