#pragma once

// Extended precision computed with integers: the x87 80-bit format (sign, exponent, 64-bit
// significand with an explicit integer bit), for processors whose long double is something else
// (aarch64's is 128-bit). The dot engine's results are defined at this precision, so every
// operation here rounds to a 64-bit significand, nearest even, exactly as the x87 unit does with
// its default control word; the same picture then gives the same dots on every machine.
//
// Range: zero and finite values whose exponent lies in the x87 normal range (-16382..16383). The
// engine's operands are bytes, row errors, random draws and luminances (normal doubles or 0),
// nowhere near those limits, so there are no infinities, NaNs or x87 denormals here: debug builds
// stop on an infinite or NaN double, a division by zero and a result outside that range.
// Conversion to double rounds correctly over the whole double range, subnormals included; a value
// beyond the largest double stops debug builds and gives infinity otherwise.
//
// This file holds the number type alone. The engine's own steps, in this type and on the x87
// unit, are in EngineSteps.h; the scope that holds the x87 unit's precision is in
// ExtendedPrecisionScope.h.

#include <bit>
#include <cassert>
#include <cfloat>
#include <compare>
#include <cstdint>
#include <cstring>

// Whether long double is the x87 80-bit format: then the hardware computes the same values, and
// the two are checked against each other.
#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define MOTTEL_X87_LONG_DOUBLE 1
#else
#define MOTTEL_X87_LONG_DOUBLE 0
#endif

namespace mottel {

class TSoftExtended {
public:
    // +0.
    constexpr TSoftExtended() = default;

    // Exact, as the x87 unit loads any 32-bit integer.
    constexpr explicit TSoftExtended(std::int32_t value)
    {
        if (value == 0)
            return;
        negative_ = value < 0;
        const std::uint64_t magnitude =
            negative_ ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        const int shift = std::countl_zero(magnitude);
        significand_ = magnitude << shift;
        exponent_ = 63 - shift;
    }

    // Exact: every double, subnormals included, is a normal extended value. Keeps the sign of -0.
    constexpr explicit TSoftExtended(double value)
    {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
        const int field = static_cast<int>((bits >> 52) & 0x7FF);
        const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
        assert(field != 0x7FF && "infinities and NaN have no place in the engine's arithmetic");
        negative_ = (bits >> 63) != 0;
        if (field == 0) {
            if (fraction == 0)
                return;
            const int shift = std::countl_zero(fraction);
            significand_ = fraction << shift;
            exponent_ = 63 - shift - 1074;
        } else {
            significand_ = (fraction | (std::uint64_t{1} << 52)) << 11;
            exponent_ = field - 1023;
        }
    }

    // The value significand × 2^(exponent - 63): exponent is that of the integer bit (bit 63),
    // as in the x87 format without its bias. The significand is 0 (a zero) or has bit 63 set.
    static constexpr TSoftExtended FromParts(bool negative, std::int32_t exponent, std::uint64_t significand)
    {
        assert((significand == 0 || (significand >> 63) != 0) && "the integer bit must be set");
        assert(significand == 0 || inNormalRange(exponent));
        TSoftExtended result;
        result.negative_ = negative;
        result.exponent_ = significand == 0 ? 0 : exponent;
        result.significand_ = significand;
        return result;
    }

    constexpr bool Negative() const { return negative_; }
    constexpr std::int32_t Exponent() const { return exponent_; }
    constexpr std::uint64_t Significand() const { return significand_; }
    constexpr bool IsZero() const { return significand_ == 0; }

    // Rounded to 53 bits (fewer for subnormal results), nearest even, as a store to a double.
    constexpr double ToDouble() const
    {
        const std::uint64_t sign = static_cast<std::uint64_t>(negative_) << 63;
        if (significand_ == 0)
            return std::bit_cast<double>(sign);
        if (exponent_ > 1023) {
            assert(false && "too large for a double");
            return std::bit_cast<double>(sign | 0x7FF0000000000000);
        }
        // A normal double keeps 53 of the 64 bits; below 2^-1022 its significand shrinks.
        const int dropped = exponent_ >= -1022 ? 11 : 11 + (-1022 - exponent_);
        const std::uint64_t kept = ShiftRightRoundingToEven(significand_, dropped);
        // Adding the significand with its integer bit lifts the field by one, and a carry out
        // of the rounding by one more: both are exactly what the encoding needs.
        const std::uint64_t field = exponent_ >= -1022 ? static_cast<std::uint64_t>(exponent_ + 1022) << 52 : 0;
        return std::bit_cast<double>(sign | (field + kept));
    }

    explicit constexpr operator double() const { return ToDouble(); }

