// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The card live: in a window, in real time, with sound.

#include <string>

#include "app/card_session.h"
#include "app/options.h"
#include "platform/dos.h"

namespace korva {

// Runs the card on the desktop until it ends (or the window is closed, or the process is told to end).
// `directory` is where the picture files are looked for.
SessionResult run_live(const Options& options, StandardHandles handles, const std::string& directory = ".");

}  // namespace korva
