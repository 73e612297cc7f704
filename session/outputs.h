// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The files a run is to write, all opened and checked before it begins: one that cannot be written, the
// same file named twice (or the file that standard output is redirected to), or a file that the program
// reads named as an output, is refused, and then every file is left as it was.

#include <string>
#include <vector>

#include "capture/output_file.h"

namespace korva {

struct OutputRequest {
  std::string option;  // as the command line gave it ("--trace t.tsv"), for the messages
  std::string path;
  // Written under another name and put in place at the end (the video): checked, but not opened here; its
  // name must be new or a regular file that can be written.
  bool only_checked = false;
};

// A file that the program reads, which no output may be: `name` in `folder`, whatever the case of its
// letters, since the card's DOS matches names so.
struct InputFile {
  std::string folder;
  std::string name;
  std::string what;  // "the card's picture file"
};

// Opens the files in the order asked, into `files` (one for each request; closed for one only checked).
// Gives the error in words, empty on success; on failure no file has been changed, and those created here
// have been removed.
std::string open_outputs(const std::vector<OutputRequest>& requests, const std::vector<InputFile>& inputs,
                         std::vector<OutputFile>& files);

}  // namespace korva
