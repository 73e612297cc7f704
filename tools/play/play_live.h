#pragma once
// korva-play through the sound device, in real time.

#include "tools/play/play_session.h"

namespace korva {

PlayResult run_play_live(const PlayOptions& options, StandardHandles handles);

}  // namespace korva
