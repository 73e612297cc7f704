// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one choice of a program's host: headless, in virtual time, or live through the live host's module,
// which only a live run loads (session/module_loader.h).

#include <functional>
#include <string>

#include "korva/config.h"
#include "session/module_loader.h"
#include "session/session.h"

namespace korva {

// `headless_run` for a headless run; else `live_run` with the entry called `entry_name` of the live host's
// module (a function that gives a `const Entry*`). A build without the live host, or a module that cannot
// be loaded, refuses a live run with status 2 and says why.
template <class Entry>
SessionResult run_headless_or_live(bool headless, const char* entry_name,
                                   const std::function<SessionResult()>& headless_run,
                                   const std::function<SessionResult(const Entry&)>& live_run) {
  if (headless) return headless_run();
#if KORVA_LIVE_HOST
  std::string error;
  const auto entry = module_function<const Entry*()>(kLiveModule, entry_name, error);
  if (entry == nullptr) return SessionResult{2, {error + "; run with --headless"}};
  return live_run(*entry());
#else
  (void)entry_name, (void)live_run;
  return SessionResult{2, {"this build has no live host; run with --headless"}};
#endif
}

}  // namespace korva
