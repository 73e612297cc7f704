// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// korva's live run as an entry of the live host's module (session/module_loader.h), which korva loads only
// for a run that is not headless.

#include <string>

#include "app/card_session.h"
#include "platform/dos.h"
#include "session/module_loader.h"

namespace korva {

struct LiveSessionEntry {
  // run_live() of live_session.h.
  SessionResult (*run)(const Options& options, StandardHandles handles, const std::string& directory);
};

}  // namespace korva

KORVA_MODULE_ENTRY const korva::LiveSessionEntry* korva_live_session_entry();
