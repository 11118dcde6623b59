#pragma once

#include "engine/EngineSteps.h"

#if MOTTEL_X87_LONG_DOUBLE
#include <fpu_control.h>
#endif

namespace mottel {

#if MOTTEL_X87_LONG_DOUBLE
// True when the x87 unit rounds every operation to a 64-bit significand, to nearest even: the
// state Linux starts every process in.
inline bool ExtendedPrecisionActive()
{
    fpu_control_t word;
    _FPU_GETCW(word);
    return (word & (_FPU_EXTENDED | _FPU_RC_ZERO)) == (_FPU_EXTENDED | _FPU_RC_NEAREST);
}
#endif

// While the engine computes on the x87 unit, holds it at 64-bit precision and rounding to nearest
// for the life of the object, in case a library loaded into the process changed it; the
// exception masks are left alone. The software steps need nothing of the kind.
class [[maybe_unused]] ExtendedPrecisionScope {
public:
#if MOTTEL_ENGINE_ON_X87
    ExtendedPrecisionScope()
    {
        _FPU_GETCW(saved_);
        fpu_control_t word =
            static_cast<fpu_control_t>((saved_ & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_EXTENDED | _FPU_RC_NEAREST);
        if (word != saved_)
            _FPU_SETCW(word);
    }
    ~ExtendedPrecisionScope()
    {
        fpu_control_t word;
        _FPU_GETCW(word);
        if (word != saved_)
            _FPU_SETCW(saved_);
    }
#else
    ExtendedPrecisionScope() = default;
#endif
    ExtendedPrecisionScope(const ExtendedPrecisionScope&) = delete;
    ExtendedPrecisionScope& operator=(const ExtendedPrecisionScope&) = delete;

#if MOTTEL_ENGINE_ON_X87
private:
    fpu_control_t saved_;
#endif
};

} // namespace mottel
