// Damaged files: every bit of small valid files flipped, every truncation, and the inputs the
// fuzzer once stumbled over. Each must give a picture or one of the program's errors.

#include "platform/Exceptions.h"

#include "PngFixtures.h"
#include "ReaderSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mottel {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Returns an empty string for a clean outcome, else what went wrong.
std::string uncleanOutcome(const Bytes& file)
{
    try {
        decode(file);
    } catch (const Exception&) {
    } catch (const std::exception& e) {
        return std::string("foreign exception: ") + e.what();
    } catch (...) {
        return "unknown exception";
    }
    return {};
}

// Small files that between them pass through most of the reader: Adam7, a packed palette with
// transparency that needs a mask, 16-bit colour with alpha, every filter type, ancillary chunks.
std::vector<Bytes> sweepFiles()
{
    const Bytes palette2{0, 0b00011011, 0b11100100, 1, 0b01010101, 0b10101010};
    const Bytes interlacedPalette = simplePng(
        5, 3, 2, 3,
        // passes 1, 2, 4, 5, 6, 7 of 5 x 3
        {0, 0x40, 0, 0x80, 0, 0xC0, 0, 0x10, 1, 0x20, 2, 0x30, 0, 0xE4, 0x00},
        {chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}), chunk("tRNS", {0, 128, 255}),
         text("Comment", "x")},
        1);
    Bytes rgba16;
    for (int y = 0; y < 3; ++y) {
        rgba16.push_back(static_cast<std::uint8_t>(y + 2)); // Up, Average, Paeth
        for (int i = 0; i < 2 * 8; ++i)
            rgba16.push_back(static_cast<std::uint8_t>(y * 31 + i * 7));
    }
    const Bytes colour16 = simplePng(2, 3, 16, 6, rgba16,
                                     {chunk("gAMA", be32(45455)), chunk("sBIT", {8, 8, 8, 8}),
                                      chunk("pHYs", be32(1) + be32(1) + Bytes{0}), chunk("bKGD", be16(1) + be16(2) + be16(3))});
    const Bytes grey = simplePng(8, 2, 2, 0, palette2, {chunk("tRNS", be16(2))});
    return {interlacedPalette, colour16, grey};
}

TEST(Robustness, EveryFlippedBitGivesAPictureOrAnError)
{
    for (const Bytes& original : sweepFiles()) {
        ASSERT_EQ(uncleanOutcome(original), "");
        ASSERT_NO_THROW(decode(original));
        for (std::size_t i = 0; i < original.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                Bytes file = original;
                file[i] ^= static_cast<std::uint8_t>(1u << bit);
                const std::string outcome = uncleanOutcome(file);
                ASSERT_EQ(outcome, "") << "byte " << i << ", bit " << bit;
            }
        }
    }
}

TEST(Robustness, EveryTruncationGivesAPictureOrAnError)
{
    for (const Bytes& original : sweepFiles())
        for (std::size_t size = 0; size < original.size(); ++size)
            ASSERT_EQ(uncleanOutcome(Bytes(original.begin(), original.begin() + size)), "") << "size " << size;
}

TEST(Robustness, SavedFuzzerInputsGiveAPictureOrAnError)
{
    for (const char* folder : {MOTTEL_PNG_REGRESSIONS_DIR, MOTTEL_PNG_CORPUS_DIR}) {
        if (!fs::is_directory(folder))
            continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file())
                continue;
            EXPECT_EQ(uncleanOutcome(readFile(entry.path().string())), "") << entry.path();
        }
    }
}

} // namespace
} // namespace mottel
