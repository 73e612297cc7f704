// SPDX-License-Identifier: GPL-2.0-or-later
// Traditional melodies, long in the public domain, written for korva in its music language as the card
// writes its own: the settings first, then one note a string, so that the lights change with every note.

#include <array>

#include "cardfile/built_ins.h"

namespace korva::cardfile {
namespace {

// Holds the tunes that a card file can name and finds them by that name. Each text is written as
// the lines of a [tune] section, because take_tune puts that header in front and sends it through
// parse_card_file, so the parser's limits on items hold here too. Blanks around an item are
// dropped there: "t160l4o2mn, d" gives the two strings "t160l4o2mn" and "d". The line breaks count
// as well, since each line becomes one record of the tune list. The array takes its size from its
// entries, so a new tune needs only its entry.
constexpr std::array kTunes{
    BuiltInTune{"christmas", "the card's own tune",
                "t200l4o2mn,e,e,l2e,l4e,e,l2e,l4e,g,l3c,l8d\n"
                "l1e,l4f,f,l3f,l8f,l4f,e,l2e,l8e,e,l4e,d,d,e\n"
                "l2d,g,l4e,e,l2e,l4e,e,l2e,l4e,g,l3c,l8d,l1e\n"
                "l4f,f,l3f,l8f,l4f,e,l2e,l8e,f,l4g,g,f,d,l2c\n"},
    BuiltInTune{"merry-christmas", "We Wish You a Merry Christmas",
                "t160l4o2mn, d\n"
                "g, g8, a8, g8, f#8, e, e, e\n"
                "a, a8, b8, a8, g8, f#, d, d\n"
                "b, b8, o3c8, o2b8, a8, g, e, d8, d8\n"
                "e, a, f#, g2.\n"},
    BuiltInTune{"deck-the-halls", "Deck the Halls",
                "t180l4o3mn, c4., o2b-8, a, g, f, g, a, f\n"
                "g8, a8, b-8, g8, a4., g8, f, e, f2\n"
                "o3c4., o2b-8, a, g, f, g, a, f\n"
                "g8, a8, b-8, g8, a4., g8, f, e, f2\n"
                "g4., a8, b-, g, a4., b-8, o3c, o2g\n"
                "a8, b8, o3c, d8, e8, f, e, d, c2\n"
                "c4., o2b-8, a, g, f, g, a, f\n"
                "b-8, b-8, b-8, b-8, a4., g8, f, e, f2\n"},
    BuiltInTune{"auld-lang-syne", "Auld Lang Syne",
                "t150l4o2mn, c\n"
                "f4., f8, f, a, g4., f8, g, a8, g8\n"
                "f4., f8, a, o3c, d2.\n"
                "d, c4., o2a8, a, f, g4., f8, g, a8, g8\n"
                "f4., d8, d, c, f2.\n"
                "o3d, c4., o2a8, a, f, g4., f8, g, o3d\n"
                "c4., o2a8, a, o3c, d2.\n"
                "f, c4., o2a8, a, f, g4., f8, g, a8, g8\n"
                "f4., d8, d, c, f2.\n"},
    BuiltInTune{"happy-birthday", "Happy Birthday to You",
                "t140l4o2mn, g8., g16\n"
                "a, g, o3c, o2b2, g8., g16\n"
                "a, g, o3d, c2, o2g8., g16\n"
                "o3g, e, c, o2b, a, o3f8., f16\n"
                "e, c, d, c2.\n"},
};

}  // namespace

std::span<const BuiltInTune> built_in_tunes() { return kTunes; }

// Compares the whole name, case included and without the @, which the parser has already cut off.
// An unknown name gives null, which take_tune turns into an error listing the names. A found entry
// points into the constant table and stays valid for the whole program.
const BuiltInTune* built_in_tune(std::string_view name) {
  for (const BuiltInTune& t : kTunes) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

}  // namespace korva::cardfile
