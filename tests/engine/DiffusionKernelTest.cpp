#include "engine/DiffusionKernel.h"
#include "engine/RandomSource.h"

#include "ReferenceEffect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace mottel;

namespace {

// One pixel's situation: ErrorSum, the colour and the generator's state.
struct Step {
    int errorSum;
    std::uint8_t pixel[3]; // blue, green, red
    std::uint32_t state;

    std::int32_t sum() const { return WeightedSumOfPixel(pixel); }
    double draw() const { return RandomFraction(state); }
    double luminance() const { return LuminanceOfPixel(pixel); }
    std::string describe() const
    {
        return "ErrorSum " + std::to_string(errorSum) + ", colour " + std::to_string(pixel[2]) + " "
               + std::to_string(pixel[1]) + " " + std::to_string(pixel[0]) + ", state " + std::to_string(state);
    }
};

void expectSameChoices(const Step& step)
{
    const int color2 = Color2Choice(step.errorSum + ErrorShift, step.pixel, step.sum(), step.draw());
    ASSERT_EQ(color2, reference::Color2Step(step.errorSum, step.draw(), step.luminance()) ? 0 : 1) << step.describe();
    const int color4 = Color4Choice(step.errorSum + ErrorShift, step.pixel, step.sum(), step.draw());
    ASSERT_EQ(color4, reference::Color4Step(step.errorSum, step.draw(), step.luminance())) << step.describe();
}

Step randomStep(std::mt19937& random)
{
    Step step{static_cast<int>(random() % 511) - 255, {}, static_cast<std::uint32_t>(random())};
    for (std::uint8_t& channel : step.pixel)
        channel = static_cast<std::uint8_t>(random());
    return step;
}

TEST(DiffusionKernelTest, FastChoicesMatchTheStepsForRandomPixels)
{
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i)
        expectSameChoices(randomStep(random));
}

// The fast form is at risk only where ErrorSum lies close to one of its bounds: put it there, at
// distances from far inside the margin (worked out in full) to well outside it (decided on
// integers), on both sides.
TEST(DiffusionKernelTest, FastChoicesMatchTheStepsNextToEveryBound)
{
    struct Bound {
        double offset, slope;
    };
    const Bound bounds[] = {{0.0, 255.0},
                            {Color4Bounds[0].offset, Color4Bounds[0].slope},
                            {Color4Bounds[1].offset, Color4Bounds[1].slope},
                            {Color4Bounds[2].offset, Color4Bounds[2].slope}};
    const std::int64_t distances[] = {0, 1, 2, 40, 45, 50, 60, 100, 1000, 100000, 10000000};
    std::mt19937 random(11);
    int placed = 0;
    while (placed < 20000) {
        Step step = randomStep(random);
        const Bound& bound = bounds[random() % 4];
        // The draw at which the bound meets ErrorSum exactly, in real numbers.
        const double meeting = (step.sum() / 1000.0 - bound.offset - step.errorSum) / bound.slope;
        if (!(meeting >= 0 && meeting < 1))
            continue;
        ++placed;
        const auto centre = static_cast<std::int64_t>(meeting * 0x1p32);
        for (const std::int64_t distance : distances)
            for (const std::int64_t state : {centre - distance, centre + distance})
                if (state >= 0 && state <= 0xFFFFFFFF) {
                    step.state = static_cast<std::uint32_t>(state);
                    expectSameChoices(step);
                }
    }
}

// Where a bound meets ErrorSum exactly in real numbers the extended precision alone decides;
// such meetings happen at draws j / 2^b. Every bound, every ErrorSum, every such draw that has a
// colour to go with it.
TEST(DiffusionKernelTest, FastChoicesMatchTheStepsWhereABoundMeetsErrorSumExactly)
{
    // A colour of every weighted sum there is, and a second one where there are more.
    std::vector<int> firstColor(255001, -1), secondColor(255001, -1);
    for (int color = 0; color < (1 << 24); ++color) {
        const int sum = WeightedSum(color >> 16, (color >> 8) & 255, color & 255);
        (firstColor[sum] < 0 ? firstColor[sum] : secondColor[sum]) = color;
    }
    // Offsets and slopes in thousandths: DrawColor2's bound, then DrawColor4's three.
    const struct {
        std::int64_t offset, slope;
    } bounds[] = {{0, 255000}, {0, 84150}, {86700, 81600}, {170850, 84150}};
    int meetings = 0;
    for (const auto& bound : bounds)
        for (int bits = 0; bits <= 12; ++bits)
            for (std::int64_t j = 0; j < (std::int64_t{1} << bits); ++j) {
                if ((bits > 0 && j % 2 == 0) || (bound.slope * j) % (std::int64_t{1} << bits) != 0)
                    continue;
                const std::int64_t slopeTimesDraw = bound.slope * j >> bits;
                for (int errorSum = -255; errorSum <= 255; ++errorSum) {
                    const std::int64_t sum = slopeTimesDraw + bound.offset + 1000 * errorSum;
                    if (sum < 0 || sum > 255000)
                        continue;
                    for (const int color : {firstColor[sum], secondColor[sum]}) {
                        if (color < 0)
                            continue;
                        const Step step{
                            errorSum,
                            {std::uint8_t(color & 255), std::uint8_t((color >> 8) & 255), std::uint8_t(color >> 16)},
                            static_cast<std::uint32_t>(j << (32 - bits))};
                        expectSameChoices(step);
                        ++meetings;
                    }
                }
            }
    EXPECT_GT(meetings, 1000);
}

} // namespace