    // The nearest integer, halves to even, as lrintl in the default rounding mode. Out of the
    // int64 range it stops debug builds and gives INT64_MIN, the x87 unit's integer indefinite.
    constexpr std::int64_t RoundToInteger() const
    {
        constexpr std::uint64_t signBit = std::uint64_t{1} << 63;
        if (significand_ == 0 || exponent_ < -1)
            return 0;
        std::uint64_t magnitude = signBit;
        if (exponent_ <= 62)
            magnitude = ShiftRightRoundingToEven(significand_, 63 - exponent_);
        else if (exponent_ > 63 || significand_ != signBit)
            magnitude = ~std::uint64_t{0};
        if (magnitude < signBit)
            return negative_ ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        assert(negative_ && magnitude == signBit && "too large for a 64-bit integer");
        return INT64_MIN;
    }

    // value >> dropped (1 or more), rounded to nearest, halves to even.
    static constexpr std::uint64_t ShiftRightRoundingToEven(std::uint64_t value, int dropped)
    {
        if (dropped > 64)
            return 0; // below half of the last kept unit
        const TUint128 wide = static_cast<TUint128>(value) << (64 - dropped);
        const std::uint64_t kept = static_cast<std::uint64_t>(wide >> 64);
        return kept + roundsUp(kept, static_cast<std::uint64_t>(wide));
    }

    friend constexpr TSoftExtended operator+(const TSoftExtended& a, const TSoftExtended& b)
    {
        return add(a, b, b.negative_);
    }
    friend constexpr TSoftExtended operator-(const TSoftExtended& a, const TSoftExtended& b)
    {
        return add(a, b, !b.negative_);
    }

    friend constexpr TSoftExtended operator*(const TSoftExtended& a, const TSoftExtended& b)
    {
        const bool negative = a.negative_ != b.negative_;
        if (a.significand_ == 0 || b.significand_ == 0)
            return zero(negative);
        // The 128-bit product is exact; bit 127 weighs 2^(ea + eb + 1).
        return normalizeAndRound(negative, a.exponent_ + b.exponent_ + 1,
                                 static_cast<TUint128>(a.significand_) * b.significand_);
    }

    friend constexpr TSoftExtended operator/(const TSoftExtended& a, const TSoftExtended& b)
    {
        assert(b.significand_ != 0 && "division by zero");
        const bool negative = a.negative_ != b.negative_;
        if (a.significand_ == 0)
            return zero(negative);
        const TUint128 numerator = static_cast<TUint128>(a.significand_) << 64;
        const TUint128 quotient = numerator / b.significand_;
        const auto remainder = static_cast<std::uint64_t>(numerator - quotient * b.significand_);
        return roundQuotient(negative, a.exponent_ - b.exponent_, quotient, remainder, b.significand_);
    }

    // +0 and -0 are equal.
    friend constexpr bool operator==(const TSoftExtended& a, const TSoftExtended& b)
    {
        return a.orderKey() == b.orderKey();
    }

    // Weak, not strong: +0 and -0 compare equal but convert to different doubles.
    friend constexpr std::weak_ordering operator<=>(const TSoftExtended& a, const TSoftExtended& b)
    {
        const TInt128 x = a.orderKey();
        const TInt128 y = b.orderKey();
        return x < y ? std::weak_ordering::less : x > y ? std::weak_ordering::greater : std::weak_ordering::equivalent;
    }

#if MOTTEL_X87_LONG_DOUBLE
    // Bridges to the hardware format where long double is it, so that the two paths can be
    // checked against each other. Covers zero and normal values.
    static TSoftExtended FromLongDouble(long double value)
    {
        std::uint64_t significand = 0;
        std::uint16_t signAndExponent = 0;
        std::memcpy(&significand, &value, sizeof significand);
        std::memcpy(&signAndExponent, reinterpret_cast<const unsigned char*>(&value) + 8, sizeof signAndExponent);
        const bool negative = (signAndExponent >> 15) != 0;
        if (significand == 0)
            return zero(negative);
        assert((signAndExponent & 0x7FFF) != 0 && (signAndExponent & 0x7FFF) != 0x7FFF && "not a normal value");
        return FromParts(negative, (signAndExponent & 0x7FFF) - 16383, significand);
    }

    long double ToLongDouble() const
    {
        const std::uint16_t signAndExponent =
            static_cast<std::uint16_t>((negative_ ? 0x8000 : 0) | (significand_ == 0 ? 0 : exponent_ + 16383));
        long double value = 0;
        std::memcpy(&value, &significand_, sizeof significand_);
        std::memcpy(reinterpret_cast<unsigned char*>(&value) + 8, &signAndExponent, sizeof signAndExponent);
        return value;
    }
#endif

private:
    __extension__ typedef unsigned __int128 TUint128;
    __extension__ typedef __int128 TInt128;

