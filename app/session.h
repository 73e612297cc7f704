#pragma once
// One run of the card on a host, with what the options ask to be recorded.

#include <string>
#include <vector>

#include "app/options.h"
#include "platform/dos.h"

namespace korva {

struct SessionResult {
  int exit_status = 0;
  std::vector<std::string> errors;  // what the port could not write (trace, snapshots), for stderr
};

// The card in virtual time. `directory` is where the picture files are looked for.
SessionResult run_headless(const Options& options, StandardHandles handles, const std::string& directory = ".");

}  // namespace korva
