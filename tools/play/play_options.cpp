// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/play/play_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "session/sound_options.h"

namespace korva {
namespace {

// NAME=VALUE, the type from the name's last character as the card's language marks it: $ a text,
// % an integer, # a double-precision number, ! or none a single-precision one. What is wrong is said after
// the option's name.
std::string define_variable(VariableTable& table, const std::string& definition) {
  // The split is at the first =, so a text may itself contain one: A$=X=1 defines A$ as X=1.
  const std::size_t eq = definition.find('=');
  // Refusing an = in first place also keeps the name from being empty, which the calls to
  // name.back() below rely on.
  if (eq == std::string::npos || eq == 0) return " takes NAME=VALUE, got '" + definition + "'";
  const std::string name = definition.substr(0, eq);
  const std::string value = definition.substr(eq + 1);
  // A text is taken as it stands, even an empty one, so this case returns before any of the number
  // checks.
  if (name.back() == '$') {
    table.define_text(name, value);
    return {};
  }
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  // The number must use up the whole value: 12x stops strtod at the x and is refused. An empty
  // value needs its own test, because there the end pointer equals both the start and the end of
  // the string. The finite test turns away inf, nan and values too large for a double, such as
  // 1e999, which strtod reads as infinity.
  if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(number)) {
    return ": " + name + " needs a number, got '" + value + "'";
  }
  // A name without % or # keeps this type, whether it ends in ! or in no mark at all.
  VariableType type = VariableType::Single;
  if (name.back() == '%') {
    // The test is on the value and not on its spelling, so 1e3 and 5.0 pass as integers while 2.5
    // fails. Both ends of the signed 16-bit range are allowed.
    if (number != std::trunc(number) || number < -32768 || number > 32767) {
      return ": " + name + " needs a whole number from -32768 to 32767";
    }
    type = VariableType::Integer;
  } else if (name.back() == '#') {
    type = VariableType::Double;
  }
  table.define_number(name, type, number);
  return {};
}

// The string with each {NAME} of a defined variable replaced by the variable's three-byte reference.
std::string with_references(const std::string& text, const VariableTable& table, std::string& error) {
  // The result is built apart from the input, so the bytes of an inserted reference are never
  // searched for braces themselves.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A { with no } after it is copied like any other character and is no error here; the search
    // for } runs from the brace to the end of the string.
    const std::size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
    if (close == std::string::npos) {
      out += text[i];
      continue;
    }
    // The name is what lies between the braces, type mark included. In O={N%} the brace is at 2
    // and its partner at 5, so two characters from 3 on give N%.
    const std::string name = text.substr(i + 1, close - i - 1);
    const auto handle = table.handle_of(name);
    if (!handle) {
      // The first unknown name ends the work with an empty text, so the caller has to look at the
      // error and not at the text.
      error = "no variable " + name;
      error += " (define it with --var " + name + "=...)";
      return {};
    }
    out += table.reference(*handle);
    // Leaves i on the closing brace; the loop's own step then goes on to the character after it.
    i = close;
  }
  return out;
}

// Both parsing and the help text use this one table. Its handlers write into o through a
// reference, so o must live as long as the table is in use.
OptionTable table_over(PlayOptions& o) {
  auto var = [&o](const std::string& value) { return define_variable(o.variables, value); };
  auto stack = [&o](const std::string& value) -> std::string {
    std::uint32_t bytes = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), bytes);
    // from_chars takes no sign + or leading blank, and for an unsigned type no minus either, so -1
    // and +5 are refused along with an empty value. Trailing characters fail the end test, and a
    // number too big for 32 bits fails through ec.
    if (ec != std::errc{} || end != value.data() + value.size() || bytes > 65535) {
      return " takes a whole number of bytes from 0 to 65535";
    }
    // Reached only by a good value, so a refused one leaves the earlier setting in place.
    o.stack_bytes = bytes;
    return "";
  };
  return {
      switch_row("--headless", o.headless, "no sound device; virtual time, as fast as the machine can"),
      switch_row("--check", o.check,
                 "play nothing: read every STRING, the settings carrying over from the good\n"
                 "ones, and say on standard error what is wrong with each; exit status 1 if any is"),
      file_row("--trace", "FILE", o.trace_path, "the run's events in clock time, as tab-separated lines"),
      file_row("--wav", "FILE", o.wav_path, "the loudspeaker, mono 16-bit PCM at 48,000 Hz"),
      switch_row("--mute", o.mute, "no sound device (live)"),
      volume_row(o.volume_percent, "live; "),
      value_row("--var", "NAME=VALUE",
                "a variable for X and \"=\" to refer to; NAME ending in $ is a text, in %\n"
                "an integer, in # a double-precision number, else single precision. In a\n"
                "STRING, {NAME} stands for the variable's three-byte reference: 'X{A$}',\n"
                "'O={N%}'. May be given more than once",
                var),
      value_row("--stack", "BYTES",
                "room left on the run-time stack (default " + std::to_string(StackRoom::kRunTimeStackBytes) +
                    "); an X needs 124 bytes\n"
                    "of it, and 4 more for each text that it is nested in",
                stack),
      speaker_row(o.speaker,
                  "how the loudspeaker sounds, live and in --wav: clean (the default), the\n"
                  "timer's square wave as it is, bright and full in the bass; pc, through a\n"
                  "model of the PC's small speaker, thin, without the deep bass, highs softened"),
      help_row("--", "the arguments after it are STRINGs, even those that begin with -"),
      help_switch(o.help),
      version_switch(o.version),
  };
}

}  // namespace

