#include "platform/MemoryBudget.h"
#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"
#include "platform/SizeLimits.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace mottel {
namespace {

// The pixel limit alone let a picture one pixel wide take 1 GiB at any depth (every row is
// padded to 4 bytes); the byte limit counts what the raster really takes.
TEST(RasterLimit, CountsTheBytesARasterTakesRowPaddingIncluded)
{
    struct Case {
        std::int64_t width, height;
        int bits;
        bool fits;
    } const cases[] = {
        {16384, 16384, 24, true},  // the photograph of the pixel limit
        {16383, 16385, 24, true},  // the same with padding on every row
        {131072, 2048, 24, true},  // a panorama
        {16384, 16384, 32, false}, // 1 GiB
        {1, std::int64_t{1} << 28, 1, false},
        {1, std::int64_t{1} << 28, 8, false},
        {1, std::int64_t{1} << 28, 24, false},
        {1, std::int64_t{1} << 27, 8, true},
        {2, std::int64_t{1} << 27, 24, false},
    };
    for (const Case& c : cases) {
        if (c.fits) {
            EXPECT_LE(checkedImageBytes(c.width, c.height, c.bits), MaxRasterBytes) << c.width << " x " << c.height;
        } else {
            EXPECT_THROW(checkedImageBytes(c.width, c.height, c.bits), EInvalidGraphic)
                << c.width << " x " << c.height << " at " << c.bits;
        }
    }
}

TEST(RasterLimit, AThinRle8PictureOfAFewBytesIsRefusedBeforeAllocating)
{
    // 1 x 2^28 pixels, 8 bits, RLE8, the whole picture one "end of picture" escape: 1,080 bytes.
    std::vector<std::uint8_t> file(14 + 40 + 1024 + 2, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, 14 + 40 + 1024);
    put32(14, 40);
    put32(18, 1);
    put32(22, 1u << 28);
    file[26] = 1;
    file[28] = 8;
    put32(30, 1); // RLE8
    file[file.size() - 1] = 1;
    TMemoryStream stream(file);
    TBitmap bitmap;
    try {
        ReadBmp(stream, bitmap);
        FAIL() << "read a 1 GiB raster";
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(std::string(e.what()).find("Picture too large"), std::string::npos) << e.what();
    }
}

// A picture of 8-bit rows of 100 bytes: `rows` of them take 100 x rows bytes of the budget.
TBitmap rasterOfRows(int rows)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    bitmap.SetSize(100, rows);
    return bitmap;
}

TEST(MemoryBudget, CountsEveryRasterOfAPictureUntilItIsFreed)
{
    TMemoryBudget budget(1000);
    {
        const TMemoryBudget::Scope scope(budget, 0);
        TBitmap a = rasterOfRows(4);
        TBitmap copy = a;
        EXPECT_EQ(budget.Used(), 800u);
        TBitmap moved = std::move(copy);
        EXPECT_EQ(budget.Used(), 800u);
        a.SetSize(100, 1);
        EXPECT_EQ(budget.Used(), 500u);
        EXPECT_THROW(rasterOfRows(6), EOutOfResources) << "more than the whole budget with what it holds";
    }
    EXPECT_EQ(budget.Used(), 0u);
    // Outside a picture's scope nothing is counted.
    const TBitmap free = rasterOfRows(20);
    EXPECT_EQ(budget.Used(), 0u);
}

TEST(MemoryBudget, APictureWaitsForTheMemoryOthersHold)
{
    TMemoryBudget budget(1000);
    std::promise<void> holding, release;
    std::thread first([&] {
        const TMemoryBudget::Scope scope(budget, 0);
        const TBitmap held = rasterOfRows(7);
        holding.set_value();
        release.get_future().wait();
    });
    holding.get_future().wait();
    std::atomic<bool> got{false};
    std::thread second([&] {
        const TMemoryBudget::Scope scope(budget, 1);
        const TBitmap wanted = rasterOfRows(7);
        got = true;
        EXPECT_LE(budget.Used(), 1000u);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(got) << "took memory the budget did not have";
    release.set_value();
    first.join();
    second.join();
    EXPECT_TRUE(got);
}

// Two pictures that each hold memory and wait for more would wait for ever: the younger gives
// its memory back and the older goes on.
TEST(MemoryBudget, WhenEveryHolderWaitsTheYoungestGivesWay)
{
    TMemoryBudget budget(1000);
    std::atomic<int> holders{0};
    std::atomic<bool> olderDone{false}, youngerGaveWay{false};
    const auto picture = [&](std::uint64_t age) {
        try {
            const TMemoryBudget::Scope scope(budget, age);
            const TBitmap first = rasterOfRows(4);
            ++holders;
            while (holders < 2)
                std::this_thread::yield();
            const TBitmap second = rasterOfRows(4);
            if (age == 0)
                olderDone = true;
        } catch (const TMemoryBudget::GiveWay&) {
            EXPECT_EQ(age, 1u);
            youngerGaveWay = true;
        }
    };
    std::thread older(picture, 0), younger(picture, 1);
    older.join();
    younger.join();
    EXPECT_TRUE(olderDone);
    EXPECT_TRUE(youngerGaveWay);
    EXPECT_EQ(budget.Used(), 0u);
}

} // namespace
} // namespace mottel
