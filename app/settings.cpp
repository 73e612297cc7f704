// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace korva {
namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool parse_flag(std::string_view v, bool& out) {
  for (const char* yes : {"yes", "true", "on", "1"}) {
    if (v == yes) return out = true, true;
  }
  for (const char* no : {"no", "false", "off", "0"}) {
    if (v == no) return out = false, true;
  }
  return false;
}

bool parse_whole(std::string_view v, int low, int high, int& out) {
  if (v.empty() || v.size() > 4) return false;
  int n = 0;
  for (const char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  out = n;
  return true;
}

// Empty when the value was taken; else what the setting takes, for the message.
std::string apply_one(std::string_view name, std::string_view value, Options& o) {
  if (name == "scale") {
    return parse_whole(value, 1, 16, o.scale) ? "" : "scale takes a whole number from 1 to 16";
  }
  if (name == "volume") {
    return parse_whole(value, 0, 100, o.volume_percent) ? "" : "volume takes a whole number from 0 to 100";
  }
  if (name == "fullscreen") return parse_flag(value, o.fullscreen) ? "" : "fullscreen takes yes or no";
  if (name == "mute") return parse_flag(value, o.mute) ? "" : "mute takes yes or no";
  if (name == "speaker") {
    const std::optional<SpeakerModel> model = speaker_model_named(value);
    if (!model) return "speaker takes clean or pc";
    o.speaker = *model;
    return "";
  }
  return "unknown setting '" + std::string(name) + "' (known: scale, fullscreen, volume, mute, speaker)";
}

}  // namespace

std::string settings_path(const char* xdg_config_home, const char* home) {
  if (xdg_config_home != nullptr && xdg_config_home[0] == '/') {
    return std::string(xdg_config_home) + "/korva/korva.conf";
  }
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/korva/korva.conf";
  return "";
}

void apply_settings(std::string_view text, const std::string& path, Options& options,
                    std::vector<std::string>& problems) {
  int line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    if (line.empty() || line.front() == '#') continue;

    const auto report = [&](const std::string& what) {
      std::string problem = path;
      problem += ':';
      problem += std::to_string(line_number);
      problem += ": ";
      problem += what;
      problems.push_back(std::move(problem));
    };
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      report("expected NAME = VALUE");
      continue;
    }
    // A bad value leaves the default in place: the setting is tried on a copy first.
    Options tried = options;
    if (std::string e = apply_one(trim(line.substr(0, eq)), trim(line.substr(eq + 1)), tried); !e.empty()) {
      report(e);
      continue;
    }
    options = tried;
  }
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
