#include "session/sound_options.h"

#include <charconv>
#include <optional>

namespace korva {

bool take_volume(OptionArgument& option, int& percent, std::string& error) {
  if (!option.take_value(error)) return false;
  const std::string& value = option.value();
  int v = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc{} || end != value.data() + value.size() || v < 0 || v > 100) {
    error = option.name() + " takes a whole number from 0 to 100";
    return false;
  }
  percent = v;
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
