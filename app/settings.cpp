// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // Without blocking: a FIFO there would hold the program before it has begun.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // No file is no settings; a folder on the way that is not one is the same.
    if (errno != ENOENT && errno != ENOTDIR) problems.push_back("cannot read " + path + ": " + std::strerror(errno));
    return;
  }
  std::string text;
  std::string problem;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    problem = "cannot read " + path + ": " + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    problem = "cannot read " + path + ": " + std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    problem = path + " is not a regular file, and so no settings file: it is not read";
  } else {
    // A settings file is a few lines: one larger than this is something else, and is not read at all, so
    // that none of it is taken cut.
    text.resize(kMostSettingsBytes + 1);
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) problem = "cannot read " + path + ": " + std::strerror(errno);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (problem.empty() && got > kMostSettingsBytes) {
      problem = path + " is larger than " + std::to_string(kMostSettingsBytes / 1024) +
                " KiB, which no settings file is: it is not read";
    }
  }
  ::close(fd);
  if (!problem.empty()) return problems.push_back(problem);
  apply_settings(text, path, options, problems);
}

}  // namespace korva
