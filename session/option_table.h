// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A program's options as one table: each row is an option's name, its value, its lines of --help, its key
// in the settings file and how it takes its value. The command line, the settings file and --help are all
// read from the table, so that adding an option is adding a row.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

// What an option's value must be before its row sees it.
enum class ValueKind : std::uint8_t {
  None,      // a switch: no value on the command line; yes or no in the settings file
  Text,      // any text
  FileName,  // the name of a file, never empty
  Folder,    // the name of a folder, never empty
};

struct OptionRow {
  std::string name;        // "--scale"; "--" is the end of the options, past which every word is a word
  std::string short_name;  // "-h", or empty
  std::string value_name;  // as --help shows the value ("N"); empty for a switch
  ValueKind kind = ValueKind::None;
  std::string help;     // its lines in --help, '\n' between them
  std::string setting;  // its name in the settings file; empty: none
  // Takes the value (a switch's is "yes" or "no"), changing nothing when it cannot; returns empty, or what
  // is wrong, said after the option's name ("takes a whole number from 1 to 16").
  std::function<std::string(const std::string& value)> take;
};

using OptionTable = std::vector<OptionRow>;

using TakeValue = std::function<std::string(const std::string& value)>;

// An option with a value that `take` takes as OptionRow::take does.
OptionRow value_row(std::string name, std::string value_name, std::string help, TakeValue take,
                    ValueKind kind = ValueKind::Text);
// A line of --help alone, for what the reading of the command line does itself ("--").
OptionRow help_row(std::string name, std::string help);
// The rows for the common kinds of option, each taking its value into `target`.
OptionRow switch_row(std::string name, bool& target, std::string help, std::string setting = {});
OptionRow whole_number_row(std::string name, std::string value_name, int& target, int low, int high, std::string help,
                           std::string setting = {});
OptionRow file_row(std::string name, std::string value_name, std::string& target, std::string help);
// -h and --help, and --version, as every program has them.
OptionRow help_switch(bool& target);
OptionRow version_switch(bool& target);
// One of a few words, in any case; `words` in the order the messages give them.
OptionRow choice_row(std::string name, std::string value_name, std::vector<std::string> words,
                     std::function<void(std::size_t)> chosen, std::string help, std::string setting = {});

// How a program takes the words that are no options.
enum class Words : std::uint8_t {
  Refused,    // none at all
  Taken,      // a word beginning with '-' is an option, and "--" ends the options
  DashesToo,  // as Taken, but only a word beginning with "--", or a short name of the table, is an option
};

struct CommandLine {
  std::vector<std::string> words;  // the words that are no options, in order
  std::string error;               // empty when the command line is good
};

CommandLine read_command_line(const OptionTable& table, const std::vector<std::string>& args, Words words);

// The table as --help lists it: a line an option, its help beside it and under it.
std::string option_help(const OptionTable& table);

// The table's settings, as a list: "scale, fullscreen".
std::string setting_names(const OptionTable& table);

// The settings in `text`, lines of NAME = VALUE with blank lines and text from a '#' at a line's start or
// after a blank passed over, taken into the table's settings. A line that cannot be used leaves that
// setting as it was and adds a message naming `path` and the line to `problems`.
void read_settings(const OptionTable& table, std::string_view text, const std::string& path,
                   std::vector<std::string>& problems);

}  // namespace korva
