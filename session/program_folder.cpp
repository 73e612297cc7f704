// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/program_folder.h"

#include <unistd.h>

#include <array>
#include <filesystem>

namespace korva {

// Takes the running program's path, drops its file name and joins `relative` to the rest,
// resolving ".." by text alone, without asking the file system.
std::string folder_from_program(const std::string& relative) {
  std::array<char, 4096> path{};
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return "";
  // readlink writes no terminating null, so the string is bounded by the length it returned.
  const std::filesystem::path exe(std::string(path.data(), static_cast<std::size_t>(n)));
  return (exe.parent_path() / relative).lexically_normal().string();
}

}  // namespace korva
