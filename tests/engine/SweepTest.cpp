// Sweeps of the software extended arithmetic over many operands. Where long double is the x87
// format every result is compared bit for bit with the hardware's; everywhere, a digest of the
// results must equal the one recorded on x86-64, where the hardware confirmed each of them.

#include "Operands.h"

#include "engine/EngineSteps.h"
#include "engine/RandomSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace mottel::softtest {
namespace {

// Each sweep draws its own operands, the same on every machine.
std::uint64_t seedOf(const std::string& name)
{
    // Folds each character's byte into a digest. The seed depends only on the name, so renaming a
    // sweep changes its operands and therefore the digest it must match.
    TDigest digest;
    for (const char c : name)
        digest.Add(static_cast<std::uint64_t>(static_cast<unsigned char>(c)));
    return digest.Value();
}

// One sweep: its operands, its mismatches with the hardware (the first few reported, one is
// enough to act on) and the digest of its results, checked when the sweep ends. Run the tests
// with MOTTEL_PRINT_DIGESTS=1 to print the digests to record after a deliberate change.
class TSweep {
public:
    // bits_ is seeded from name_ after the name has been moved in. This works only because name_
    // is declared before bits_; reordering those members would seed from an unconstructed string.
    TSweep(std::string name, std::uint64_t expectedDigest)
        : name_(std::move(name)), expectedDigest_(expectedDigest), bits_(seedOf(name_))
    {}
    // The checks run when the sweep leaves scope, after the test body has drawn and recorded every
    // operand.
    ~TSweep()
    {
        EXPECT_EQ(mismatches_, 0) << name_ << ": mismatches with the hardware";
        const char* print = std::getenv("MOTTEL_PRINT_DIGESTS");
        if (print != nullptr && std::string(print) == "1")
            std::printf("digest %s: 0x%016llX\n", name_.c_str(), static_cast<unsigned long long>(digest_.Value()));
        EXPECT_EQ(digest_.Value(), expectedDigest_) << name_ << ": the results differ from the recorded ones";
    }

