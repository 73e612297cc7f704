// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/sdl/alsa_quiet.h"

#include <dlfcn.h>

namespace korva {
namespace {

// ALSA's error handler's shape; one that says nothing.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
void say_nothing(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quiet_alsa() {
  // The same library that SDL loads for its ALSA driver, kept loaded so that the handler stays.
  void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using SetHandler = int (*)(AlsaErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")); set != nullptr) {
    set(&say_nothing);
  }
}

}  // namespace korva
