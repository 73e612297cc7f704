// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// korva-play's command line.

#include <cstdint>
#include <string>
#include <vector>

#include "music/music_variables.h"
#include "runtime/runtime.h"
#include "session/volume.h"
#include "sound/speaker_model.h"

namespace korva {

struct PlayOptions {
  bool headless = false;
  bool mute = false;
  int volume_percent = kDefaultVolumePercent;  // korva's
  std::string trace_path;
  std::string wav_path;
  VariableTable variables;           // from --var
  std::vector<std::string> strings;  // as play_music reads them: {NAME} made into a reference
  std::uint32_t stack_bytes = StackRoom::kRunTimeStackBytes;
  SpeakerModel speaker = SpeakerModel::Clean;
  bool check = false;  // only read the strings and say what is wrong
  bool help = false;
  bool version = false;
};

struct PlayOptionsParse {
  PlayOptions options;
  std::string error;  // empty when the command line is good
};

PlayOptionsParse parse_play_options(const std::vector<std::string>& args);

std::string play_usage_text();

}  // namespace korva