    // Callers must draw through this generator, so the operand sequence stays the one the digest
    // was recorded with.
    TRandomBits& Bits() { return bits_; }
    template <class T>
    void Record(const T& result)
    {
        digest_.Add(result);
    }
    void Mismatch(const std::string& detail)
    {
        // Every mismatch counts toward the destructor's check, but only the first five are
        // reported.
        if (mismatches_++ < 5)
            ADD_FAILURE() << name_ << ": " << detail;
    }

private:
    std::string name_;
    std::uint64_t expectedDigest_;
    TRandomBits bits_;
    TDigest digest_;
    int mismatches_ = 0;
};

#if MOTTEL_X87_LONG_DOUBLE
// Prints the sign, the 64-bit significand in hex and the power, read as significand × 2^(exponent
// − 63).
std::string describe(const TSoftExtended& value)
{
    char text[96];
    std::snprintf(text, sizeof text, "%c0x%016llX*2^(%d-63)", value.Negative() ? '-' : '+',
                  static_cast<unsigned long long>(value.Significand()), value.Exponent());
    return text;
}

std::string describe(double value)
{
    char text[64];
    // %a prints the exact binary value, so a difference in the last bit shows.
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// Bit-for-bit equality, the sign of zero included.
bool sameBits(const TSoftExtended& a, const TSoftExtended& b)
{
    // Signs are compared separately, so +0 and -0 differ here even though == treats them as equal.
    return a.Negative() == b.Negative() && a.Exponent() == b.Exponent() && a.Significand() == b.Significand();
}

bool sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
#endif

// --- The four operations -------------------------------------------------------------------

enum class TOperation { Add, Subtract, Multiply, Divide, DividePrepared };

// DividePrepared divides by a TSoftDivisor built from b. It must round exactly like plain
// division, because the hardware side computes a / b for both.
TSoftExtended applySoft(TOperation operation, const TSoftExtended& a, const TSoftExtended& b)
{
    switch (operation) {
    case TOperation::Add: return a + b;
    case TOperation::Subtract: return a - b;
    case TOperation::Multiply: return a * b;
    case TOperation::Divide: return a / b;
    case TOperation::DividePrepared: return a / TSoftDivisor(b);
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

#if MOTTEL_X87_LONG_DOUBLE
long double applyHardware(TOperation operation, long double a, long double b)
{
    switch (operation) {
    case TOperation::Add: return a + b;
    case TOperation::Subtract: return a - b;
    case TOperation::Multiply: return a * b;
    case TOperation::Divide:
    case TOperation::DividePrepared: return a / b;
    }
    return 0;
}
#endif

// One sweep case: its name (which names the test and seeds its operands), its operation, its
// operand maker and its expected digest.
struct TOperationSweep {
    const char* name;
    TOperation operation;
    TPairMaker makePair;
    std::uint64_t digest;
};

class OperationSweep : public testing::TestWithParam<TOperationSweep> {};

constexpr int OperandsPerSweep = 200000;

TEST_P(OperationSweep, RoundsAsTheHardwareDoes)
{
    const TOperationSweep& parameters = GetParam();
    TSweep sweep(parameters.name, parameters.digest);
    for (int i = 0; i < OperandsPerSweep; ++i) {
        // Pairs come from the sweep's own generator, so each case draws the same pairs on every
        // run.
        const auto [a, b] = parameters.makePair(sweep.Bits());
        const TSoftExtended soft = applySoft(parameters.operation, a, b);
        sweep.Record(soft);
#if MOTTEL_X87_LONG_DOUBLE
        // Both operands go to long double, the operation is applied there, and the result comes
        // back as a TSoftExtended, so the two are compared as sign, exponent and significand.
        const TSoftExtended hardware =
            TSoftExtended::FromLongDouble(applyHardware(parameters.operation, a.ToLongDouble(), b.ToLongDouble()));
        if (!sameBits(soft, hardware))
            sweep.Mismatch(describe(a) + " , " + describe(b) + " gives " + describe(soft) + ", hardware "
                           + describe(hardware));
#endif
    }
}

// The lambda makes each case's name field the test name's suffix, so a failure names its case,
// such as AddHalfway.
INSTANTIATE_TEST_SUITE_P(
    SoftExtended, OperationSweep,
    testing::Values(
        TOperationSweep{"AddRandom", TOperation::Add, randomPair, 0xF981168FA922BE1B},
        TOperationSweep{"AddNearlyEqual", TOperation::Add, nearlyEqualPair, 0xC9FFDC0689C9A62B},
        TOperationSweep{"AddHalfway", TOperation::Add, halfwayPair, 0xFEECA0DC87639600},
        TOperationSweep{"AddPowerOfTwo", TOperation::Add, powerOfTwoPair, 0x92B0368DCFE8D4AA},
        TOperationSweep{"SubtractRandom", TOperation::Subtract, randomPair, 0xABCDCCE7A5FBFBF6},
        TOperationSweep{"SubtractNearlyEqual", TOperation::Subtract, nearlyEqualPair, 0x117EB18B062C6954},
        TOperationSweep{"SubtractHalfway", TOperation::Subtract, halfwayPair, 0x246EC7C54419D65D},
        TOperationSweep{"SubtractPowerOfTwo", TOperation::Subtract, powerOfTwoPair, 0xAFE3E4CF1AF89438},
        TOperationSweep{"MultiplyRandom", TOperation::Multiply, randomPair, 0x975741B0F4B50D13},
        TOperationSweep{"MultiplyIntegerTies", TOperation::Multiply, integerTimesSignificandPair, 0x2CDB4F95AB381012},
        TOperationSweep{"MultiplyPowerOfTwo", TOperation::Multiply, powerOfTwoPair, 0x6BE819CDEDEE68AD},
        TOperationSweep{"DivideRandom", TOperation::Divide, randomPair, 0x933DD821AEF2BF4E},
        TOperationSweep{"DivideNearQuotientOne", TOperation::Divide, nearQuotientOnePair, 0xFA32D98D7C40AFD8},
        TOperationSweep{"DivideIntegers", TOperation::Divide, integerTimesSignificandPair, 0x1959BB5FCB584FCB},
        TOperationSweep{"DividePowerOfTwo", TOperation::Divide, powerOfTwoPair, 0x1EA07D172AC1CDD0},
        TOperationSweep{"DividePreparedRandom", TOperation::DividePrepared, randomPair, 0xDDB7F4D83E2F2F26},
        TOperationSweep{"DividePreparedNearQuotientOne", TOperation::DividePrepared, nearQuotientOnePair,
                        0xE9F4E785F89D097D},
        TOperationSweep{"DividePreparedIntegers", TOperation::DividePrepared, integerTimesSignificandPair,
                        0x2BC4395158EB40BC},
        TOperationSweep{"DividePreparedPowerOfTwo", TOperation::DividePrepared, powerOfTwoPair, 0x694B32618C3E776C}),
    [](const testing::TestParamInfo<TOperationSweep>& info) { return std::string(info.param.name); });

// --- Conversions, rounding to an integer, comparisons ----------------------------------------

// Any value a double can hold, with extra weight on the edges of its range and on ties at the
// rounding point of the 53-bit (or shorter, subnormal) significand.
TSoftExtended doubleRangeValue(TRandomBits& bits)
{
    std::int32_t exponent = 0;
    // Picks one of three exponent ranges: the whole range down past the smallest subnormal, the
    // band around the normal–subnormal boundary at -1022, and moderate values.
    switch (bits.Between(0, 2)) {
    case 0: exponent = bits.Between(-1140, 1023); break;
    case 1: exponent = bits.Between(-1080, -1018); break;
    default: exponent = bits.Between(-30, 30); break;
    }
    std::uint64_t significand = bits.Significand();
    // Counts the significand bits below a double's rounding point: 11 for normal values, plus one
    // for each step below -1022 (exponent -1030 drops 19). From -1075 down every bit is dropped,
    // and the tie shaping is skipped.
    const int dropped = exponent >= -1022 ? 11 : 11 + (-1022 - exponent);
    if (dropped < 64 && bits.Coin()) {
        // The dropped bits become the half pattern, one less or one more, so the value lies just
        // below, on or just above a tie.
        const std::uint64_t rest =
            (std::uint64_t{1} << (dropped - 1)) + static_cast<std::uint64_t>(bits.Between(-1, 1));
        significand = (significand & ~((std::uint64_t{1} << dropped) - 1)) | rest;
        // One time in four, every kept bit is set as well, so rounding up carries into the next
        // power of two.
        if (bits.Between(0, 3) == 0)
            significand |= ~std::uint64_t{0} << dropped; // rounding carries into the next binade
    }
    // Clearing bit 62 at the top exponent keeps the value from rounding past the largest double.
    if (exponent == 1023)
        significand &= ~(std::uint64_t{1} << 62); // stays below the largest double's rounding edge
    // Setting bit 63 normalises the value whatever the drawn pattern was.
    return makeValue(bits.Coin(), exponent, significand | (std::uint64_t{1} << 63));
}

TEST(SoftExtendedSweep, ToDouble)
{
    TSweep sweep("ToDouble", 0xBD58B11EBF81A533);
    for (int i = 0; i < OperandsPerSweep; ++i) {
        const TSoftExtended value = doubleRangeValue(sweep.Bits());
        const double soft = value.ToDouble();
        sweep.Record(soft);
#if MOTTEL_X87_LONG_DOUBLE
        if (!sameBits(soft, static_cast<double>(value.ToLongDouble())))
            sweep.Mismatch(describe(value) + " gives " + describe(soft));
#endif
    }
}

TEST(SoftExtendedSweep, FromDouble)
{
    TSweep sweep("FromDouble", 0xAF52B27199866F77);
    for (int i = 0; i < OperandsPerSweep; ++i) {
        std::uint64_t pattern = sweep.Bits().Next();
        // One pattern in four keeps only the sign and fraction; with a zero exponent field the
        // input is zero or subnormal.
        if (sweep.Bits().Between(0, 3) == 0)
            pattern &= 0x800FFFFFFFFFFFFF; // zero or subnormal
        else if (((pattern >> 52) & 0x7FF) == 0x7FF)
            pattern ^= std::uint64_t{1} << 62; // no infinities or NaN
        const double input = std::bit_cast<double>(pattern);
        const TSoftExtended soft(input);
        sweep.Record(soft);
#if MOTTEL_X87_LONG_DOUBLE
        if (!sameBits(soft, TSoftExtended::FromLongDouble(static_cast<long double>(input))))
            sweep.Mismatch(describe(input) + " gives " + describe(soft));
#endif
    }
}

TEST(SoftExtendedSweep, RoundToInteger)
{
    TSweep sweep("RoundToInteger", 0x9B2A150C72007796);
    TRandomBits& bits = sweep.Bits();
    for (int i = 0; i < OperandsPerSweep; ++i) {
        const std::int32_t exponent = bits.Between(-3, 62);
        std::uint64_t significand = bits.Significand();
        if (exponent >= -1 && bits.Coin()) {
            // An exact half: the bit worth 1/2 set and nothing below it.
            const int halfBit = 62 - exponent;
            // Keeps the bits above the half bit, sets the half bit and clears everything below it.
            significand = (significand & (~std::uint64_t{0} << halfBit)) | (std::uint64_t{1} << halfBit);
            // Sets bit 63 so the value is normalised; for exponent -1 the half bit is already bit
            // 63.
            significand |= std::uint64_t{1} << 63;
        }
        const TSoftExtended value = makeValue(bits.Coin(), exponent, significand);
        const std::int64_t soft = value.RoundToInteger();
        sweep.Record(static_cast<std::uint64_t>(soft));
#if MOTTEL_X87_LONG_DOUBLE
        // std::lrint rounds in the current mode, which is nearest-even unless changed.
        if (soft != std::lrint(value.ToLongDouble()))
            sweep.Mismatch(describe(value) + " gives " + std::to_string(soft));
#endif
    }
}

TEST(SoftExtendedSweep, Comparisons)
{
    TSweep sweep("Comparisons", 0x303CD7D7E8110818);
    TRandomBits& bits = sweep.Bits();
    const TPairMaker makers[] = {randomPair, nearlyEqualPair, halfwayPair};
    for (int i = 0; i < OperandsPerSweep; ++i) {
        // The three pair makers take turns by i % 3.
        auto [a, b] = makers[i % 3](bits);
        // One time in six each, b is set equal to a, b becomes a's negation computed as 0 - a, or
        // a becomes a signed zero; the other three outcomes keep the drawn pair.
        switch (bits.Between(0, 5)) {
        case 0: b = a; break;
        case 1: b = TSoftExtended() - a; break;
        case 2: a = TSoftExtended(bits.Coin() ? 0.0 : -0.0); break;
        default: break;
        }
        // Each relation sets its own bit, so a disagreement on any of <, > or == shows: equal
        // values give 4, and a below b gives 1.
        const unsigned soft = (a < b ? 1u : 0u) | (a > b ? 2u : 0u) | (a == b ? 4u : 0u);
        sweep.Record(std::uint64_t{soft});
#if MOTTEL_X87_LONG_DOUBLE
        const long double x = a.ToLongDouble();
        const long double y = b.ToLongDouble();
        const unsigned hardware = (x < y ? 1u : 0u) | (x > y ? 2u : 0u) | (x == y ? 4u : 0u);
        if (soft != hardware)
            sweep.Mismatch(describe(a) + " , " + describe(b));
#endif
    }
}

// --- The engine's composite steps --------------------------------------------------------------

#if MOTTEL_X87_LONG_DOUBLE
// The same steps in the same order on the hardware, as the engine takes them there.
double hardwareLuminance(int red, int green, int blue)
{
    return mottel::TX87Steps::Luminance(red, green, blue);
}

long hardwareLevel(double luminance)
{
    return mottel::TX87Steps::Level(luminance);
}

TEST(SoftExtendedComposites, WeightsAreTheHardwareDecimals)
{
    // The soft weights must equal, bit for bit, the long double roundings of 0.299, 0.587 and
    // 0.114.
    EXPECT_TRUE(sameBits(SoftRedWeight, TSoftExtended::FromLongDouble(0.299L)));
    EXPECT_TRUE(sameBits(SoftGreenWeight, TSoftExtended::FromLongDouble(0.587L)));
    EXPECT_TRUE(sameBits(SoftBlueWeight, TSoftExtended::FromLongDouble(0.114L)));
}
#endif

// A channel's term depends on one byte, so the 768 terms are checked once and every colour's
// sum and level is formed from them, as the conversions' tables do; softLuminance itself is
// checked on a sample of colours.
TEST(SoftExtendedComposites, LuminanceAndLevelOfEveryColour)
{
    TSweep sweep("LuminanceAndLevel", 0xDD84634CEF08F77D);
    const TSoftExtended weights[3] = {SoftRedWeight, SoftGreenWeight, SoftBlueWeight};
    std::vector<TSoftExtended> terms[3];
    // The 256 terms for each channel are formed once and reused for all colours.
    for (int channel = 0; channel < 3; ++channel)
        for (int value = 0; value < 256; ++value)
            terms[channel].push_back(softLuminanceTerm(value, weights[channel]));
#if MOTTEL_X87_LONG_DOUBLE
    const long double hardwareWeights[3] = {0.299L, 0.587L, 0.114L};
    std::vector<long double> hardwareTerms[3];
    for (int channel = 0; channel < 3; ++channel) {
        for (int value = 0; value < 256; ++value) {
            // The product and then the quotient, each rounded to long double, the order
            // softLuminanceTerm is held to.
            long double term = value * hardwareWeights[channel];
            term = term / 255;
            hardwareTerms[channel].push_back(term);
            if (!sameBits(terms[channel][value], TSoftExtended::FromLongDouble(term)))
                sweep.Mismatch("term of channel " + std::to_string(channel) + " value " + std::to_string(value));
        }
    }
#endif
    // Covers all 16,777,216 colours. The red and green terms are added first and then blue,
    // matching the hardware sum below; another order could change the last bit.
    for (int red = 0; red < 256; ++red) {
        for (int green = 0; green < 256; ++green) {
            for (int blue = 0; blue < 256; ++blue) {
                const double luminance = softLuminanceOfTerms(terms[0][red], terms[1][green], terms[2][blue]);
                const std::int32_t level = softLevel(luminance);
                // Folds the luminance bits and the level into one record per colour.
                sweep.Record(std::bit_cast<std::uint64_t>(luminance) ^ static_cast<std::uint64_t>(level));
#if MOTTEL_X87_LONG_DOUBLE
                long double sum = hardwareTerms[0][red] + hardwareTerms[1][green];
                sum = sum + hardwareTerms[2][blue];
                const double hardware = static_cast<double>(sum);
                if (!sameBits(luminance, hardware) || level != hardwareLevel(hardware))
                    sweep.Mismatch(std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue));
#endif
            }
        }
    }

    // 4096 random colours check that softLuminance equals the sum of its own terms; in x87 builds,
    // it must also match the engine's hardware path.
    for (int i = 0; i < 4096; ++i) {
        TRandomBits& bits = sweep.Bits();
        const int red = bits.Between(0, 255), green = bits.Between(0, 255), blue = bits.Between(0, 255);
        const double luminance = softLuminance(red, green, blue);
        EXPECT_EQ(luminance, softLuminanceOfTerms(terms[0][red], terms[1][green], terms[2][blue]));
#if MOTTEL_X87_LONG_DOUBLE
        EXPECT_TRUE(sameBits(luminance, hardwareLuminance(red, green, blue)));
#endif
    }
}

// Every row error of both diffusions and every automatic threshold (level + 1) / 255.
TEST(SoftExtendedComposites, DivisionBy255)
{
    TSweep sweep("DivisionBy255", 0x484E250FB1F56738);
    for (std::int32_t value = -255; value <= 256; ++value) {
        const TSoftExtended quotient = softDivideBy255(value);
        sweep.Record(quotient);
        // softColor4Error must be the same long double quotient rounded to double.
        sweep.Record(softColor4Error(value));
#if MOTTEL_X87_LONG_DOUBLE
        const long double hardware = static_cast<long double>(value) / 255;
        if (!sameBits(quotient, TSoftExtended::FromLongDouble(hardware))
            || !sameBits(softColor4Error(value), static_cast<double>(hardware)))
            sweep.Mismatch(std::to_string(value));
#endif
    }
}

// Luminances next to the halves (k + 1/2) / 255, where the level's rounding is decided.
TEST(SoftExtendedComposites, LevelsNextToHalves)
{
    TSweep sweep("LevelsNextToHalves", 0x126109CB828FD335);
    for (int k = 0; k < 255; ++k) {
        // (k + 0.5) / 255 is itself rounded. Four steps down and then nine steps up cover that
        // double and four neighbours on each side.
        double luminance = (k + 0.5) / 255;
        for (int step = 0; step < 4; ++step)
            luminance = std::nextafter(luminance, 0.0);
        for (int step = 0; step < 9; ++step, luminance = std::nextafter(luminance, 1.0)) {
            sweep.Record(static_cast<std::uint64_t>(softLevel(luminance)));
#if MOTTEL_X87_LONG_DOUBLE
            if (softLevel(luminance) != hardwareLevel(luminance))
                sweep.Mismatch(describe(luminance));
#endif
        }
    }
}

// The engine's draws, from the state 0.
class TDraws {
public:
    double Next()
    {
        // The state advances before it is converted, so the first draw comes from the state after
        // 0, not from 0 itself.
        state_ = NextRandomState(state_);
        return RandomFraction(state_);
    }

private:
    // Starting at 0 matches the default seed of the reference diffusions.
    std::uint32_t state_ = 0;
};

// errorSum / 255 + r > lum for every row error, real draws and luminances on, next to and
// anywhere around the left side's value.
TEST(SoftExtendedComposites, TwoColourDecision)
{
    TSweep sweep("TwoColourDecision", 0xAC6806534A1EBA7A);
    TDraws draws;
    for (std::int32_t errorSum = -255; errorSum <= 255; ++errorSum) {
        // The share is computed once per error sum and reused for its 200 draws. The draws are not
        // reset between sums, so 102,200 different draws are used in all.
        const TSoftExtended share = softDivideBy255(errorSum);
        for (int i = 0; i < 200; ++i) {
            const double random = draws.Next();
            // The edge is the left side rounded to double. Luminances on the edge and on the
            // doubles either side of it put the comparison at its point of decision.
            const double edge = (share + TSoftExtended(random)).ToDouble();
            const double candidates[] = {edge, std::nextafter(edge, -2.0), std::nextafter(edge, 2.0),
                                         static_cast<double>(sweep.Bits().Next() >> 11) * 0x1p-53};
            for (const double luminance : candidates) {
                const bool soft = softColor2ChoosesBlack(errorSum, random, luminance);
                // The overload that takes a precomputed share must agree with the one that takes
                // errorSum.
                EXPECT_EQ(soft, softColor2ChoosesBlack(share, random, luminance));
                sweep.Record(std::uint64_t{soft});
#if MOTTEL_X87_LONG_DOUBLE
                const long double left = static_cast<long double>(errorSum) / 255 + random;
                if (soft != (left > luminance))
                    sweep.Mismatch(std::to_string(errorSum) + " " + describe(random) + " " + describe(luminance));
#endif
            }
        }
    }
}

// d = lum - e and t = (d - f) / (g - f) over real luminances and row errors, every band, and
// distances next to the band edges.
TEST(SoftExtendedComposites, FourColourSteps)
{
    struct TBand {
        double lower, upper;
    };
    // The same bands and edges that Color4Step uses.
    static constexpr TBand bands[] = {{0, 0.33}, {0.34, 0.66}, {0.67, 1.0}};
    static constexpr double edges[] = {0.0, 0.33, 0.34, 0.66, 0.67, 1.0};
    TSweep sweep("FourColourSteps", 0x069011842F296547);
    TRandomBits& bits = sweep.Bits();
    for (int i = 0; i < OperandsPerSweep; ++i) {
        const double luminance = softLuminance(bits.Between(0, 255), bits.Between(0, 255), bits.Between(0, 255));
        const double error = softColor4Error(bits.Between(-255, 255));
        double distance = softColor4Distance(luminance, error);
        sweep.Record(distance);
#if MOTTEL_X87_LONG_DOUBLE
        if (!sameBits(distance, static_cast<double>(static_cast<long double>(luminance) - error)))
            sweep.Mismatch("distance " + describe(luminance) + " - " + describe(error));
#endif
        // Even iterations replace the distance with a band edge nudged by up to three doubles
        // either way; the step walks toward zero one nextafter at a time. Odd iterations keep the
        // real distance.
        if (i % 2 == 0) {
            distance = edges[bits.Between(0, 5)];
            for (int step = bits.Between(-3, 3); step != 0; step += step > 0 ? -1 : 1)
                distance = std::nextafter(distance, step > 0 ? 2.0 : -2.0);
        }
        // The band is drawn apart from the distance, so positions outside [0, 1] are tested too.
        const TBand& band = bands[bits.Between(0, 2)];
        const double position = softColor4Position(distance, band.lower, band.upper);
        EXPECT_EQ(position, softColor4Position(distance, TSoftBand(band.lower, band.upper)));
        sweep.Record(position);
#if MOTTEL_X87_LONG_DOUBLE
        // The numerator and the denominator are each rounded to long double before the division,
        // and the quotient is then rounded to double.
        const long double hardware =
            (static_cast<long double>(distance) - band.lower) / (static_cast<long double>(band.upper) - band.lower);
        if (!sameBits(position, static_cast<double>(hardware)))
            sweep.Mismatch("position of " + describe(distance) + " from " + describe(band.lower));
#endif
    }
}

} // namespace
} // namespace mottel::softtest
