// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/option_table.h"

#include <algorithm>
#include <utility>

#include "session/option_argument.h"

namespace korva {
namespace {

// Builds option rows and reads three things from a table of them: the command line, the settings
// text and the help listing. Each builder here that has a target or callback wraps it in the row's
// `take`; both readers find a row, check the value against its kind and then call `take`, which
// gives back empty or the rest of a message. Targets are held by reference, so they must outlive
// the table. The command line stops at its first error, the settings report a bad line and go on,
// and values already taken stay taken in both.
constexpr std::size_t kHelpColumn = 22;  // where an option's help begins in --help

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Sizes are compared first because std::equal is given no end for `b` and would read past a
// shorter one.
bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// The '\r' lets a file with CRLF line ends read alike: "2\r" becomes "2". The result is a view
// into the caller's text, not a copy.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The line up to its comment: a '#' at its start or after a blank, so that a value may hold one.
std::string_view without_comment(std::string_view line) {
  // "name = a#b # note" is cut to "name = a#b ", as the first '#' follows a letter; the blank left
  // at the end is for trim to remove.
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  }
  return line;
}

// The first match wins, and the pointer holds only while the table is unchanged. Rows without a
// short name are kept from matching an empty name.
const OptionRow* row_named(const OptionTable& table, const std::string& name) {
  for (const OptionRow& row : table) {
    if (row.name == name || (!row.short_name.empty() && row.short_name == name)) return &row;
  }
  return nullptr;
}

bool is_short_name(const OptionTable& table, const std::string& word) {
  return std::any_of(table.begin(), table.end(), [&](const OptionRow& r) { return r.short_name == word; });
}

}  // namespace

OptionRow value_row(std::string name, std::string value_name, std::string help, TakeValue take, ValueKind kind) {
  return {std::move(name), {}, std::move(value_name), kind, std::move(help), {}, std::move(take)};
}

OptionRow help_row(std::string name, std::string help) {
  // This row's `take` is empty, and calling it would throw std::bad_function_call. It suits "--"
  // alone, which read_command_line deals with before it reaches `take`.
  return {std::move(name), {}, {}, ValueKind::None, std::move(help), {}, {}};
}

OptionRow switch_row(std::string name, bool& target, std::string help, std::string setting) {
  auto take = [&target](const std::string& value) -> std::string {
    for (const char* yes : {"yes", "true", "on", "1"}) {
      if (same_word(value, yes)) return target = true, "";
    }
    for (const char* no : {"no", "false", "off", "0"}) {
      if (same_word(value, no)) return target = false, "";
    }
    return " takes yes or no";
  };
  // Kind None keeps a value off the command line, where the reader passes "yes" itself; the other
  // words matter only to a settings file.
  return {std::move(name), {}, {}, ValueKind::None, std::move(help), std::move(setting), take};
}

OptionRow help_switch(bool& target) {
  OptionRow row = switch_row("--help", target, "this text");
  row.short_name = "-h";
  return row;
}

OptionRow version_switch(bool& target) { return switch_row("--version", target, "the version"); }

OptionRow whole_number_row(std::string name, std::string value_name, int& target, int low, int high, std::string help,
                           std::string setting) {
  auto take = [&target, low, high](const std::string& value) -> std::string {
    // The target is written only on success. With 1 to 16, both "17" and "4x" leave it as it was
    // and give the message.
    if (parse_whole_number(value, low, high, target)) return "";
    return " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  };
  return {std::move(name), {}, std::move(value_name), ValueKind::Text, std::move(help), std::move(setting), take};
}

OptionRow file_row(std::string name, std::string value_name, std::string& target, std::string help) {
  auto take = [&target](const std::string& value) -> std::string {
    target = value;
    return "";
  };
  return {std::move(name), {}, std::move(value_name), ValueKind::FileName, std::move(help), {}, take};
}

OptionRow choice_row(std::string name, std::string value_name, std::vector<std::string> words,
                     std::function<void(std::size_t)> chosen, std::string help, std::string setting) {
  // The words and the callback are moved into the closure, so the row owns them; what the callback
  // itself refers to must still outlive the row.
  auto take = [words = std::move(words), chosen = std::move(chosen)](const std::string& value) -> std::string {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (same_word(value, words[i])) return chosen(i), "";
    }
    std::string said = " takes ";
    for (std::size_t i = 0; i < words.size(); ++i) {
      // Three words read "a, b or c" and two read "a or b": the last joint alone is "or".
      if (i > 0) said += i + 1 == words.size() ? " or " : ", ";
      said += words[i];
    }
    return said + ", not '" + value + "'";
  };
  return {std::move(name), {}, std::move(value_name), ValueKind::Text, std::move(help), std::move(setting), take};
}

