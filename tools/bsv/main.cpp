// SPDX-License-Identifier: GPL-2.0-or-later
// korva-bsv: makes the card's two picture files from a PNG, shows them as a PNG, and prints a file's header.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "capture/output_file.h"
#include "capture/png_file.h"
#include "cardfile/picture_fit.h"
#include "korva/config.h"
#include "session/option_table.h"
#include "session/printable.h"
#include "session/program_guard.h"
#include "tools/bsv/picture_pair.h"

namespace {

using namespace korva;
using namespace korva::bsv;

// Every path through run ends in one of these three; help_text spells out the same numbers for the
// user, so a change here has to be made there too.
constexpr int kOk = 0;
constexpr int kBadInput = 1;
constexpr int kBadUsage = 2;

// The initial values are what holds when an option is absent. dither_given is kept apart from
// dither because Diffusion is also the default: the value alone cannot tell "--dither diffusion"
// from no --dither, and run has to refuse the option without --fit.
struct BsvOptions {
  bool fit = false;
  bool dither_given = false;
  cardfile::Dither dither = cardfile::Dither::Diffusion;
  bool help = false;
  bool version = false;
};

// The --dither row's callback keeps a reference to `o`, so the options must outlive the table made
// from them.
OptionTable option_table(BsvOptions& o) {
  return {
      switch_row("--fit", o.fit,
                 "from-png: fit a PNG of any size and colours to the screen at 4:3 and map it to the\n"
                 "four colours, and stamp the card's own three light frames into its top left corner"),
      choice_row(
          "--dither", "KIND", {"none", "ordered", "diffusion"},
          [&o](std::size_t k) {
            // The choice's number is cast straight to the enum, so the names listed above must
            // stay in the order of Dither's values.
            o.dither = static_cast<cardfile::Dither>(k);
            o.dither_given = true;
          },
          "with --fit: how colours between the four are made: none (the nearest),\n"
          "ordered (a regular pattern) or diffusion (the default: the error spread on)"),
      help_switch(o.help),
      version_switch(o.version),
      help_row("--", "the arguments after it are no options, even those that begin with -"),
  };
}

std::string help_text() {
  // A throwaway: the table needs options to refer to, though only its help is wanted here.
  BsvOptions shown;
  return "Usage: korva-bsv [OPTION]... COMMAND ARGUMENT...\n"
         "Converts between a 320 x 200 PNG in the card's four colours and the card's pair of picture files.\n"
         "\n"
         "  korva-bsv to-png SCREEN1 SCREEN2 OUT.png\n"
         "      Shows the pair as the card does: SCREEN1 fills the even pixel rows, SCREEN2 the odd ones, in\n"
         "      black, green, red and brown. The segment and offset in the files' headers are ignored, as the\n"
         "      card ignores them.\n"
         "  korva-bsv from-png [--fit [--dither KIND]] IN.png SCREEN1 SCREEN2\n"
         "      Writes the pair from a PNG of 320 x 200 pixels whose colours are all among 000000 (black),\n"
         "      00AA00 (green), AA0000 (red) and AA5500 (brown). Each file is a 7-byte header (marker FD hex,\n"
         "      segment B800 hex, offset 0 or 8192, length 8000) and 8,000 bytes of one bank of display memory.\n"
         "      With --fit, any PNG: a picture in the four colours is taken as it is, any other fitted and\n"
         "      mapped to them, as a card file's picture is; the standard light frames go into the corner.\n"
         "  korva-bsv info FILE\n"
         "      Prints the fields of a picture file's header and the file's size.\n"
         "\n"
         "Only the header and the data it gives are read of a picture file, which must be a regular file, as the\n"
         "card reads only those. from-png writes both files or, when it cannot, leaves both as they were.\n"
         "\n" +
         option_help(option_table(shown)) +
         "\n"
         "Exit status: 0 on success, 1 when an input cannot be used or an output cannot be written (the message\n"
         "says why), 2 on bad usage, an output named that is an input or the other output among it.\n";
}

// Returns the exit status as well as printing, so that a caller can end with `return
// usage_error(...)`. The message may carry arguments as typed, hence printable.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "korva-bsv: %s\nTry 'korva-bsv --help' for more information.\n", printable(message).c_str());
  return kBadUsage;
}

