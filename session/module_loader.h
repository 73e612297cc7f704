// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's modules, each loaded only when a run asks for what it holds, so that no other run loads
// the many libraries it brings: korva-live.so, the live host (the window, the sound device and the
// real-time clock, with SDL), for a run that is not headless; korva-video.so, the video output (with
// FFmpeg), for a run with --video. Each is found the first time it is asked for, in the build tree and
// where it is installed alike, at the same place as seen from the program's own folder (BIN/../lib/korva).
// Their entries are marked as below; each also says the version of korva it was built with
// (korva_module_version), and one from another version is refused.

#include <string>

// What the modules' entries are marked with: the only names a module gives the program.
#define KORVA_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

namespace korva {

struct Module {
  const char* file;  // "korva-live.so"
  const char* what;  // what it is called in a message: "the live host"
};
inline constexpr Module kLiveModule{"korva-live.so", "the live host"};
inline constexpr Module kVideoModule{"korva-video.so", "the video output"};

// The module's entry called `name`, null with the reason in words in `error` when the module cannot be
// found or loaded (a library it needs missing, say), is from another version, or has no such entry.
void* module_entry(const Module& module, const char* name, std::string& error);

// The entry as the function it is.
template <typename Function>
Function* module_function(const Module& module, const char* name, std::string& error) {
  return reinterpret_cast<Function*>(module_entry(module, name, error));
}

}  // namespace korva
