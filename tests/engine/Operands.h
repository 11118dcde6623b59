#pragma once

// Deterministic operands for checking the software extended arithmetic: the same seed gives the
// same operands on every machine, so a digest of the results recorded where the hardware path
// confirmed them checks the software path where there is no hardware to compare with.

#include "engine/SoftExtended.h"

#include <bit>
#include <cstdint>
#include <utility>

namespace mottel::softtest {

// splitmix64: small, fast and the same everywhere.
class TRandomBits {
public:
    explicit TRandomBits(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return z ^ (z >> 31);
    }
    // Uniform enough in lowest..highest for test operands.
    std::int32_t Between(std::int32_t lowest, std::int32_t highest)
    {
        return lowest + static_cast<std::int32_t>(Next() % static_cast<std::uint64_t>(highest - lowest + 1));
    }
    bool Coin() { return (Next() & 1) != 0; }
    std::uint64_t Significand() { return Next() | (std::uint64_t{1} << 63); }

private:
    std::uint64_t state_;
};

// A running hash of 64-bit words (each step splitmix64's finaliser, a bijection).
class TDigest {
public:
    void Add(std::uint64_t word)
    {
        std::uint64_t z = value_ + word + 0x9E3779B97F4A7C15;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        value_ = z ^ (z >> 31);
    }
    void Add(const TSoftExtended& value)
    {
        Add(value.Significand());
        Add((static_cast<std::uint64_t>(value.Negative()) << 32) | static_cast<std::uint32_t>(value.Exponent()));
    }
    void Add(double value) { Add(std::bit_cast<std::uint64_t>(value)); }
    std::uint64_t Value() const { return value_; }

private:
    std::uint64_t value_ = 0;
};

inline TSoftExtended makeValue(bool negative, std::int32_t exponent, std::uint64_t significand)
{
    return TSoftExtended::FromParts(negative, exponent, significand);
}

using TOperandPair = std::pair<TSoftExtended, TSoftExtended>;
using TPairMaker = TOperandPair (*)(TRandomBits&);

// Anything, with exponents up to 70 apart.
inline TOperandPair randomPair(TRandomBits& bits)
{
    const std::int32_t exponent = bits.Between(-100, 100);
    return {makeValue(bits.Coin(), exponent, bits.Significand()),
            makeValue(bits.Coin(), exponent + bits.Between(-70, 70), bits.Significand())};
}

// Nearly equal magnitudes: differences lose most of their bits.
inline TOperandPair nearlyEqualPair(TRandomBits& bits)
{
    const std::int32_t exponent = bits.Between(-40, 40);
    const std::uint64_t significand = bits.Significand();
    const std::int64_t delta = bits.Between(-2000, 2000);
    std::uint64_t other = significand + static_cast<std::uint64_t>(delta);
    std::int32_t otherExponent = exponent;
    if ((other >> 63) == 0) {
        other = bits.Coin() ? other | (std::uint64_t{1} << 63) : ~std::uint64_t{0} - bits.Between(0, 2000);
        otherExponent = exponent - 1;
    }
    return {makeValue(bits.Coin(), exponent, significand), makeValue(bits.Coin(), otherExponent, other)};
}

// The smaller operand lands on or next to the larger one's half unit: ties and near-ties.
inline TOperandPair halfwayPair(TRandomBits& bits)
{
    const std::int32_t exponent = bits.Between(-40, 40);
    std::uint64_t small = std::uint64_t{1} << 63;
    switch (bits.Between(0, 4)) {
    case 0: break;
    case 1: small += 1; break;
    case 2: small = ~std::uint64_t{0}; break;
    case 3: small |= std::uint64_t{1} << 62; break;
    default: small = bits.Significand(); break;
    }
    return {makeValue(bits.Coin(), exponent, bits.Significand()),
            makeValue(bits.Coin(), exponent - bits.Between(62, 67), small)};
}

// Results just below and above a power of two, and operands far apart (sticky bits only).
inline TOperandPair powerOfTwoPair(TRandomBits& bits)
{
    static constexpr std::uint64_t edges[] = {std::uint64_t{1} << 63, (std::uint64_t{1} << 63) + 1, ~std::uint64_t{0},
                                              ~std::uint64_t{0} - 1};
    const std::int32_t exponent = bits.Between(-40, 40);
    const std::uint64_t large = edges[bits.Between(0, 3)];
    const std::uint64_t small = bits.Coin() ? edges[bits.Between(0, 3)] : bits.Significand();
    return {makeValue(bits.Coin(), exponent, large), makeValue(bits.Coin(), exponent - bits.Between(0, 200), small)};
}

// An integer 1..255 and a 64-bit significand whose 72-bit product has its dropped bits set to a
// tie, one off a tie, or left alone.
inline TOperandPair integerTimesSignificandPair(TRandomBits& bits)
{
    const std::int32_t integer = bits.Between(1, 255);
    std::uint64_t significand = bits.Significand();
    const int trailingZeros = std::countr_zero(static_cast<std::uint32_t>(integer));
    const std::uint64_t oddPart = static_cast<std::uint64_t>(integer) >> trailingZeros;
    const auto product = static_cast<unsigned __int128>(significand) * static_cast<std::uint64_t>(integer);
    const int productBits =
        128
        - (static_cast<std::uint64_t>(product >> 64) != 0 ? std::countl_zero(static_cast<std::uint64_t>(product >> 64))
                                                          : 128);
    const int free = productBits - 64 - trailingZeros; // dropped bits that the significand steers
    const int choice = bits.Between(0, 2);
    if (free > 0 && choice < 2) {
        // oddPart × x ≡ 2^(free-1) (mod 2^free): x = 2^(free-1) × oddPart^-1, by Newton's method.
        std::uint64_t inverse = oddPart;
        for (int i = 0; i < 5; ++i)
            inverse *= 2 - oddPart * inverse;
        const std::uint64_t mask = (std::uint64_t{1} << free) - 1;
        const std::uint64_t wanted = ((std::uint64_t{1} << (free - 1)) + static_cast<std::uint64_t>(choice)) * inverse;
        significand = (significand & ~mask) | (wanted & mask);
    }
    return {TSoftExtended(integer * (bits.Coin() ? 1 : -1)),
            makeValue(false, bits.Between(-12, 2), significand | (std::uint64_t{1} << 63))};
}

// Quotients of significands either side of 1, where the quotient gains or loses a bit.
inline TOperandPair nearQuotientOnePair(TRandomBits& bits)
{
    const std::uint64_t divisor = bits.Significand();
    std::uint64_t dividend = divisor + static_cast<std::uint64_t>(static_cast<std::int64_t>(bits.Between(-3, 3)));
    if ((dividend >> 63) == 0)
        dividend = divisor;
    const std::int32_t exponent = bits.Between(-20, 20);
    return {makeValue(bits.Coin(), exponent + bits.Between(-3, 3), dividend),
            makeValue(bits.Coin(), exponent, divisor)};
}

} // namespace mottel::softtest
