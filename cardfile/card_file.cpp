// SPDX-License-Identifier: GPL-2.0-or-later
#include "cardfile/card_file.h"

#include <cstdint>

#include "cardfile/code_page.h"

namespace korva::cardfile {
namespace {

// One line of the file as characters, each with its column (from 1).
using Characters = std::u32string;

// Decodes UTF-8 strictly: a byte that starts no character, a sequence cut short, an overlong form or a
// surrogate is the column where the text stops being UTF-8.
bool decode(std::string_view bytes, Characters& out, int& bad_column) {
  out.clear();
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    int extra = 0;
    char32_t c = 0;
    // The top bits of the first byte tell how many bytes follow: none, one, two or three. A stray
    // continuation byte, 80h to BFh, matches none of the forms.
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      c = b & 0x07;
    } else {
      // Columns count characters, not bytes: a bad byte after one two-byte letter is at column 2.
      bad_column = static_cast<int>(out.size()) + 1;
      return false;
    }
    // The sequence's last byte must lie inside the line: C3 as the last of five bytes gives 4 + 1
    // >= 5 and is refused, so the loop below never reads past the end.
    if (i + static_cast<std::size_t>(extra) >= bytes.size()) {
      bad_column = static_cast<int>(out.size()) + 1;
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) {
        bad_column = static_cast<int>(out.size()) + 1;
        return false;
      }
      // Each following byte adds six bits: C3 A9 starts as 3 and becomes C0h | 29h = E9h.
      c = (c << 6) | (next & 0x3F);
    }
    // The smallest character that needs each length, by the number of following bytes. C0 AF
    // decodes to 2Fh, below 80h, and is refused as overlong.
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      bad_column = static_cast<int>(out.size()) + 1;
      return false;
    }
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// How an error shows a character: itself when it can be seen, else its code.
std::string shown(char32_t c) {
  if (c == '\t') return "a tab";
  if (c < 32 || c == 127 || (c >= 0x80 && c < 0xA0)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string code = "U+";
    // Four digits are enough, as the characters that come here lie below A0h: 1Bh shows as U+001B.
    for (int shift = 12; shift >= 0; shift -= 4) code += kHex[(c >> shift) & 0xF];
    return "the control character " + code;
  }
  return std::string("'").append(to_utf8(c)).append("'");
}

bool blank(char32_t c) { return c == ' ' || c == '\t'; }

// Encodes the characters from `from` up to but not including `to` as UTF-8 again; equal bounds
// give an empty string.
std::string narrow(const Characters& s, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += to_utf8(s[i]);
  return out;
}

// Reads the file line by line, with section_ deciding which method takes a line that is no header.
// Methods report through fail and return, and run stops after the line in which an error was set.
// run moves the result out, so a Parser serves for one call.
class Parser {
 public:
  Parser(std::string_view text, std::string_view name) : text_(text), name_(name) {}

