// SPDX-License-Identifier: GPL-2.0-or-later
#include "card/card_runtime.h"

#include "card/tune_list.h"

namespace korva {

ModuleRecord card_module() { return {"KORVA   ", tune_list(), kFirstTuneItem}; }

CardRuntime::CardRuntime(Platform& platform)
    : Runtime(platform, card_module()), ScreenRuntime(platform), MusicRuntime(platform) {
  slots.clear_variables = [this] { card = CardVariables{}; };
}

}  // namespace korva