// Serves for outputs that cannot be written too: both kinds of failure share exit status 1.
int input_error(const std::string& message) {
  std::fprintf(stderr, "korva-bsv: %s\n", printable(message).c_str());
  return kBadInput;
}

// A note goes to stderr and leaves the exit status alone.
void remark(const std::string& message) { std::fprintf(stderr, "korva-bsv: note: %s\n", printable(message).c_str()); }

// Upper case, padded with zeros on the left: 0 in 4 digits gives 0000. The buffer has room for
// seven digits and the end mark; a longer result would be cut off.
std::string hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// An output that is one of the inputs, or two outputs that are one file, would lose what was read.
std::string clash(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
  // same_file compares what the paths lead to, not their spelling, so a link to an input is
  // caught, as are two names for an output not yet made. An empty result means no clash.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (const std::string& in : inputs) {
      if (same_file(outputs[i], in)) return "the output " + outputs[i] + " is the input " + in;
    }
    // Only earlier outputs are compared, so that each pair is tested once and no output against
    // itself.
    for (std::size_t j = 0; j < i; ++j) {
      if (same_file(outputs[i], outputs[j]))
        return "the outputs " + outputs[j] + " and " + outputs[i] + " are one file";
    }
  }
  return {};
}

// What the card would load without complaint but a saving program of the pair would not have written.
void remark_on_oddities(const std::string& path, const PictureRead& file) {
  if (file.header.marker != PictureFile::kMarker) {
    remark(path + ": the marker is " + hex(file.header.marker, 2) + " hex, not FD; the card loads it all the same");
  }
  // A short file leaves the rest of its bank as it was; a long one runs on past the bank, as
  // place_picture_data stops only at the end of the memory.
  if (file.header.length != kBankLength) {
    remark(path + " holds " + std::to_string(file.header.length) + " data bytes, not the " +
           std::to_string(kBankLength) + " of one bank");
  }
}

int to_png(const std::string& first, const std::string& second, const std::string& out_path) {
  // Checked before anything is read or written, and a matter of usage: exit status 2, where a bad
  // file gives 1.
  if (const std::string e = clash({first, second}, {out_path}); !e.empty()) return usage_error(e);
  const std::string paths[2] = {first, second};
  // The card's mode switch leaves the display memory all zero before the two loads.
  VideoMemory memory;
  // The order counts: where an overlong first file runs into the second bank, the second file's
  // data overwrite it, as far as they reach.
  for (int bank = 0; bank < 2; ++bank) {
    const PictureRead file = read_picture_file(paths[bank]);
    if (!file.error.empty()) return input_error(file.error);
    remark_on_oddities(paths[bank], file);
    // The place comes from the file's position on the command line, not from file.header.offset,
    // so naming the two files the other way round swaps the even and odd rows.
    place_picture_data(file, kPairOffsets[bank], memory);
  }
  ScreenImage image{};
  // The same colour selection as card_color uses, so the colours shown here are those from-png
  // takes without --fit.
  render_screen(memory, ColorSelect{0}, image);
  if (const std::string e = write_png_rgb(out_path, kScreenWidth, kScreenHeight, image.data()); !e.empty()) {
    return input_error(e);
  }
  return kOk;
}

// `fit`: how a picture that is not the card's own kind is made one; none: it must be.
int from_png(const std::string& in_path, const std::string& first, const std::string& second,
             std::optional<cardfile::Dither> fit) {
  if (const std::string e = clash({in_path}, {first, second}); !e.empty()) return usage_error(e);
  // Without --fit only a picture of the card's size is converted: any other is refused before it is decoded.
  PngImage png = read_png_rgb(in_path, fit ? PngSizeCheck(cardfile::fit_size_error) : PngSizeCheck(picture_size_error));
  if (!png.error.empty()) return input_error(png.error);
  PictureImage picture;
  if (fit) {
    // The pixels are moved out, so png.rgb must not be used after this. picture.error stays empty
    // on this path.
    picture.memory = cardfile::card_picture({png.width, png.height, std::move(png.rgb)}, ColorSelect{0}, *fit);
    // After the picture is in place, or its corner would cover the lights.
    cardfile::stamp_standard_lights(picture.memory);
  } else {
    // Colours must match exactly: a single pixel of 00AB00 instead of 00AA00 refuses the picture.
    // The error gives the pixel but not the file, so the path is put in front.
    picture = memory_from_rgb(png.width, png.height, png.rgb);
    if (!picture.error.empty()) return input_error(in_path + ": " + picture.error + " (--fit takes any picture)");
  }
  const std::string paths[2] = {first, second};
  // Both contents are complete before an output is touched, and go to write_file_pair together so
  // that it can put the first file back when the second fails.
  const std::vector<std::uint8_t> contents[2] = {bank_file_bytes(picture.memory, 0),
                                                 bank_file_bytes(picture.memory, 1)};
  if (const std::string e = write_file_pair(paths, contents); !e.empty()) return input_error(e);
  return kOk;
}

