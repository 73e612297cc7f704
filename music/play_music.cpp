// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/play_music.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "music/music_runtime.h"
#include "music/tone_output.h"
#include "runtime/errors.h"
#include "runtime/watches.h"

namespace korva {
namespace {

constexpr std::uint16_t kTopOctaveHz[12] = {4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902};
constexpr int kSemitoneOfLetter[7] = {10, 12, 1, 3, 5, 6, 8};  // A to G
constexpr std::uint32_t kUnitsAtTempoOne = 96'000;
constexpr std::uint8_t kHighestLength = 64;
constexpr std::uint8_t kHighestOctave = 6;
constexpr std::uint8_t kHighestNote = 84;
constexpr std::uint8_t kLowestTempo = 32;

// The text stack and the room it takes: the given text and at most five nested ones. Saved
// positions live on the run-time stack, beside play_music's own frame.
constexpr std::size_t kTextStackDepth = 6;
constexpr std::uint32_t kFrameBytes = 24;
constexpr std::uint32_t kPositionBytes = 4;  // a text and its count left
constexpr std::uint32_t kStackNeededForNesting = 100;

enum class Outcome : std::uint8_t { Completed, Unfinished };

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::uint8_t low_byte(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Character n of a text (from 1) and what it is, for a fault's place: "character 2 ('9')".
std::string character_at(std::string_view text, std::size_t index) {
  if (index >= text.size()) return text.empty() ? "at its start, where it ends" : "at its end";
  const auto c = static_cast<unsigned char>(text[index]);
  std::string shown;
  if (c > 0x20 && c < 0x7F) {
    shown = std::string("'") + static_cast<char>(c) + "'";
  } else if (c == ' ') {
    shown = "a blank";
  } else {
    static constexpr char kHex[] = "0123456789ABCDEF";
    shown = std::string("byte ") + kHex[c >> 4] + kHex[c & 15] + " hex";
  }
  return "character " + std::to_string(index + 1) + " (" + shown + ")";
}

// A reference's value as a whole number modulo 65,536: numbers are rounded to the nearest integer,
// halves to even. A value with no whole number (not a number, or infinite, as a double too large for a
// single becomes) gives 0 rather than a conversion that has no result.
std::uint16_t whole_number(double value) {
  if (!std::isfinite(value)) return 0;
  double r = std::fmod(std::nearbyint(value), 65536.0);
  if (r < 0) r += 65536.0;
  return static_cast<std::uint16_t>(r);
}

// One call of play_music: the scan position, the text stack and note_offered.
class Call {
 public:
  Call(MusicRuntime& rt, std::string_view text)
      : rt_(rt), s_(rt.music.state), stack_left_(rt.stack.bytes_left), current_{text, {}} {
    push(text);
  }

  void run() {
    bool first_check = true;
    for (;;) {
      const bool finished = play_until_full();
      poll_keyboard_requests(rt_);
      if (first_check) {
        first_check = false;
        if (note_offered_) start_tone_output(rt_);
      }
      // The tick switches the output off only when it finds the ring empty. If this call was held up
      // long enough for the ring to play dry (a live host's thread can be), what it queued afterwards
      // would wait for an output that no longer runs: start it again.
      const ToneQueue& q = rt_.music.queue;
      if (!q.output_on.load() && q.bytes_used.load() > 0) start_tone_output(rt_);
      if (finished) {
        if (s_.foreground) wait_for_music(rt_);
        return;
      }
      // The command cannot go in before the tick has taken an entry out, or a key has asked for
      // something that the next poll must see.
      rt_.machine.host().wait_ticks(
          [&] {
            return q.bytes_used.load() <= ToneQueue::kFullAbove ||
                   (rt_.watches.requests.load() & key_request::kRequestSeen) != 0;
          },
          [this] { return ticks_until_tone_change(rt_); });
    }
  }

 private:
  // Carries out commands until the text is finished (true) or a command found no room (false).
  bool play_until_full() {
    while (depth_ > 0) {
      // Nested texts can make a string that sounds nothing take a long time to read: a host that is
      // going away must not have to wait for its end.
      rt_.machine.host().interruption_point();
      text_ = pop();
      if (text_.empty()) continue;
      const std::string_view remembered = text_;
      if (command() == Outcome::Unfinished) {
        push(remembered);  // the whole command is read again
        return false;
      }
      push(text_);
    }
    return true;
  }

  // A position, in the text being read now.
  void push(std::string_view position) {
    texts_[depth_] = current_;
    stack_[depth_++] = position;
  }
  std::string_view pop() {
    current_ = texts_[--depth_];
    return stack_[depth_];
  }

  // Raises the error for the character at `at` (a place in the text being read), saying what was
  // expected there.
  [[noreturn]] void fail(std::string_view at, std::string expected, MessageId id = msg::kIllegalFunctionCall) {
    std::string where = character_at(current_.whole, static_cast<std::size_t>(at.data() - current_.whole.data()));
    // The texts it is nested in, innermost first: each saved position lies just after its X reference.
    for (std::size_t i = depth_; i-- > 0;) {
      const std::size_t after = static_cast<std::size_t>(stack_[i].data() - texts_[i].whole.data());
      where += " of " + std::string(current_name(i + 1)) + ", played by X at character " + std::to_string(after - 3);
    }
    rt_.music.fault = {std::move(where), std::move(expected)};
    if (rt_.music.on_fault) rt_.music.on_fault();
    raise_error(rt_, id);
  }
  [[noreturn]] void fail_here(std::string expected, MessageId id = msg::kIllegalFunctionCall) {
    fail(before_read_, std::move(expected), id);
  }
  // The name of the text at this level of nesting (0: the string itself).
  std::string_view current_name(std::size_t level) const { return level < depth_ ? texts_[level].name : current_.name; }

  // The next character, blanks skipped and lower case folded; none at the end of the text.
  std::optional<char> read() {
    while (!text_.empty() && is_blank(text_.front())) text_.remove_prefix(1);
    if (text_.empty()) return std::nullopt;
    before_read_ = text_;
    const char c = text_.front();
    text_.remove_prefix(1);
    return fold(c);
  }
  void push_back() { text_ = before_read_; }

  Outcome command() {
    const std::optional<char> c = read();
    if (!c) return Outcome::Completed;  // only blanks were left
    command_at_ = before_read_;
    switch (*c) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G': return note_letter(*c);
      case 'L': {
        const std::uint8_t n = low_byte(required_number("L needs a length, 1 to 64"));
        if (n < 1 || n > kHighestLength) fail(number_at_, "a length is 1 to 64");
        s_.default_length = n;
        return Outcome::Completed;
      }
      case 'M': return mode();
      case 'N': {
        const std::uint8_t n = low_byte(required_number("N needs a note's number, 0 to 84"));
        if (n > kHighestNote) fail(number_at_, "a note's number is 0 to 84");
        const std::uint16_t units = dotted(note_units(s_.tempo, note_length()));
        if (n == 0) return queue_rest(units);
        return queue_note(note_frequency((n - 1) % 12 + 1, (n - 1) / 12), units);
      }
      case 'O': {
        const std::uint8_t n = low_byte(required_number("O needs an octave, 0 to 6"));
        if (n > kHighestOctave) fail(number_at_, "an octave is 0 to 6");
        s_.octave = n;
        return Outcome::Completed;
      }
      case 'P': {
        const std::uint8_t n = low_byte(required_number("P needs a pause's length, 0 to 64"));
        if (n > kHighestLength) fail(number_at_, "a pause's length is 0 to 64");
        if (n == 0) return Outcome::Completed;  // nothing, and no dots read
        return queue_rest(dotted(note_units(s_.tempo, n)));
      }
      case 'T': {
        const std::optional<std::uint16_t> given = number();
        const std::uint8_t n = low_byte(given.value_or(1));  // none is 1, which is too slow
        if (n < kLowestTempo) fail(given ? number_at_ : command_at_, "a tempo is 32 to 255");
        s_.tempo = n;
        return Outcome::Completed;
      }
      case 'X': return nested_text();
      case '<':
        if (s_.octave > 0) --s_.octave;
        return Outcome::Completed;
      case '>':
        if (s_.octave < kHighestOctave) ++s_.octave;
        return Outcome::Completed;
      default: fail_here("a command is expected: a note A to G, L, M, N, O, P, T, X, < or >");
    }
  }

  Outcome mode() {
    const std::optional<char> c = read();
    if (!c) fail_here("M needs F, B, N, L or S after it");
    switch (*c) {
      case 'F': s_.foreground = true; break;
      case 'B': s_.foreground = false; break;
      case 'N': s_.articulation = Articulation::Normal; break;
      case 'L': s_.articulation = Articulation::Legato; break;
      case 'S': s_.articulation = Articulation::Staccato; break;
      default: fail_here("after M comes F, B, N, L or S");
    }
    return Outcome::Completed;
  }

  Outcome note_letter(char letter) {
    int semitone = kSemitoneOfLetter[letter - 'A'];
    if (const std::optional<char> c = read()) {
      if (*c == '#' || *c == '+') {
        // E# and B# name no semitone of the octave
        if (semitone == 5 || semitone == 12) fail_here(std::string(1, letter) + *c + " names no note of the octave");
        ++semitone;
      } else if (*c == '-') {
        // nor do C- and F-
        if (semitone == 1 || semitone == 6) fail_here(std::string(1, letter) + "- names no note of the octave");
        --semitone;
      } else {
        push_back();
      }
    }
    const std::uint16_t units = dotted(note_units(s_.tempo, note_length()));
    return queue_note(note_frequency(semitone, s_.octave), units);
  }

  // The number after L, N, O, P or T; none when a letter or the end comes first.
  std::optional<std::uint16_t> number() {
    std::optional<char> c = read();
    if (!c) return std::nullopt;
    number_at_ = before_read_;
    bool negative = false;
    while (*c == '+' || *c == '-') {
      if (*c == '-') negative = !negative;
      c = read();
      if (!c) fail_here("a number must follow the sign");  // a sign at the end of the text
    }
    std::uint16_t v = 0;
    if (is_letter(*c)) {
      push_back();
      return std::nullopt;
    }
    v = *c == '=' ? referenced_number() : digits(*c);
    return negative ? static_cast<std::uint16_t>(-v) : v;
  }

  std::uint16_t required_number(std::string expected) {
    const std::optional<std::uint16_t> v = number();
    if (!v) fail(command_at_, std::move(expected));
    return *v;
  }

  // Digits from `first` on, modulo 65,536. A first character that is not a digit gives 0. A ";" that
  // ends the number is consumed; anything else is read next.
  std::uint16_t digits(char first) {
    if (!is_digit(first)) {
      if (first != ';') push_back();
      return 0;
    }
    std::uint16_t v = static_cast<std::uint16_t>(first - '0');
    for (int count = 1;;) {
      const std::optional<char> c = read();
      if (!c) return v;
      if (!is_digit(*c)) {
        if (*c != ';') push_back();
        return v;
      }
      v = static_cast<std::uint16_t>(v * 10 + (*c - '0'));
      if (++count == 5) {
        // a fifth digit only as the text's last character
        if (read()) fail_here("a number of five digits must end the text");
        return v;
      }
    }
  }

  // A note's own length: 1 to 64, or the default for none or 0.
  std::uint8_t note_length() {
    const std::optional<char> c = read();
    if (!c) return s_.default_length;
    const std::string_view length_at = before_read_;
    const std::uint8_t n = low_byte(digits(*c));
    if (n == 0) return s_.default_length;
    if (n > kHighestLength) fail(length_at, "a note's length is 1 to 64");
    return n;
  }

  // Each dot adds half of what the one before it added.
  std::uint16_t dotted(std::uint16_t units) {
    std::uint32_t total = units;
    std::uint32_t added = units;
    for (;;) {
      const std::optional<char> c = read();
      if (!c) break;
      if (*c != '.') {
        push_back();
        break;
      }
      added /= 2;
      total += added;
      if (total > 0xFFFF) fail_here("the dots make the note longer than 65,535 units");
    }
    return static_cast<std::uint16_t>(total);
  }

  Outcome queue_rest(std::uint16_t units) {
    note_offered_ = true;
    switch (enqueue_tone(rt_, 1, units, 0)) {
      case EnqueueResult::Accepted: return Outcome::Completed;
      case EnqueueResult::Full: return Outcome::Unfinished;
      case EnqueueResult::Refused: fail(command_at_, "the tone output takes no such note");
    }
    fail(command_at_, "the tone output takes no such note");
  }

  Outcome queue_note(std::uint16_t frequency_hz, std::uint16_t units) {
    const NoteParts parts = articulate(units, s_.articulation);
    if (!s_.tone_part_queued) {
      note_offered_ = true;
      switch (enqueue_tone(rt_, 1, parts.sounding, frequency_hz)) {
        case EnqueueResult::Accepted: break;
        case EnqueueResult::Full: return Outcome::Unfinished;
        case EnqueueResult::Refused: fail(command_at_, "the tone output takes no such note");
      }
      s_.tone_part_queued = true;
    }
    if (parts.silence > 0) {
      // When this finds no room, the command is read again and offers only the silence.
      switch (enqueue_tone(rt_, 0, parts.silence, 0)) {
        case EnqueueResult::Accepted: break;
        case EnqueueResult::Full: return Outcome::Unfinished;
        case EnqueueResult::Refused: fail(command_at_, "the tone output takes no such note");
      }
    }
    s_.tone_part_queued = false;
    return Outcome::Completed;
  }

  // The three bytes after X or "=", taken as they stand.
  struct Reference {
    std::uint8_t type = 0;
    std::uint16_t handle = 0;
  };
  Reference reference() {
    if (text_.size() < 3) fail_here("a variable's reference of three bytes follows X and =");
    Reference r;
    r.type = static_cast<std::uint8_t>(text_[0]);
    r.handle =
        static_cast<std::uint16_t>(static_cast<std::uint8_t>(text_[1]) | static_cast<std::uint8_t>(text_[2]) << 8);
    text_.remove_prefix(3);
    if (r.type > kHighestTypeCode) fail_here("a variable's reference begins with a type code of 0 to 8");
    return r;
  }

  std::uint16_t referenced_number() {
    const Reference r = reference();
    if (r.type == static_cast<std::uint8_t>(VariableType::Text)) {
      fail_here("= takes a number's variable, not a text's", msg::kTypeMismatch);
    }
    const Variable* v = rt_.music.variables.find(r.handle);
    double value = v != nullptr && v->type != VariableType::Text ? v->number : 0;
    if (r.type == static_cast<std::uint8_t>(VariableType::Single)) value = static_cast<float>(value);
    // A ";" after the reference ends the number as it ends digits.
    if (const std::optional<char> c = read(); c && *c != ';') push_back();
    return whole_number(value);
  }

  Outcome nested_text() {
    const std::uint32_t used = kFrameBytes + kPositionBytes * static_cast<std::uint32_t>(depth_);
    if (stack_left_ < used + kStackNeededForNesting) {
      fail_here("X needs " + std::to_string(used + kStackNeededForNesting) + " bytes of the run-time stack here, " +
                    std::to_string(stack_left_) + " are left",
                msg::kOutOfStackSpace);
    }
    const Reference r = reference();
    if (r.type != static_cast<std::uint8_t>(VariableType::Text)) {
      fail_here("X takes a text's variable, not a number's", msg::kTypeMismatch);
    }
    // The position after the reference, and the nested text's own once it has begun.
    if (depth_ + 2 > kTextStackDepth) fail_here("X nests texts at most five deep", msg::kOutOfMemory);
    push(text_);
    const Variable* v = rt_.music.variables.find(r.handle);
    text_ = v != nullptr && v->type == VariableType::Text ? std::string_view(v->text) : std::string_view();
    current_ = {text_, v != nullptr ? std::string_view(v->name) : std::string_view("a text with no name")};
    return Outcome::Completed;
  }

  MusicRuntime& rt_;
  MusicState& s_;
  std::uint32_t stack_left_;
  // A text being read: all of it, and the name of the variable that holds it (none for the string).
  struct TextFrame {
    std::string_view whole;
    std::string_view name;
  };
  TextFrame current_;
  std::string_view text_;
  std::string_view before_read_;
  std::string_view command_at_;  // the command being carried out
  std::string_view number_at_;   // the first character of the number read last
  std::array<std::string_view, kTextStackDepth> stack_{};
  std::array<TextFrame, kTextStackDepth> texts_{};  // the text of each saved position
  std::size_t depth_ = 0;
  bool note_offered_ = false;
};

}  // namespace

std::uint16_t note_frequency(int semitone, int octave) {
  const int shift = kHighestOctave - octave;
  const std::uint32_t half = (1u << shift) >> 1;
  return static_cast<std::uint16_t>((kTopOctaveHz[semitone - 1] + half) >> shift);
}

std::uint16_t note_units(std::uint8_t tempo, std::uint8_t length) {
  return static_cast<std::uint16_t>(kUnitsAtTempoOne / (static_cast<std::uint32_t>(tempo) * length));
}

NoteParts articulate(std::uint16_t units, Articulation articulation) {
  const std::uint32_t d = units;
  switch (articulation) {
    case Articulation::Legato: return {units, 0};
    case Articulation::Staccato:
      return {static_cast<std::uint16_t>(std::max<std::uint32_t>(1, 3 * d / 4)), static_cast<std::uint16_t>(d / 4)};
    case Articulation::Normal: break;
  }
  return {static_cast<std::uint16_t>(std::max<std::uint32_t>(1, 7 * d / 8)), static_cast<std::uint16_t>(d / 8)};
}

void reset_music(MusicRuntime& rt) {
  stop_tone_output(rt);
  rt.music.state = MusicState{};
}

void play_music(MusicRuntime& rt, std::string_view text) {
  const std::uint32_t n = ++rt.music.calls;
  rt.machine.emit({.kind = EventKind::Music, .count = n});
  Call(rt, text).run();
  rt.machine.emit({.kind = EventKind::Returned, .count = n});
}

}  // namespace korva
