// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/picture_folder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "session/program_folder.h"

namespace korva {

std::string find_picture_folder(const PictureFolderSearch& search) {
  // A folder named by the option or the environment is returned without looking inside, so its
  // missing files get reported instead of another folder being used silently.
  if (!search.dir_option.empty()) return search.dir_option;
  if (!search.env_dir.empty()) return search.env_dir;
  if (search.holds_pictures(".")) return ".";
  if (!search.installed.empty() && search.holds_pictures(search.installed)) return search.installed;
  return ".";
}

std::string installed_data_folder(const std::string& relative_to_bin) { return folder_from_program(relative_to_bin); }

bool folder_holds_pictures(const std::string& folder) {
  // The card matches a name whatever the case of its letters.
  const auto is_picture = [](std::string name) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold in a non-ASCII name.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == "screen1.bsv" || name == "screen2.bsv";
  };
  std::error_code ec;
  // With the error code, a missing or unreadable folder, or a step that fails, ends the loop and
  // counts as holding no pictures instead of throwing.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_picture(it->path().filename().string())) return true;
  }
  return false;
}

std::vector<InputFile> picture_files(const std::string& folder) {
  return {{folder, "screen1.bsv", "the card's picture file"}, {folder, "screen2.bsv", "the card's picture file"}};
}

}  // namespace korva
