#pragma once

#include "platform/Exceptions.h"

namespace mottel {

// The PNG codec's errors, with fixed English messages.
class EDOZORU : public EInvalidGraphic {
    using EInvalidGraphic::EInvalidGraphic;
};

} // namespace mottel
