// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "session/program_folder.h"

#if defined(__SANITIZE_ADDRESS__)
// The system's D-Bus library, which SDL starts for the desktop (its screen saver, input methods, the sound
// server's client), keeps memory for the life of the process: it is not ours to give back, and a run under
// AddressSanitizer must not fail for it, with the suppressions of tests/sanitizer/lsan.supp or without. The
// sanitizer asks the program for these, not a module it loads: here, in the loader that brings SDL in.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace korva {
namespace {

struct Loaded {
  void* handle = nullptr;
  std::string error;
};

Loaded load(const Module& module) {
  const std::string what = module.what;
  const std::string folder = folder_from_program(KORVA_MODULE_FROM_BIN);
  if (folder.empty()) return {nullptr, "cannot find " + what + ": the program's own folder is unknown"};
  const std::string path = folder + "/" + module.file;
  if (::access(path.c_str(), F_OK) != 0) return {nullptr, what + " is missing (no " + path + ")"};
  // Never unloaded: its threads and its libraries' stay until the process ends.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return {nullptr, "cannot load " + what + ": " + ::dlerror()};
  // Its entries take the program's own types, which another version may lay out otherwise.
  const auto version = reinterpret_cast<const char* (*)()>(::dlsym(handle, "korva_module_version"));
  const std::string its = version != nullptr ? version() : "";
  if (its != KORVA_MODULE_VERSION) {
    ::dlclose(handle);
    return {nullptr, what + " in " + path + " is from " +
                         (its.empty() ? "another version of korva, or not korva's" : "korva " + its) +
                         ", not from korva " + KORVA_MODULE_VERSION};
  }
  return {handle, {}};
}

}  // namespace

void* module_entry(const Module& module, const char* name, std::string& error) {
  static std::mutex mutex;
  static std::map<std::string, Loaded> loaded;
  std::lock_guard lock(mutex);
  auto found = loaded.find(module.file);
  if (found == loaded.end()) found = loaded.emplace(module.file, load(module)).first;
  if (found->second.handle == nullptr) {
    error = found->second.error;
    return nullptr;
  }
  void* entry = ::dlsym(found->second.handle, name);
  if (entry == nullptr) error = std::string(module.what) + " has no entry " + name + " (from another build?)";
  return entry;
}

}  // namespace korva
