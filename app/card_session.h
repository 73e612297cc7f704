// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One run of the card on a host, with what the options ask to be recorded.

#include <string>

#include "app/options.h"
#include "platform/dos.h"
#include "session/run_session.h"
#include "session/session.h"

namespace korva {

// The session the options ask for: its recordings, with the picture files looked for in `directory`.
SessionSetup session_setup(const Options& options, StandardHandles handles, std::string directory);

struct CardRuntime;

// Which picture file the card could not load and why, for standard error beside the card's own report
// ("screen2.bsv: no such file in /home/me"); empty when the pictures loaded.
std::string picture_fault_remark(const CardRuntime& rt);

// The card as the options give it, on the session's PC; remarks on a picture file it could not load.
SessionProgram card_program(const Options& options);

// The card in virtual time. `directory` is where the picture files are looked for.
SessionResult run_headless(const Options& options, StandardHandles handles, const std::string& directory = ".");

}  // namespace korva
