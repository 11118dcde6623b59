// The command line of pipes and lists: "-", --files-from, -0 and --png-level.
#include "cli/Options.h"

#include <gtest/gtest.h>

using namespace mottel;

TEST(StreamOptions, StandardStreamsAndLists)
{
    // Both "-" positions are accepted together, and --format supplies the type because no file
    // name gives one.
    const TConvertOptions piped = ParseConvertOptions({"--format", "bmp", "-", "-"});
    EXPECT_EQ(piped.Inputs, std::vector<std::string>{"-"});
    EXPECT_EQ(piped.Output, "-");
    EXPECT_EQ(piped.Format, "bmp");

    // Inputs keep only names typed on the command line; the list is recorded only by its name.
    const TConvertOptions listed = ParseConvertOptions({"a.jpg", "--files-from", "-", "-0", "--output-dir", "out"});
    EXPECT_EQ(listed.Inputs, std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(listed.FilesFrom, "-");
    EXPECT_TRUE(listed.NulSeparated);
    // The list alone is enough input.
    EXPECT_TRUE(ParseConvertOptions({"--files-from=names.txt", "--output-dir", "out"}).Inputs.empty());

    // -1 means no level was given; every level from 0 to 9 is kept as typed.
    EXPECT_EQ(ParseConvertOptions({"a", "b.png"}).PngLevel, -1);
    for (int level = 0; level <= 9; ++level)
        EXPECT_EQ(ParseConvertOptions({"--png-level", std::to_string(level), "a", "b.png"}).PngLevel, level);
}

TEST(StreamOptions, UsageErrors)
{
    // Rejected: levels that are out of 0 to 9 or not numbers, -0 or --null without a list, a list
    // with a single named output, an empty or missing list name, "-" among inputs going to a
    // folder, --format with an output file, and -0 given a value.
    const std::vector<std::vector<std::string>> bad = {
        {"--png-level", "10", "a", "b.png"},
        {"--png-level", "-1", "a", "b.png"},
        {"--png-level", "fast", "a", "b.png"},
        {"--png-level"},
        {"-0", "a", "b.png"},
        {"--null", "a", "--output-dir", "d"},
        {"--files-from", "list", "a", "b.png"},
        {"--files-from", "", "--output-dir", "d"},
        {"--files-from"},
        {"-", "--output-dir", "d"},
        {"a.jpg", "-", "--output-dir", "d"},
        {"--format", "bmp", "-", "out.png"},
        {"-0=x", "--files-from", "l", "--output-dir", "d"},
    };
    for (const auto& args : bad)
        EXPECT_THROW(ParseConvertOptions(args), EUsageError) << ::testing::PrintToString(args);
}