    static constexpr bool inNormalRange(std::int32_t exponent)
    {
        return exponent >= -16382 && exponent <= 16383;
    }

    // An integer that orders nonzero magnitudes: the biased exponent above the significand.
    constexpr TUint128 magnitudeKey() const
    {
        return (static_cast<TUint128>(static_cast<std::uint32_t>(exponent_ + 16384)) << 64) | significand_;
    }

    // An integer that orders values as numbers: the biased exponent above the significand,
    // negated for negative values; both zeros give 0. Comparing keys needs no branches.
    constexpr TInt128 orderKey() const
    {
        const TUint128 magnitude = significand_ == 0 ? 0 : magnitudeKey();
        return negative_ ? -static_cast<TInt128>(magnitude) : static_cast<TInt128>(magnitude);
    }

    static constexpr TSoftExtended zero(bool negative)
    {
        TSoftExtended result;
        result.negative_ = negative;
        return result;
    }

    static constexpr std::uint64_t TopBit = std::uint64_t{1} << 63;

    // Whether a value whose last kept bit is odd or not and whose dropped bits, as a fraction of
    // the last kept unit, read rest / 2^64 rounds up: above a half, or a half and odd. Branch
    // free, since with real data the answer is a coin toss that a branch would mispredict.
    static constexpr std::uint64_t roundsUp(std::uint64_t kept, std::uint64_t rest)
    {
        return static_cast<std::uint64_t>(rest > TopBit) | (static_cast<std::uint64_t>(rest == TopBit) & kept & 1);
    }

    friend class TSoftDivisor;

    // The quotient of two significands, dividend × 2^64 / divisor, lies in (2^63, 2^65); with
    // its remainder it rounds exactly. exponent is the dividend's less the divisor's.
    static constexpr TSoftExtended roundQuotient(bool negative, std::int32_t exponent, TUint128 quotient,
                                                 std::uint64_t remainder, std::uint64_t divisor)
    {
        if ((quotient >> 64) != 0) {
            // 65 quotient bits: the last one is the rounding bit, the remainder the sticky bit.
            return roundToSignificand(negative, exponent, (quotient << 63) | (remainder != 0));
        }
        // 64 quotient bits: one more bit from the doubled remainder, then the sticky bit.
        const TUint128 doubled = static_cast<TUint128>(remainder) << 1;
        const bool nextBit = doubled >= divisor;
        const bool sticky = doubled != (nextBit ? TUint128{divisor} : TUint128{0});
        return roundToSignificand(negative, exponent - 1,
                                  (quotient << 64) | (static_cast<TUint128>(nextBit) << 63)
                                      | static_cast<TUint128>(sticky));
    }

    // (high × 2^64 + rest) × 2^(exponent - 127) with bit 63 of high set, rounded to the 64 bits
    // of high, nearest even.
    static constexpr TSoftExtended roundToSignificand(bool negative, std::int32_t exponent, std::uint64_t high,
                                                      std::uint64_t rest)
    {
        std::uint64_t significand = high + roundsUp(high, rest);
        if (significand == 0) [[unlikely]] {
            significand = TopBit; // all ones rounded up: the next power of two
            ++exponent;
        }
        assert(inNormalRange(exponent) && "result outside the supported range");
        TSoftExtended result;
        result.negative_ = negative;
        result.exponent_ = exponent;
        result.significand_ = significand;
        return result;
    }

    static constexpr TSoftExtended roundToSignificand(bool negative, std::int32_t exponent, TUint128 bits)
    {
        return roundToSignificand(negative, exponent, static_cast<std::uint64_t>(bits >> 64),
                                  static_cast<std::uint64_t>(bits));
    }

    // bits (not 0) × 2^(exponentOfTopBit - 127).
    static constexpr TSoftExtended normalizeAndRound(bool negative, std::int32_t exponentOfTopBit, TUint128 bits)
    {
        const std::uint64_t high = static_cast<std::uint64_t>(bits >> 64);
        const int shift = high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(bits));
        return roundToSignificand(negative, exponentOfTopBit - shift, bits << shift);
    }