std::string play_usage_text() {
  // Default options for the table's rows to refer to while the help is put together; nothing is
  // parsed into them.
  PlayOptions shown;
  return "Usage: korva-play [OPTION]... STRING...\n"
         "Plays each STRING as one music string, in order, the settings carrying over from one to the next,\n"
         "the way the card plays its tune; waits until the sound has ended. Exit status 0; 1 after a\n"
         "run-time error (reported on standard output as the card reports it, its address's offset the\n"
         "number of the STRING that failed, and on standard error with the character and what was\n"
         "expected there) or an output that could not be written; 2 for a bad command line; 128 + N after\n"
         "signal N ended it (Ctrl+C is Ctrl+Break; when the strings do not act on it, it ends them).\n"
         "\n" +
         option_help(table_over(shown)) +
         "\n"
         "The music language (letters in either case; blanks are passed over):\n"
         "  A to G      a note in the current octave; # or + after it raises it a semitone, - lowers it.\n"
         "              A length may follow (C8 is an eighth), then dots, each adding half of what the\n"
         "              one before added (C4. is a dotted quarter)\n"
         "  L n         the length of the notes that give none, 1 (a whole note) to 64; L4 at the start\n"
         "  O n         the octave, 0 to 6 (O4 at the start, from the C of 1047 Hz; O2 from 262 Hz);\n"
         "              < and > go one octave down and up\n"
         "  N n         note n of the seven octaves, 1 to 84 (N1 is O0's C; N0 a pause), then a length only\n"
         "              after \";\": N40;8\n"
         "  P n         a pause of length n, 1 to 64 (P0 is none), then dots\n"
         "  T n         the tempo, in quarter notes a minute, 32 to 255; T120 at the start\n"
         "  MN ML MS    articulation: normal (7/8 of each note sounds; the start), legato (all of it),\n"
         "              staccato (3/4)\n"
         "  MF MB       foreground: a string ends when its notes have nearly played (the start);\n"
         "              background: it ends at once and its notes play on\n"
         "  X{NAME$}    the text in the variable NAME$, played here\n"
         "  ={NAME}     in a number's place, the value of a number variable: O={N%}\n"
         "  ;           ends a number or a note: N40;8, C;D\n"
         "Numbers count modulo 256 (T300 is T44). Any other character is an error.\n";
}

PlayOptionsParse parse_play_options(const std::vector<std::string>& args) {
  PlayOptionsParse out;
  PlayOptions& o = out.options;
  // "-h" plays nothing ("-" is no command of the language); any other word is a STRING.
  CommandLine line = read_command_line(table_over(o), args, Words::DashesToo);
  // After an error the options may be partly filled in, so callers check the error before using
  // them.
  out.error = std::move(line.error);
  if (!out.error.empty()) return out;
  // References are made only now, with the whole command line read, so a --var may stand after the
  // STRING that names it.
  for (const std::string& s : line.words) {
    std::string error;
    // On an error this has already added an empty string to the list, which does no harm as long
    // as the error is looked at first.
    o.strings.push_back(with_references(s, o.variables, error));
    if (!error.empty()) {
      out.error = error;
      return out;
    }
  }
  // Help and version need no STRING, but --check does, like a run that plays.
  if (o.strings.empty() && !o.help && !o.version) out.error = "no music string to play";
  return out;
}

}  // namespace korva
