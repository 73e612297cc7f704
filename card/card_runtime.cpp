// SPDX-License-Identifier: GPL-2.0-or-later
#include "card/card_runtime.h"

#include "card/tune_list.h"

namespace korva {

// Binds a card's data to the run time: reading starts at offset 2, past the first key, and the
// constructor installs the clearing of the card's variables.
ModuleRecord card_module(const CardData& data) { return {"KORVA   ", data.tune_list, kFirstTuneItem}; }

CardRuntime::CardRuntime(Platform& platform, const CardData& data)
    : Runtime(platform, card_module(data)), ScreenRuntime(platform), MusicRuntime(platform), data(data) {
  slots.clear_variables = [this] { card = CardVariables{}; };
}

}  // namespace korva
