// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The settings file: what a person sets once for the window and its sound. The command line wins over it.

#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace korva {

// $XDG_CONFIG_HOME/korva/korva.conf, or ~/.config/korva/korva.conf when XDG_CONFIG_HOME is unset or
// empty (or not an absolute path, which the base directory rules ignore); empty when neither is known.
std::string settings_path(const char* xdg_config_home, const char* home);

// The settings in `text` laid over `options`, as read_settings reads them with korva's options (their
// settings file keys); a line that cannot be used leaves that setting as it was and adds a message naming
// the file and the line to `problems`.
void apply_settings(std::string_view text, const std::string& path, Options& options,
                    std::vector<std::string>& problems);

// The most a settings file may hold.
inline constexpr std::size_t kMostSettingsBytes = 64 * 1024;

// The settings file at `path` over `options`; a missing file is no settings, an unreadable one, one that is
// not a regular file or one larger than kMostSettingsBytes a problem, and none of it is taken.
void load_settings(const std::string& path, Options& options, std::vector<std::string>& problems);

}  // namespace korva
