#include "card/card.h"

namespace korva {

// Empty until this stage is built: the card goes straight on to the next one.
void greeting_stage(Runtime& /*rt*/) {}

}  // namespace korva
