// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The port's own command line. The card itself takes none.

#include <string>
#include <vector>

#include "capture/trace_and_snapshots.h"
#include "card/card_data.h"
#include "platform/scancodes.h"
#include "session/option_table.h"
#include "session/outputs.h"
#include "session/volume.h"
#include "sound/speaker_model.h"

namespace korva {

inline constexpr int kDefaultVideoWidth = 1440;  // 4:3 in full HD's height
inline constexpr int kDefaultVideoHeight = 1080;

struct Options {
  bool headless = false;
  std::vector<ScheduledByte> keys;
  std::string trace_path;
  std::string wav_path;
  std::string dir;  // where the picture files are; empty: found as the help says
  std::vector<SnapshotRequest> snapshots;
  std::string video_path;
  int video_width = kDefaultVideoWidth;
  int video_height = kDefaultVideoHeight;
  int scale = 0;  // 0: the window picks a size that fits the desktop
  bool fullscreen = false;
  bool mute = false;
  int volume_percent = kDefaultVolumePercent;
  SpeakerModel speaker = SpeakerModel::Clean;
  std::string card_path;               // --card: a card file to run in place of the card's own data
  CardData card = own_card();          // what the card shows and plays, once read
  std::vector<InputFile> card_inputs;  // the card file and its picture, which no output may be
  bool check = false;                  // --check: only check the card file and say what it holds
  bool list = false;                   // --list: the built-in pictures and tunes
  bool terminal = false;               // live in the terminal it was started from, not in a window
  std::string terminal_mode;           // symbols, sixel, kitty or iterm; empty: what the terminal is found to show
  bool console_window = false;         // the window (headless: its screen) is the console, whatever stdout is
  bool help = false;
  bool version = false;
};

struct OptionsParse {
  Options options;
  std::string error;  // empty when the command line is good
};

// The command line laid over `defaults` (the settings file's values).
OptionsParse parse_options(const std::vector<std::string>& args, Options defaults = {});

// korva's options, taking their values into `options`: the command line's, and the settings file's keys.
OptionTable option_table(Options& options);

std::string usage_text();

}  // namespace korva
