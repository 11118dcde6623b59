// Damaged files: every bit of small valid files flipped, every truncation, and the inputs the
// fuzzer once stumbled over. Each must give a picture or one of the program's errors.

#include "platform/Exceptions.h"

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

TEST(Robustness, EveryFlippedBitGivesAPictureOrAnError)
{
    for (const auto& [name, original] : pngSeedFiles()) {
        SCOPED_TRACE(name);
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
    for (const auto& [name, original] : pngSeedFiles()) {
        SCOPED_TRACE(name);
        for (std::size_t size = 0; size < original.size(); ++size)
            ASSERT_EQ(uncleanOutcome(Bytes(original.begin(), original.begin() + size)), "") << "size " << size;
    }
}

// Both folders hold files: a wrong path must not leave the test with nothing to read.
TEST(Robustness, SavedFuzzerInputsGiveAPictureOrAnError)
{
    for (const char* folder : {MOTTEL_PNG_REGRESSIONS_DIR, MOTTEL_PNG_CORPUS_DIR}) {
        SCOPED_TRACE(folder);
        const auto files = filesIn(folder);
        EXPECT_FALSE(files.empty()) << "no saved inputs";
        for (const auto& file : files)
            EXPECT_EQ(uncleanOutcome(readFile(file)), "") << file;
    }
}

TEST(Robustness, FuzzerSeedsAreTheTestsFiles)
{
    for (const auto& [name, bytes] : pngSeedFiles())
        EXPECT_EQ(readFile(fs::path(MOTTEL_PNG_CORPUS_DIR) / name), bytes) << name;
}

} // namespace
} // namespace mottel
