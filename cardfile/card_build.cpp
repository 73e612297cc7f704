// SPDX-License-Identifier: GPL-2.0-or-later
#include "cardfile/card_build.h"

#include "cardfile/built_ins.h"
#include "cardfile/code_page.h"

namespace korva::cardfile {
namespace {

// Turns a parsed card file into the card's data. build_card starts from a copy of the card's own
// data and lays the file's colours and greeting over it, then take_picture and take_tune fill in
// the rest or return an error. The colours must be in place first, because take_picture matches
// the image against them. A picture error keeps the tune from being looked at, so at most one
// error is given.
std::string located(std::string_view name, int line, const std::string& what) {
  return std::string(name) + ":" + std::to_string(line) + ": " + what;
}

const char* dither_name(Dither d) {
  switch (d) {
    case Dither::None: return "none";
    case Dither::Ordered: return "ordered";
    case Dither::Diffusion: return "diffusion";
  }
  return "";
}

std::string list_names(auto items) {
  std::string names;
  for (const auto& item : items) names += (names.empty() ? "@" : ", @") + std::string(item.name);
  return names;
}

// The picture's two files, or an error. Leaves the card's own when the file names none.
std::string take_picture(const CardFile& file, std::string_view name, const RgbImage* image, CardBuild& out) {
  const ColorSelect colors = shown_colors(out.data.background, out.data.palette);
  VideoMemory memory{};
  bool standard_lights = true;
  // Without a picture the picture files stay empty, so the run reads those in its folder; the
  // lights and dither settings then change nothing.
  if (!file.picture) {
    out.picture = "the card's own";
    return {};
  }
  const std::string& picture = *file.picture;
  // The first character exists because the parser refuses a setting with an empty value.
  if (picture[0] == '@') {
    const std::optional<VideoMemory> built_in = built_in_picture(picture.substr(1));
    if (!built_in) {
      return located(name, file.picture_line,
                     "no built-in picture " + picture + " (there are " + list_names(built_in_pictures()) + ")");
    }
    memory = *built_in;
    standard_lights = false;  // each carries frames of its own
    out.picture = picture;
  } else {
    if (image == nullptr) return located(name, file.picture_line, picture + ": not read");
    if (take_exact(*image, colors, memory)) {
      out.picture = picture + ", in the card's four colours";
    } else {
      memory = fit_picture(*image, colors, file.dither);
      out.picture = picture + ", fitted with " + dither_name(file.dither);
    }
  }
  // An explicit lights setting wins over both defaults: standard lights for a PNG, its own frames
  // for a built-in picture.
  if (file.lights) standard_lights = *file.lights == Lights::Standard;
  // The lights go in before the memory is split into the two files, or the files would lack them.
  if (standard_lights) stamp_standard_lights(memory);
  out.picture += standard_lights ? "; the standard lights" : "; the picture's own lights";
  out.data.picture_files = picture_file_pair(memory);
  return {};
}

std::string take_tune(const CardFile& file, std::string_view name, bool play_tune, CardBuild& out) {
  const std::vector<TuneItem>* items = file.tune ? &*file.tune : nullptr;
  std::string tune_name(name);  // where the strings are written
  // Declared out here because items points into it until the function returns.
  CardFileParse built_in;
  if (file.tune_name) {
    const BuiltInTune* tune = built_in_tune(*file.tune_name);
    if (tune == nullptr) {
      return located(name, file.tune_name_line,
                     "no built-in tune @" + *file.tune_name + " (there are " + list_names(built_in_tunes()) + ")");
    }
    built_in = parse_card_file("[tune]\n" + std::string(tune->text), "@" + std::string(tune->name));
    if (!built_in.error.empty()) return built_in.error;
    items = &*built_in.card.tune;
    tune_name = "@" + *file.tune_name;
  }
  if (items == nullptr) {
    // The card's own, good as it is.
    out.strings = 52;
    if (play_tune) out.seconds = check_tune(out.data.tune_list).seconds;
    return {};
  }
  // One record for each line the strings stand on, as the card's list keeps a record for each line.
  std::vector<std::vector<std::string>> groups;
  int line = -1;
  for (const TuneItem& item : *items) {
    if (item.line != line) groups.emplace_back();
    line = item.line;
    groups.back().push_back(item.text);
  }
  out.data.tune_list = tune_records(groups);
  out.strings = items->size();
  // A tune from the file is played through whatever play_tune says, since this is what finds a
  // faulty string.
  const TuneCheck check = check_tune(out.data.tune_list);
  if (check.failed_string != 0) {
    // Strings are counted from 1 and 0 means no failure, so string 1 is item 0. Groups keep the
    // items' order, which makes the number fit the flat list.
    const TuneItem& item = (*items)[check.failed_string - 1];
    return located(tune_name, item.line, "tune item " + std::to_string(check.failed_string) + ", " + check.fault);
  }
  out.seconds = check.seconds;
  return {};
}

}  // namespace

CardBuild build_card(const CardFile& file, std::string_view name, const RgbImage* picture, bool play_tune) {
  CardBuild out;
  out.data = own_card();
  if (file.background) out.data.background = *file.background;
  if (file.palette) out.data.palette = *file.palette;
  if (file.greeting) out.data.greeting = *file.greeting;
  out.error = take_picture(file, name, picture, out);
  if (out.error.empty()) out.error = take_tune(file, name, play_tune, out);
  return out;
}

std::string greeting_text(const std::string& line) {
  std::string out;
  // The cast keeps letters above 127 from turning into negative numbers where char is signed.
  for (const char c : line) out += to_utf8(code_page_character(static_cast<std::uint8_t>(c)));
  return out;
}

}  // namespace korva::cardfile
