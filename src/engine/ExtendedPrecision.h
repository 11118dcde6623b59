#pragma once

#include <fpu_control.h>

#include <limits>

namespace mottel {

// The dot pictures are defined bit for bit at extended precision: a 64-bit significand, as the
// x86-64 long double has it. Anything else would silently change the dots.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the dot engine needs a long double with a 64-bit significand (x86-64 extended format)");

// True when the x87 unit rounds every operation to a 64-bit significand, to nearest even: the
// state Linux starts every process in.
inline bool ExtendedPrecisionActive()
{
    fpu_control_t word;
    _FPU_GETCW(word);
    return (word & (_FPU_EXTENDED | _FPU_RC_ZERO)) == (_FPU_EXTENDED | _FPU_RC_NEAREST);
}

// Holds the x87 unit at 64-bit precision and rounding to nearest for the life of the object, in
// case a library loaded into the process changed it; the exception masks are left alone.
class ExtendedPrecisionScope {
public:
    ExtendedPrecisionScope()
    {
        _FPU_GETCW(saved_);
        fpu_control_t word = static_cast<fpu_control_t>((saved_ & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_EXTENDED | _FPU_RC_NEAREST);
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
    ExtendedPrecisionScope(const ExtendedPrecisionScope&) = delete;
    ExtendedPrecisionScope& operator=(const ExtendedPrecisionScope&) = delete;

private:
    fpu_control_t saved_;
};

} // namespace mottel