int info(const std::string& path) {
  const PictureRead file = read_picture_file(path);
  // Without a whole 7-byte header there are no fields to print. Data that fall short do not stop
  // here: the header is still worth showing, and the error follows at the end.
  if (file.file_size < PictureFile::kHeaderSize) return input_error(file.error);
  const PictureFile& h = file.header;
  std::printf("%s\n", path.c_str());
  std::printf("  marker   %s hex%s\n", hex(h.marker, 2).c_str(),
              h.marker == PictureFile::kMarker ? "" : " (a saving program writes FD)");
  std::printf("  segment  %s hex\n", hex(h.segment, 4).c_str());
  std::printf("  offset   %s hex (%u)\n", hex(h.offset, 4).c_str(), static_cast<unsigned>(h.offset));
  std::printf("  length   %s hex (%u)\n", hex(h.length, 4).c_str(), static_cast<unsigned>(h.length));
  // With a length of 8000 this is 8007, so a file of 8192 bytes is shown with 185 after the data.
  const std::size_t expected = PictureFile::kHeaderSize + h.length;
  if (file.file_size > expected) {
    std::printf("  size     %zu bytes, %zu of them after the data and never read\n", file.file_size,
                file.file_size - expected);
  } else {
    std::printf("  size     %zu bytes\n", file.file_size);
  }
  // A file cut short, say 4007 bytes with a length of 8000, has its fields printed first and still
  // ends with status 1.
  if (!file.error.empty()) return input_error(file.error);
  return kOk;
}

int run(int argc, char** argv) {
  // A file grown past the size limit is a write error, and one closed descriptor is no place for a file.
  korva::prepare_standard_descriptors();
  BsvOptions options;
  CommandLine line =
      read_command_line(option_table(options), std::vector<std::string>(argv + 1, argv + argc), Words::Taken);
  // Comes before --help and --version, so a bad option beside them is still a usage error.
  if (!line.error.empty()) return usage_error(line.error);
  if (options.help) {
    std::fputs(help_text().c_str(), stdout);
    return kOk;
  }
  if (options.version) {
    // The version is joined on as a literal, so KORVA_VERSION must be a string literal.
    std::puts("korva-bsv " KORVA_VERSION);
    return kOk;
  }
  const std::vector<std::string>& args = line.words;
  if (args.empty()) return usage_error("a command is needed: to-png, from-png or info");
  const std::string& command = args[0];
  // The command word itself is not counted.
  const std::size_t given = args.size() - 1;
  auto wrong_count = [&](std::size_t wanted, const char* what) {
    return usage_error(command + " takes " + std::to_string(wanted) + " arguments (" + what + "), not " +
                       std::to_string(given));
  };
  if (command == "to-png") {
    if (given != 3) return wrong_count(3, "SCREEN1 SCREEN2 OUT.png");
    return to_png(args[1], args[2], args[3]);
  }
  if ((options.fit || options.dither_given) && command != "from-png") {
    return usage_error("--fit and --dither are for from-png");
  }
  if (options.dither_given && !options.fit) return usage_error("--dither goes with --fit");
  if (command == "from-png") {
    if (given != 3) return wrong_count(3, "IN.png SCREEN1 SCREEN2");
    // Without --fit no dither is passed on at all, as from_png takes any value there as the wish
    // to fit.
    return from_png(args[1], args[2], args[3], options.fit ? std::optional(options.dither) : std::nullopt);
  }
  if (command == "info") {
    // Worded apart from wrong_count, whose text is in the plural.
    if (given != 1) return usage_error("info takes 1 argument (FILE), not " + std::to_string(given));
    return info(args[1]);
  }
  return usage_error("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  return korva::run_guarded("korva-bsv", [&] { return run(argc, argv); });
}
