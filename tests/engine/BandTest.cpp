// Conversions and filters split into bands of rows on several threads give the bytes, the
// result and the generator state of the conversion on one thread.

#include "engine/EngineThreads.h"
#include "engine/ImageEffect.h"
#include "engine/RandomSource.h"
#include "platform/Bitmap.h"

#include "ReferenceEffect.h"
#include "TestRasters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace mottel;
using namespace mottel::test;

namespace {

const TDotColors Colors = oddColors();

// Every operation, returning what it returns besides the picture (AutoThreshold's threshold).
struct Operation {
    std::string name;
    std::function<double(TBitmap&)> run;
};

const std::vector<Operation> Operations{
    {"DrawSimple2",
     [](TBitmap& b) {
         DrawSimple2(b, Colors, 0.5);
         return 0.0;
     }},
    {"AutoThreshold",
     [](TBitmap& b) {
         const double threshold = AutoThreshold(b);
         DrawSimple2(b, Colors, threshold);
         return threshold;
     }},
    {"DrawColor2",
     [](TBitmap& b) {
         DrawColor2(b, Colors, false);
         return 0.0;
     }},
    {"DrawColor4",
     [](TBitmap& b) {
         DrawColor4(b, Colors, false);
         return 0.0;
     }},
    {"DrawMonoTone",
     [](TBitmap& b) {
         DrawMonoTone(b);
         return 0.0;
     }},
    {"ShadeOff",
     [](TBitmap& b) {
         ShadeOff(b);
         return 0.0;
     }},
    {"MedianFilter",
     [](TBitmap& b) {
         MedianFilter(b);
         return 0.0;
     }},
};

const int ThreadCounts[] = {1, 2, 3, 7};

// Bands down to a single row, so that small pictures are split too; the settings come back
// afterwards.
class Bands : public testing::Test {
protected:
    void SetUp() override { SetMinimumBandPixels(1); }
    void TearDown() override
    {
        SetMinimumBandPixels(DefaultMinimumBandPixels);
        SetEngineThreads(savedThreads_);
    }

private:
    int savedThreads_ = EngineThreads();
};

struct Outcome {
    TBitmap picture;
    double result;
    std::uint32_t state;
};

Outcome runWithThreads(const Operation& operation, const TBitmap& source, int threads)
{
    SetEngineThreads(threads);
    Outcome outcome{source, 0.0, 0};
    RandomState = 777; // the random conversions reset it; the others leave it alone
    outcome.result = operation.run(outcome.picture);
    outcome.state = RandomState;
    return outcome;
}

TEST_F(Bands, EveryOperationGivesTheSequentialBytesOnAnyNumberOfThreads)
{
    std::vector<std::pair<std::string, TBitmap>> pictures{
        {"Noise_61x37", texturedPicture(Texture::Noise, 61, 37, 1)},
        {"FewColors_9x5", texturedPicture(Texture::FewColors, 9, 5, 2)}, // fewer rows than threads
        {"Gradient_40x1", texturedPicture(Texture::Gradient, 40, 1, 3)},
        {"Noise_1x40", texturedPicture(Texture::Noise, 1, 40, 4)},
        {"Noise_2x2", texturedPicture(Texture::Noise, 2, 2, 5)},
    };
    for (const auto& [width, height, format] : EmptyPictures) {
        TBitmap empty;
        empty.SetPixelFormat(format);
        empty.SetSize(width, height);
        pictures.emplace_back("Empty_" + std::to_string(width) + "x" + std::to_string(height), empty);
    }
    for (const auto& [pictureName, source] : pictures)
        for (const Operation& operation : Operations) {
            const Outcome sequential = runWithThreads(operation, source, 1);
            for (const int threads : ThreadCounts) {
                const Outcome banded = runWithThreads(operation, source, threads);
                const std::string what =
                    operation.name + " on " + pictureName + ", " + std::to_string(threads) + " threads";
                EXPECT_TRUE(samePixels(banded.picture, sequential.picture)) << what;
                EXPECT_EQ(banded.result, sequential.result) << what;
                EXPECT_EQ(banded.state, sequential.state) << what;
            }
        }
}

// With the switch on, the seed comes from the clock; the state after the conversion leads back
// to it, and the plain version started from that seed gives the same dots.
TEST_F(Bands, ClockSeededDiffusionsContinueTheSequenceFromTheSeed)
{
    const TBitmap source = texturedPicture(Texture::Gradient, 50, 13, 6);
    const std::uint64_t pixels = 50 * 13;
    using Banded = void (*)(TBitmap&, const TDotColors&, bool);
    using Plain = void (*)(TBitmap&, const TDotColors&, std::vector<int>*, std::uint32_t);
    const struct {
        const char* name;
        Banded banded;
        Plain plain;
    } diffusions[] = {{"DrawColor2", DrawColor2, reference::DrawColor2},
                      {"DrawColor4", DrawColor4, reference::DrawColor4}};
    for (const auto& [name, banded, plain] : diffusions)
        for (const int threads : ThreadCounts) {
            SCOPED_TRACE(name);
            SetEngineThreads(threads);
            TBitmap picture = source;
            banded(picture, Colors, true);
            const std::uint32_t after = RandomState;
            const std::uint32_t seed = JumpRandomState(after, (std::uint64_t{1} << 32) - pixels);
            TBitmap expected = source;
            plain(expected, Colors, nullptr, seed);
            EXPECT_TRUE(samePixels(picture, expected)) << threads << " threads";
            EXPECT_EQ(RandomState, after);
        }
}

// Each thread has its own generator: two conversions at once, each on two threads, one of them
// reseeding from the clock over and over, give the dots and the state of a lone conversion.
TEST_F(Bands, ConversionsAtOnceOnTwoThreadsEachGiveTheLoneResult)
{
    SetEngineThreads(2);
    const TBitmap first = texturedPicture(Texture::Noise, 64, 48, 7);
    const TBitmap second = texturedPicture(Texture::Gradient, 80, 40, 8);
    TBitmap expected = first;
    DrawColor2(expected, Colors, false);
    const std::uint32_t expectedState = RandomState;

    std::atomic<int> mismatches{0};
    std::thread steady([&] {
        for (int i = 0; i < 40; ++i) {
            TBitmap picture = first;
            DrawColor2(picture, Colors, false);
            if (!samePixels(picture, expected) || RandomState != expectedState)
                ++mismatches;
        }
    });
    std::thread reseeding([&] {
        for (int i = 0; i < 40; ++i) {
            TBitmap picture = second;
            DrawColor4(picture, Colors, true);
        }
    });
    steady.join();
    reseeding.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(RowBandsTest, SplitsRowsEvenlyWithinTheLimits)
{
    const int savedThreads = EngineThreads();
    SetEngineThreads(3);
    const TRowBands small(100, 100); // 10000 pixels: not worth a second thread
    EXPECT_EQ(small.Count(), 1);
    const TRowBands large(1000, 1000);
    ASSERT_EQ(large.Count(), 3);
    EXPECT_EQ(large.FirstRow(0), 0);
    EXPECT_EQ(large.EndRow(0), 333);
    EXPECT_EQ(large.EndRow(1), 666);
    EXPECT_EQ(large.EndRow(2), 1000);
    EXPECT_EQ(TRowBands(2, 1000000).Count(), 2); // never more bands than rows
    EXPECT_EQ(TRowBands(0, 0).Count(), 1);
    SetEngineThreads(0);
    EXPECT_EQ(EngineThreads(), 1);
    SetEngineThreads(1 << 20);
    EXPECT_EQ(EngineThreads(), MaxEngineThreads);
    SetEngineThreads(savedThreads);
}

TEST(RowBandsTest, AnExceptionFromABandReachesTheCallerAfterEveryBandHasRun)
{
    std::atomic<int> ran{0};
    const auto work = [](void* context, int band) {
        ++*static_cast<std::atomic<int>*>(context);
        if (band == 2)
            throw std::runtime_error("band 2");
    };
    EXPECT_THROW(RunBandsOnThreads(4, work, &ran), std::runtime_error);
    EXPECT_EQ(ran, 4);
}

} // namespace
