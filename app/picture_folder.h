// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the card finds its two picture files.

#include <functional>
#include <string>
#include <vector>

#include "session/outputs.h"

namespace korva {

struct PictureFolderSearch {
  std::string dir_option;  // --dir, empty when not given
  std::string env_dir;     // KORVA_DIR, empty when unset
  std::string installed;   // the installed data folder, PREFIX/share/korva; empty when unknown
  // True when the folder holds screen1.bsv or screen2.bsv.
  std::function<bool(const std::string&)> holds_pictures;
};

// --dir first, then KORVA_DIR, then the current directory when it holds a picture file, then the installed
// data folder when it holds one, and otherwise the current directory (where the card's own report then says
// what is missing).
std::string find_picture_folder(const PictureFolderSearch& search);

// The installed data folder, found from the running program's own location (BIN/<relative>), so that an
// install into any prefix, or one moved with its prefix, finds its pictures; empty when unknown.
std::string installed_data_folder(const std::string& relative_to_bin);

// Whether `folder` holds screen1.bsv or screen2.bsv, as the card would find them.
bool folder_holds_pictures(const std::string& folder);

// The card's two picture files in `folder`, which no output of a run may be.
std::vector<InputFile> picture_files(const std::string& folder);

}  // namespace korva