  CardFileParse run() {
    std::size_t start = 0;
    // Text that ends in a line break makes no extra empty line, and empty text makes no line at
    // all, which leaves a card with nothing set.
    while (out_.error.empty() && start < text_.size()) {
      std::size_t end = text_.find('\n', start);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view raw = text_.substr(start, end - start);
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);  // a file written with CR LF
      // Counted before decoding, so that an encoding error names its own line.
      ++line_;
      int bad = 0;
      if (!decode(raw, chars_, bad)) {
        fail(bad, "the file is not UTF-8 text");
        break;
      }
      take_line();
      start = end + 1;
    }
    // The last section has no header after it to close it, so it is closed here.
    if (out_.error.empty()) end_section();
    return std::move(out_);
  }

 private:
  enum class Section { Settings, Greeting, Tune };

  void fail(int column, const std::string& what) {
    // The first error stays; a later one must not replace it.
    if (!out_.error.empty()) return;
    out_.error = std::string(name_) + ":" + std::to_string(line_) + ":" + std::to_string(column) + ": " + what;
  }

  void take_line() {
    // Headers are looked for in every section, so a greeting line such as "[tune]" starts a
    // section and is not printed.
    if (const std::optional<std::string> header = section_header()) {
      // Must run while section_ still names the section that ends.
      end_section();
      if (*header == "greeting") {
        if (out_.card.greeting) return fail(1, "the file has a second [greeting]");
        section_ = Section::Greeting;
        // Set even if no line follows: an empty [greeting] then replaces the card's own greeting
        // with no lines.
        out_.card.greeting.emplace();
      } else if (*header == "tune") {
        if (out_.card.tune) return fail(1, "the file has a second [tune]");
        // Checking in this direction is enough: no header leads back to the settings, so 'tune ='
        // cannot come after [tune].
        if (out_.card.tune_name)
          return fail(1, "the tune is already set by 'tune =' on line " + std::to_string(out_.card.tune_name_line));
        section_ = Section::Tune;
        out_.card.tune.emplace();
      } else {
        fail(2, "unknown section [" + *header + "]: a card file has [greeting] and [tune]");
      }
      return;
    }
    switch (section_) {
      case Section::Settings: return take_setting();
      case Section::Greeting: return take_greeting_line();
      case Section::Tune: return take_tune_line();
    }
  }

  // "[name]" from the first column, trailing blanks allowed.
  std::optional<std::string> section_header() const {
    std::size_t end = chars_.size();
    while (end > 0 && blank(chars_[end - 1])) --end;
    // At least one character must stand between the brackets, so "[]" is no header.
    if (end < 3 || chars_[0] != '[' || chars_[end - 1] != ']') return std::nullopt;
    for (std::size_t i = 1; i + 1 < end; ++i) {
      const char32_t c = chars_[i];
      // One other character makes the line ordinary text: "[2018]" in a greeting is printed, while
      // "[new]" is an unknown section.
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-')) return std::nullopt;
    }
    return narrow(chars_, 1, end - 1);
  }

  void end_section() {
    if (section_ == Section::Greeting) {
      // A blank line after the last words prints nothing: it is spacing before the next section.
      std::vector<std::string>& lines = *out_.card.greeting;
      while (!lines.empty() && lines.back().empty()) lines.pop_back();
    }
  }

  // Where the line's text starts and ends, blanks and a comment left out; a comment begins with # at the
  // line's start or after a blank.
  void trimmed(std::size_t& from, std::size_t& to) const {
    from = 0;
    while (from < chars_.size() && blank(chars_[from])) ++from;
    to = from;
    for (std::size_t i = from; i < chars_.size(); ++i) {
      // "house#2.png" keeps its #, while "house.png # ours" ends before the comment.
      if (chars_[i] == '#' && (i == from || blank(chars_[i - 1]))) break;
      to = i + 1;
    }
    while (to > from && blank(chars_[to - 1])) --to;
  }

  void take_setting() {
    std::size_t from = 0, to = 0;
    trimmed(from, to);
    if (from == to) return;  // blank, or a comment
    // The first = splits the line; any later one belongs to the value.
    std::size_t eq = from;
    while (eq < to && chars_[eq] != '=') ++eq;
    if (eq == to) {
      return fail(static_cast<int>(from) + 1, "expected NAME = VALUE or a section ([greeting], [tune])");
    }
    std::size_t name_end = eq;
    while (name_end > from && blank(chars_[name_end - 1])) --name_end;
    std::size_t value_from = eq + 1;
    while (value_from < to && blank(chars_[value_from])) ++value_from;
    const std::string name = narrow(chars_, from, name_end);
    const std::string value = narrow(chars_, value_from, to);
    const int name_column = static_cast<int>(from) + 1;
    const int value_column = static_cast<int>(value_from) + 1;
    if (value.empty()) return fail(value_column, "'" + name + "' needs a value");
    // A name counts as used whatever its value was, so setting it twice is an error even with the
    // same value.
    for (const std::string& seen : seen_) {
      if (seen == name) return fail(name_column, "'" + name + "' is set twice");
    }
    seen_.push_back(name);
    CardFile& card = out_.card;
    if (name == "picture") {
      card.picture = value;
      card.picture_line = line_;
    } else if (name == "colors") {
      take_colors(value_from, to);
    } else if (name == "lights") {
      if (value == "standard") {
        card.lights = Lights::Standard;
      } else if (value == "picture") {
        card.lights = Lights::Picture;
      } else {
        fail(value_column, "lights are 'standard' or 'picture', not '" + value + "'");
      }
    } else if (name == "dither") {
      if (value == "none") {
        card.dither = Dither::None;
      } else if (value == "ordered") {
        card.dither = Dither::Ordered;
      } else if (value == "diffusion") {
        card.dither = Dither::Diffusion;
      } else {
        fail(value_column, "dither is 'none', 'ordered' or 'diffusion', not '" + value + "'");
      }
    } else if (name == "tune") {
      // A bare @ passes here with an empty name and is refused by take_tune, as no built-in tune
      // has one.
      if (value[0] != '@') return fail(value_column, "'tune =' names a built-in tune, @NAME; write your own in [tune]");
      card.tune_name = value.substr(1);
      // The line is kept for two errors: a [tune] section that follows, and a name that take_tune
      // does not find.
      card.tune_name_line = line_;
    } else {
      fail(name_column, "unknown setting '" + name + "': picture, colors, lights, dither or tune");
    }
  }

  // BACKGROUND, PALETTE: two whole numbers, 0 to 15 and 0 to 1.
  void take_colors(std::size_t from, std::size_t to) {
    int values[2] = {0, 0};
    std::size_t i = from;
    for (int k = 0; k < 2; ++k) {
      while (i < to && blank(chars_[i])) ++i;
      const std::size_t digits = i;
      int v = 0;
      // Stopping once v reaches 100 keeps a long number from overflowing: 1234 stops at 123 with
      // the 4 unread, which the next test refuses. Leading zeros do no harm, so 007 is 7.
      while (i < to && chars_[i] >= '0' && chars_[i] <= '9' && v < 100)
        v = v * 10 + static_cast<int>(chars_[i++] - '0');
      const int column = static_cast<int>(digits) + 1;
      const int most = k == 0 ? 15 : 1;
      if (i == digits || (i < to && chars_[i] >= '0' && chars_[i] <= '9')) {
        return fail(column, "colors = BACKGROUND, PALETTE: two whole numbers, 0 to 15 and 0 to 1");
      }
      if (v > most) return fail(column, k == 0 ? "the background is 0 to 15" : "the palette is 0 or 1");
      values[k] = v;
      while (i < to && blank(chars_[i])) ++i;
      if (k == 0) {
        if (i == to || chars_[i] != ',') {
          return fail(static_cast<int>(i) + 1, "colors = BACKGROUND, PALETTE: two whole numbers, 0 to 15 and 0 to 1");
        }
        ++i;
      }
    }
    if (i != to) return fail(static_cast<int>(i) + 1, "colors takes two numbers: BACKGROUND, PALETTE");
    // Stored only when both numbers are good, so an error leaves neither colour set.
    out_.card.background = values[0];
    out_.card.palette = values[1];
  }

  void take_greeting_line() {
    std::vector<std::string>& lines = *out_.card.greeting;
    std::string bytes;
    // The line is taken whole: leading blanks place the text on the screen, and # is a character
    // to print, not a comment.
    for (std::size_t i = 0; i < chars_.size(); ++i) {
      const std::optional<std::uint8_t> b = code_page_byte(chars_[i]);
      if (!b) {
        return fail(static_cast<int>(i) + 1, "the card cannot print " + shown(chars_[i]) +
                                                 ": a greeting holds the characters 32 to 126 and the letters of the "
                                                 "PC's Latin code page");
      }
      // Tested before the character is added, so a full line is accepted and the error points at
      // the first character too many.
      if (i == static_cast<std::size_t>(kGreetingColumns)) {
        return fail(kGreetingColumns + 1, "a greeting line holds " + std::to_string(kGreetingColumns) + " characters");
      }
      bytes += static_cast<char>(*b);
    }
    lines.push_back(std::move(bytes));
    // Empty lines at the end do not count (they are dropped with the section's end); a sixth that prints does.
    if (lines.size() > static_cast<std::size_t>(kGreetingLines) && !lines.back().empty()) {
      fail(1, "a greeting holds " + std::to_string(kGreetingLines) + " lines");
    }
  }

  void take_tune_line() {
    std::size_t from = 0;
    while (from < chars_.size() && blank(chars_[from])) ++from;
    // A # begins a comment only as the first character, because inside a line it is a sharp, as in
    // "f#8".
    if (from == chars_.size() || chars_[from] == '#') return;  // blank, or a comment
    std::vector<TuneItem>& items = *out_.card.tune;
    for (std::size_t i = from; i <= chars_.size();) {
      while (i < chars_.size() && blank(chars_[i])) ++i;
      const std::size_t start = i;
      while (i < chars_.size() && chars_[i] != ',') {
        const char32_t c = chars_[i];
        if (c == '"') return fail(static_cast<int>(i) + 1, "a tune item holds no double quote");
        if (c < 32 || c > 126) {
          if (c != '\t') return fail(static_cast<int>(i) + 1, "a music string has no place for " + shown(c));
        }
        ++i;
      }
      std::size_t end = i;
      while (end > start && blank(chars_[end - 1])) --end;
      const bool last = i >= chars_.size();
      // "e,,g" fails at column 3, where the second item should begin; "e," just ends the line, and
      // the next line adds to the same list.
      if (start == end) {
        // A comma at the line's end goes on to the next line.
        if (last && start != from) break;
        return fail(static_cast<int>(start) + 1, "an empty tune item");
      }
      // Only single-byte characters get this far, so the number of characters is also the number
      // of bytes stored.
      if (end - start > kTuneItemLength) {
        return fail(static_cast<int>(start) + 1,
                    "a tune item holds at most " + std::to_string(kTuneItemLength) + " characters");
      }
      // Tested before adding, so a tune of exactly kTuneItems items passes.
      if (items.size() == kTuneItems) {
        return fail(static_cast<int>(start) + 1, "a tune holds at most " + std::to_string(kTuneItems) + " items");
      }
      // The line goes with the item: take_tune groups the strings by it and names it when one
      // cannot be played.
      items.push_back({narrow(chars_, start, end), line_});
      if (last) break;
      ++i;  // past the comma
    }
  }

  // Views of the caller's text and name, which must stay alive until run returns.
  std::string_view text_;
  std::string_view name_;
  CardFileParse out_;
  Section section_ = Section::Settings;
  int line_ = 0;
  Characters chars_;
  // Setting names met so far, for refusing a repeated one.
  std::vector<std::string> seen_;
};

}  // namespace

CardFileParse parse_card_file(std::string_view text, std::string_view name) { return Parser(text, name).run(); }

}  // namespace korva::cardfile
