// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// ALSA's library writes each step of a failed search for a sound device to standard error, some eight
// lines where there is none; the program says in one line that it runs silently instead.

namespace korva {

// Silences ALSA's own error messages, where ALSA is there; before SDL opens its sound.
void quiet_alsa();

}  // namespace korva
