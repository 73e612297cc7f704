// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/module_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "korva/config.h"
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

// Reads `count` bytes at `offset`; false when the file has fewer there.
bool read_at(int fd, void* into, std::size_t count, off_t offset) {
  auto* bytes = static_cast<char*>(into);
  while (count > 0) {
    const ssize_t n = ::pread(fd, bytes, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n, count -= static_cast<std::size_t>(n), offset += n;
  }
  return true;
}

// Why the file cannot be a module, in words; empty when it may be one. A file cut short, or one that is no
// shared library of this machine's kind, would otherwise be mapped by the dynamic loader as it stands, and
// may fault in it; a FIFO would hold the program at its open.
std::string unfit_module(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return path + ": " + std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  const auto size = static_cast<std::uint64_t>(st.st_size);
  ElfW(Ehdr) header{};
  if (!read_at(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) || header.e_type != ET_DYN ||
      header.e_phentsize != sizeof(ElfW(Phdr))) {
    return path + " is not a shared library of this machine";
  }
  // Every part the loader maps or reads must be in the file.
  std::uint64_t needed = std::max<std::uint64_t>(header.e_phoff + std::uint64_t{header.e_phnum} * header.e_phentsize,
                                                 header.e_shoff + std::uint64_t{header.e_shnum} * header.e_shentsize);
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (needed <= size && !segments.empty() &&
      !read_at(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), static_cast<off_t>(header.e_phoff))) {
    needed = size + 1;
  }
  for (const ElfW(Phdr) & p : segments) needed = std::max<std::uint64_t>(needed, p.p_offset + p.p_filesz);
  if (needed > size) {
    return path + " is cut short: " + std::to_string(size) + " bytes, of at least " + std::to_string(needed);
  }
  return {};
}

Loaded load(const Module& module) {
  const std::string what = module.what;
  const std::string folder = folder_from_program(KORVA_MODULE_FROM_BIN);
  if (folder.empty()) return {nullptr, "cannot find " + what + ": the program's own folder is unknown"};
  const std::string path = folder + "/" + module.file;
  if (::access(path.c_str(), F_OK) != 0) return {nullptr, what + " is missing (no " + path + ")"};
  if (std::string unfit = unfit_module(path); !unfit.empty()) return {nullptr, "cannot load " + what + ": " + unfit};
  // Never unloaded: its threads and its libraries' stay until the process ends.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return {nullptr, "cannot load " + what + ": " + ::dlerror()};
  // Its entries take the program's own types, which another version may lay out otherwise.
  const auto version = reinterpret_cast<const char* (*)()>(::dlsym(handle, "korva_module_version"));
  const std::string its = version != nullptr ? version() : "";
  if (its != KORVA_VERSION) {
    ::dlclose(handle);
    return {nullptr, what + " in " + path + " is from " +
                         (its.empty() ? "another version of korva, or not korva's" : "korva " + its) +
                         ", not from korva " + KORVA_VERSION};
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
