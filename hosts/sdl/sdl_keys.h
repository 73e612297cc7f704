// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// SDL's key events as the window's keys. SDL's scan codes are the USB usages themselves, so they pass
// through as they are.

#include "hosts/live/key_translation.h"

struct SDL_KeyboardEvent;

namespace korva {

WindowKey window_key(const SDL_KeyboardEvent& event);

}  // namespace korva
