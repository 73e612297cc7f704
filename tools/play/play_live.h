// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// korva-play through the sound device, in real time: an entry of the live host's module
// (session/module_loader.h), which korva-play loads only for a run that is not headless.

#include "session/module_loader.h"
#include "tools/play/play_session.h"

namespace korva {

PlayResult run_play_live(const PlayOptions& options, StandardHandles handles);

struct PlayLiveEntry {
  // run_play_live().
  PlayResult (*run)(const PlayOptions& options, StandardHandles handles);
};

}  // namespace korva

KORVA_MODULE_ENTRY const korva::PlayLiveEntry* korva_play_live_entry();
