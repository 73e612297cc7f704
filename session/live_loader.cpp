#include "session/live_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
// The system's D-Bus library, which SDL starts for the desktop (its screen saver, input methods, the sound
// server's client), keeps memory for the life of the process: it is not ours to give back, and a run under
// AddressSanitizer must not fail for it, with the suppressions of tests/sanitizer/lsan.supp or without. The
// sanitizer asks the program for these, not a module it loads: here, in the loader that brings SDL in.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace korva {
namespace {

constexpr const char* kModuleName = "korva-live.so";

// The folder `relative` to the running program's own, from the kernel's link to it; empty when unknown.
std::string from_program(const std::string& relative) {
  std::array<char, 4096> path{};
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return "";
  const std::filesystem::path exe(std::string(path.data(), static_cast<std::size_t>(n)));
  return (exe.parent_path() / relative).lexically_normal().string();
}

struct Loaded {
  void* handle = nullptr;
  std::string error;
};

Loaded load() {
  const std::string folder = from_program(KORVA_LIVE_MODULE_FROM_BIN);
  if (folder.empty()) return {nullptr, "cannot find the live host: the program's own folder is unknown"};
  const std::string where = folder + "/" + kModuleName;
  const std::string beside = from_program(".") + "/" + kModuleName;
  const std::string& path = ::access(where.c_str(), F_OK) != 0 && ::access(beside.c_str(), F_OK) == 0 ? beside : where;
  if (::access(path.c_str(), F_OK) != 0) return {nullptr, "the live host is missing (no " + where + ")"};
  // Never unloaded: its threads and SDL's stay until the process ends.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return {nullptr, std::string("cannot load the live host: ") + ::dlerror()};
  return {handle, {}};
}

}  // namespace

void* live_module_entry(const char* name, std::string& error) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (loaded.handle == nullptr) {
    error = loaded.error;
    return nullptr;
  }
  void* entry = ::dlsym(loaded.handle, name);
  if (entry == nullptr) error = std::string("the live host has no entry ") + name + " (from another build?)";
  return entry;
}

}  // namespace korva