    static constexpr TSoftExtended add(const TSoftExtended& a, const TSoftExtended& b, bool bNegative)
    {
        if (a.significand_ == 0 || b.significand_ == 0) [[unlikely]] {
            if (b.significand_ != 0)
                return FromParts(bNegative, b.exponent_, b.significand_);
            return a.significand_ != 0 ? a : zero(a.negative_ && bNegative);
        }
        const bool bLarger = b.magnitudeKey() > a.magnitudeKey();
        const std::uint64_t large = bLarger ? b.significand_ : a.significand_;
        const std::uint64_t small = bLarger ? a.significand_ : b.significand_;
        const std::int32_t exponent = bLarger ? b.exponent_ : a.exponent_;
        const auto distance = static_cast<std::uint32_t>(exponent - (bLarger ? a.exponent_ : b.exponent_));
        const bool negative = bLarger ? bNegative : a.negative_;

        // The smaller significand aligned to the larger: a word of the same weight and one below
        // it. What falls off the lower word survives as its sticky lowest bit, 63 or more bits
        // below the rounding point: enough to round sums and differences exactly.
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        if (distance < 64) [[likely]] {
            high = small >> distance;
            low = (small << (63 - distance)) << 1;
        } else if (distance < 128) {
            low = (small >> (distance - 64)) | static_cast<std::uint64_t>(((small << 1) << (127 - distance)) != 0);
        } else {
            low = 1;
        }

        if (a.negative_ == bNegative) {
            const std::uint64_t sum = large + high;
            if (sum < large) // a carry: one bit more, shifted back into 64
                return roundToSignificand(negative, exponent + 1, (sum >> 1) | TopBit,
                                          (low >> 1) | (low & 1) | (sum << 63));
            return roundToSignificand(negative, exponent, sum, low);
        }
        const std::uint64_t differenceHigh = large - high - static_cast<std::uint64_t>(low != 0);
        const std::uint64_t differenceLow = 0 - low;
        if ((differenceHigh & TopBit) != 0)
            return roundToSignificand(negative, exponent, differenceHigh, differenceLow);
        if (differenceHigh == 0 && differenceLow == 0)
            return zero(false); // an exact zero difference is +0 when rounding to nearest
        return normalizeAndRound(negative, exponent, (static_cast<TUint128>(differenceHigh) << 64) | differenceLow);
    }

    std::uint64_t significand_ = 0;
    std::int32_t exponent_ = 0;
    bool negative_ = false;
};

// A divisor prepared for many divisions: its reciprocal replaces the 128-bit division (which
// aarch64 does in software) by two multiplications, after Möller and Granlund, "Improved
// division by invariant integers" (2011), algorithm 4. The quotients are the same bit for bit.
class TSoftDivisor {
public:
    constexpr explicit TSoftDivisor(const TSoftExtended& divisor)
        : divisor_(divisor),
          reciprocal_(static_cast<std::uint64_t>(
              ((static_cast<TUint128>(~divisor.significand_) << 64) | ~std::uint64_t{0}) / divisor.significand_))
    {
        assert(divisor.significand_ != 0 && "division by zero");
    }

    constexpr const TSoftExtended& Value() const { return divisor_; }

    friend constexpr TSoftExtended operator/(const TSoftExtended& dividend, const TSoftDivisor& divisor)
    {
        return divisor.Divide(dividend);
    }

private:
    using TUint128 = TSoftExtended::TUint128;

    constexpr TSoftExtended Divide(const TSoftExtended& dividend) const
    {
        const bool negative = dividend.negative_ != divisor_.negative_;
        if (dividend.significand_ == 0)
            return TSoftExtended::zero(negative);
        const std::uint64_t d = divisor_.significand_;
        // The quotient's 65th bit first, leaving a dividend below the divisor.
        const bool highBit = dividend.significand_ >= d;
        const std::uint64_t upper = dividend.significand_ - (highBit ? d : 0);
        // upper × 2^64 / d through the reciprocal; the estimate is off by at most one each way.
        const TUint128 estimate = static_cast<TUint128>(reciprocal_) * upper + (static_cast<TUint128>(upper + 1) << 64);
        std::uint64_t quotient = static_cast<std::uint64_t>(estimate >> 64);
        std::uint64_t remainder = 0 - quotient * d;
        if (remainder > static_cast<std::uint64_t>(estimate)) {
            --quotient;
            remainder += d;
        }
        // The algorithm's second correction; with a zero low word, as here, it has not been seen
        // to trigger (none at all over every 16-bit analogue), but it costs nothing to keep.
        if (remainder >= d) [[unlikely]] {
            ++quotient;
            remainder -= d;
        }
        return TSoftExtended::roundQuotient(negative, dividend.exponent_ - divisor_.exponent_,
                                            (static_cast<TUint128>(highBit) << 64) | quotient, remainder, d);
    }

    TSoftExtended divisor_;
    std::uint64_t reciprocal_;
};

} // namespace mottel
