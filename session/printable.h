// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Text from outside (a settings file's line, an argument, a file's name) as a message may show it on a
// terminal: every byte that the terminal would act on instead of showing (control bytes, C1 controls, bytes
// that are no UTF-8) written as \xNN, so that a message can neither hide nor move text.

#include <string>
#include <string_view>

namespace korva {

std::string printable(std::string_view text);

}  // namespace korva