CommandLine read_command_line(const OptionTable& table, const std::vector<std::string>& args, Words words) {
  CommandLine out;
  // "--" ends the options only where words are accepted and the table has a row for it.
  const bool ends_options = words != Words::Refused && row_named(table, "--") != nullptr;
  bool only_words = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // With DashesToo, "-5" is a word unless it is a short name in the table. Otherwise any '-'
    // with something after it begins an option, and a lone "-" is a word.
    const bool looks_like_option = words == Words::DashesToo ? arg.rfind("--", 0) == 0 || is_short_name(table, arg)
                                                             : arg.size() > 1 && arg[0] == '-';
    if (only_words || !looks_like_option) {
      if (words == Words::Refused) {
        out.error = "unexpected argument '" + arg + "'";
        return out;
      }
      out.words.push_back(arg);
      continue;
    }
    // Only the first "--" is swallowed; a later one meets the only_words test above and is kept as
    // a word.
    if (arg == "--" && ends_options) {
      only_words = true;
      continue;
    }
    // The option shares `i` and moves it when it takes the next argument. For "--scale", "3", "x"
    // it goes from 0 to 1, and the loop carries on at "x".
    OptionArgument option(args, i);
    const OptionRow* row = row_named(table, option.name());
    // The "--" row is found here when words are refused, or for "--=x", whose name is cut to "--".
    // It has no `take` to call, so it counts as unknown.
    if (row == nullptr || row->name == "--") {
      out.error = "unknown option '" + arg + "'";
      return out;
    }
    bool given = false;
    switch (row->kind) {
      case ValueKind::None: given = option.take_no_value(out.error); break;
      case ValueKind::Text: given = option.take_value(out.error); break;
      case ValueKind::FileName: given = option.take_file_name(out.error); break;
      case ValueKind::Folder: given = option.take_file_name(out.error, "a folder"); break;
    }
    if (!given) return out;
    if (std::string e = row->take(row->kind == ValueKind::None ? "yes" : option.value()); !e.empty()) {
      // The message is joined straight to the name, so a `take` must begin its message with a
      // blank, as those built here do.
      out.error = option.name() + e;
      return out;
    }
  }
  return out;
}

std::string option_help(const OptionTable& table) {
  std::string out;
  for (const OptionRow& row : table) {
    std::string left = "  ";
    if (!row.short_name.empty()) left += row.short_name + ", ";
    left += row.name;
    if (!row.value_name.empty()) left += " " + row.value_name;
    // An option too long for the column has its help start on the next line, in the column.
    if (left.size() + 2 > kHelpColumn) left += "\n";
    // "  -h, --help" is 12 characters and is padded to 22. After a newline the 22 blanks are added
    // to the whole length instead, which indents the new line.
    left.resize(left.back() == '\n' ? left.size() + kHelpColumn : kHelpColumn, ' ');
    out += left;
    for (const char c : row.help) {
      out += c;
      if (c == '\n') out.append(kHelpColumn, ' ');
    }
    out += '\n';
  }
  return out;
}

std::string setting_names(const OptionTable& table) {
  std::string names;
  for (const OptionRow& row : table) {
    if (!row.setting.empty()) names += (names.empty() ? "" : ", ") + row.setting;
  }
  return names;
}

void read_settings(const OptionTable& table, std::string_view text, const std::string& path,
                   std::vector<std::string>& problems) {
  int line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim(without_comment(text.substr(0, end)));
    // A last line without '\n' needs its own case: npos + 1 wraps to 0, which would remove nothing
    // and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank lines are skipped, so that messages give the line's number in the text.
    ++line_number;
    if (line.empty()) continue;

    const auto report = [&](const std::string& what) {
      std::string problem = path;
      problem += ':';
      problem += std::to_string(line_number);
      problem += ": ";
      problem += what;
      problems.push_back(std::move(problem));
    };
    // The first '=' divides the line, so a value may itself hold one.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      report("expected NAME = VALUE");
      continue;
    }
    const std::string name(trim(line.substr(0, eq)));
    const std::string value(trim(line.substr(eq + 1)));
    const auto row = std::find_if(table.begin(), table.end(), [&](const OptionRow& r) { return r.setting == name; });
    // An empty name would match the first row that has no setting, so it is refused whatever was
    // found.
    if (name.empty() || row == table.end()) {
      report("unknown setting '" + name + "' (known: " + setting_names(table) + ")");
      continue;
    }
    // The same rule that take_file_name keeps on the command line; an empty value of another kind
    // goes on to `take`.
    if (value.empty() && (row->kind == ValueKind::FileName || row->kind == ValueKind::Folder)) {
      report(name + " needs a name, not an empty one");
      continue;
    }
    if (std::string e = row->take(value); !e.empty()) report(name + e);
  }
}

}  // namespace korva
