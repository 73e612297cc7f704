// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korva {

std::string settings_path(const char* xdg_config_home, const char* home) {
  if (xdg_config_home != nullptr && xdg_config_home[0] == '/') {
    return std::string(xdg_config_home) + "/korva/korva.conf";
  }
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/korva/korva.conf";
  return "";
}

void apply_settings(std::string_view text, const std::string& path, Options& options,
                    std::vector<std::string>& problems) {
  read_settings(option_table(options), text, path, problems);
}

void load_settings(const std::string& path, Options& options, std::vector<std::string>& problems) {
  if (path.empty()) return;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    // No file is no settings; a folder on the way that is not one is the same.
    if (errno != ENOENT && errno != ENOTDIR) problems.push_back("cannot read " + path + ": " + std::strerror(errno));
    return;
  }
  std::string text;
  char block[4096];
  std::size_t n = 0;
  // A settings file is a few lines: anything past 64 KiB is not one.
  while ((n = std::fread(block, 1, sizeof block, f)) > 0 && text.size() < 65536) text.append(block, n);
  const bool failed = std::ferror(f) != 0;
  const int error = errno;
  std::fclose(f);
  if (failed) {
    problems.push_back("cannot read " + path + ": " + std::strerror(error));
    return;
  }
  apply_settings(text, path, options, problems);
}

}  // namespace korva
