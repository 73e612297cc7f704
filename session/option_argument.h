// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One option of a command line, "--name" or "--name=value", and the value it takes.

#include <charconv>
#include <cstddef>
#include <string>
#include <vector>

namespace korva {

// `text` as a whole number from `low` to `high`, nothing else around it; false, and `out` as it was, when
// it is not one.
inline bool parse_whole_number(const std::string& text, int low, int high, int& out) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || v < low || v > high) return false;
  out = v;
  return true;
}

class OptionArgument {
 public:
  // The option at args[i]; taking a value from the next argument moves i past it.
  OptionArgument(const std::vector<std::string>& args, std::size_t& i) : args_(args), i_(i), name_(args[i]) {
    if (const std::size_t eq = name_.find('='); name_.rfind("--", 0) == 0 && eq != std::string::npos) {
      value_ = name_.substr(eq + 1);
      name_.erase(eq);
      has_value_ = true;
    }
  }

  const std::string& name() const { return name_; }

  // The value after "=", else the next argument; false, with `error` said, when there is none.
  bool take_value(std::string& error) {
    if (has_value_) return true;
    if (i_ + 1 >= args_.size()) {
      error = "option " + name_ + " needs a value";
      return false;
    }
    value_ = args_[++i_];
    has_value_ = true;
    return true;
  }
  // A value that names a file (or a folder): as take_value, and false when it is empty.
  bool take_file_name(std::string& error, const char* what = "a file name") {
    if (!take_value(error)) return false;
    if (value_.empty()) error = "option " + name_ + " needs " + what + ", not an empty one";
    return !value_.empty();
  }
  // False, with `error` said, when the option was given a value it does not take.
  bool take_no_value(std::string& error) const {
    if (has_value_) error = "option " + name_ + " takes no value";
    return !has_value_;
  }
  const std::string& value() const { return value_; }

 private:
  const std::vector<std::string>& args_;
  std::size_t& i_;
  std::string name_;
  std::string value_;
  bool has_value_ = false;
};

}  // namespace korva
