#pragma once
// Finds the live host's module, korva-live.so, and loads it, the first time it is asked for: in the
// build tree and where it is installed, both at the same place as seen from the program's own folder
// (BIN/../lib/korva), else beside the program. The module holds the window, the sound device and the
// real-time clock, with SDL and the many libraries it brings; only a live run loads it, so that a
// headless run starts without them. Its entries (korva's live run, korva-play's) are marked as below.

#include <string>

// What the module's entries are marked with: the only names it gives the program.
#define KORVA_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

namespace korva {

// The module's entry called `name`, null with the reason in words in `error` when the
// module cannot be found or loaded (SDL missing, say) or has no such entry.
void* live_module_entry(const char* name, std::string& error);

// The entry as the function it is.
template <typename Function>
Function* live_module_function(const char* name, std::string& error) {
  return reinterpret_cast<Function*>(live_module_entry(name, error));
}

}  // namespace korva
