// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/card_loading.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "capture/png_file.h"
#include "cardfile/built_ins.h"
#include "korva/config.h"
#include "session/printable.h"

namespace korva {
namespace {

// Takes a card from a path on disk to data that is ready to run. The card file is checked, read
// and parsed, a picture file it names is decoded, and both go to the builder. The first step that
// fails puts its message in the result's error and ends the load, so a caller tests that one field
// before using the build. The rest makes plain text for the terminal, from a finished build or
// from the built-in tables.
constexpr off_t kLargestCardFile = 1 << 20;  // far more than five lines and a few hundred strings

// A regular file's name, or why it cannot be read.
std::string readable(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file passes. A FIFO is turned away below before it
  // is opened, as opening one to read could block.
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  return {};
}

std::string file_in(const std::string& folder, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return folder == "." ? name : folder + "/" + name;
}

// "cards/a.korva" gives "cards" and "a.korva", "a.korva" gives ".", and "/a.korva" gives "/".
// `name` is set before `path` is cut, so the two must not be the same string.
std::string split_name(const std::string& path, std::string& name) {
  const std::size_t slash = path.rfind('/');
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

CardLoad load_card_file(const std::string& path, bool play_tune) {
  CardLoad out;
  struct stat st {};
  if (std::string why = readable(path); !why.empty()) {
    out.error = path + ": " + why;
    return out;
  }
  // Tested before the whole file is read into memory; exactly 1048576 bytes still pass.
  if (::stat(path.c_str(), &st) == 0 && st.st_size > kLargestCardFile) {
    out.error = path + ": a card file holds at most 1 MiB";
    return out;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // stat needs no read permission, so a file that may not be opened is caught here. An empty file
  // leaves `in` good and goes to the parser as empty text.
  if (!in && !in.eof()) {
    out.error = path + ": cannot be read";
    return out;
  }
  std::string name;
  const std::string folder = split_name(path, name);
  out.inputs.push_back({folder, name, "the card file"});

  const cardfile::CardFileParse parse = cardfile::parse_card_file(text.str(), path);
  if (!parse.error.empty()) {
    out.error = parse.error;
    return out;
  }
  const cardfile::CardFile& card = parse.card;
  cardfile::RgbImage image;
  // A leading '@' names a built-in picture, so no file is read for it.
  const bool from_file = card.picture && (*card.picture)[0] != '@';
  if (from_file) {
    const std::string& picture = *card.picture;
    const std::string picture_path = file_in(folder, picture);
    const auto fail = [&](const std::string& why) {
      out.error = path + ":" + std::to_string(card.picture_line) + ": " + picture + ": " + why;
    };
    if (std::string why = readable(picture_path); !why.empty()) {
      fail(why);
      return out;
    }
#if KORVA_PNG
    PngImage png = read_png_rgb(picture_path, cardfile::fit_size_error, /*keep_palette=*/true);
#else
    PngImage png;
    // Takes the same error path as a failed decode, so the message still names the card's line.
    png.error = "this build reads no PNG";
#endif
    if (!png.error.empty()) {
      // fail() already names the picture, so a path at the front of the reader's message is cut
      // off.
      const std::string prefix = picture_path + ": ";
      if (png.error.ends_with(" is not a PNG file")) {
        fail("not a PNG");
      } else {
        fail(png.error.starts_with(prefix) ? png.error.substr(prefix.size()) : png.error);
      }
      return out;
    }
    image = {png.width, png.height, std::move(png.rgb), std::move(png.palette), std::move(png.index)};
    std::string picture_name;
    const std::string picture_folder = split_name(picture_path, picture_name);
    out.inputs.push_back({picture_folder, picture_name, "the card's picture"});
  }
  out.build = cardfile::build_card(card, path, from_file ? &image : nullptr, play_tune);
  out.error = out.build.error;
  return out;
}

std::string card_summary(const std::string& path, const cardfile::CardBuild& build) {
  const CardData& d = build.data;
  // The names come from the card file (and its sender): shown as text, never as a terminal's commands.
  std::string s = printable(path) + ": a good card\n";
  s += "picture: " + printable(build.picture) + "\n";
  s += "colors: " + std::to_string(d.background) + ", " + std::to_string(d.palette) + "\n";
  s += "greeting: " + std::to_string(d.greeting.size()) + (d.greeting.size() == 1 ? " line\n" : " lines\n");
  for (const std::string& line : d.greeting) s += "  |" + cardfile::greeting_text(line) + "|\n";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", build.seconds);
  s += "tune: " + std::to_string(build.strings) + (build.strings == 1 ? " string, " : " strings, ") + seconds +
       " seconds\n";
  return s;
}

std::string built_in_list() {
  const auto rows = [](const auto& items) {
    std::string s;
    for (const auto& item : items) {
      const std::string name = std::string("@").append(item.name);
      // Pads names to a column of 20: "@abcd" gets 15 spaces. The size is unsigned, so without the
      // test a longer name would wrap to a huge count; it gets one space instead.
      s.append("  ").append(name).append(name.size() < 20 ? 20 - name.size() : 1, ' ').append(item.about).append("\n");
    }
    return s;
  };
  return std::string("Pictures (picture = @NAME):\n")
      .append(rows(cardfile::built_in_pictures()))
      .append("Tunes (tune = @NAME):\n")
      .append(rows(cardfile::built_in_tunes()));
}

}  // namespace korva
