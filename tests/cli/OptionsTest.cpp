#include "cli/Options.h"

#include <gtest/gtest.h>

using namespace mottel;

TEST(ConvertOptions, Defaults)
{
    const TConvertOptions options = ParseConvertOptions({"in.bmp", "out.bmp"});
    EXPECT_EQ(options.Input, "in.bmp");
    EXPECT_EQ(options.Output, "out.bmp");
    EXPECT_EQ(options.Settings.ColorMode, cmColor2);
    EXPECT_TRUE(options.Settings.IsAutoThreshold);
    EXPECT_FALSE(options.Settings.IsRandom || options.Settings.IsMedian || options.Settings.IsPreShadeOff
                 || options.Settings.IsShadeOff);
    EXPECT_EQ(options.Settings.Colors, (std::array<std::int32_t, 4>{0, 0x555555, 0xAAAAAA, 0xFFFFFF}));
}

TEST(ConvertOptions, EveryOption)
{
    const TConvertOptions options = ParseConvertOptions(
        {"--mode", "color4", "--threshold=17", "--pre-blur", "--median", "--post-blur", "--random",
         "--colors", "#102030,#405060,#708090,#A0b0C0", "a.bmp", "b.png"});
    EXPECT_EQ(options.Settings.ColorMode, cmColor4);
    EXPECT_FALSE(options.Settings.IsAutoThreshold);
    EXPECT_EQ(options.Settings.Threshold, 17);
    EXPECT_TRUE(options.Settings.IsPreShadeOff && options.Settings.IsMedian && options.Settings.IsShadeOff
                && options.Settings.IsRandom);
    // Written red first, kept blue-high.
    EXPECT_EQ(options.Settings.Colors, (std::array<std::int32_t, 4>{0x302010, 0x605040, 0x908070, 0xC0B0A0}));
}

TEST(ConvertOptions, ModeNames)
{
    const std::pair<const char*, std::int32_t> modes[] = {
        {"simple2", cmSimple2}, {"color2", cmColor2}, {"color4", cmColor4}, {"mono", cmMonoTone}, {"none", cmNone}};
    for (const auto& [name, code] : modes)
        EXPECT_EQ(ParseConvertOptions({"--mode", name, "a", "b"}).Settings.ColorMode, code) << name;
}

TEST(ConvertOptions, UsageErrors)
{
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"only-one.bmp"},
        {"a", "b", "c"},
        {"--mode", "color3", "a", "b"},
        {"--mode"},
        {"--threshold", "256", "a", "b"},
        {"--threshold", "-1", "a", "b"},
        {"--threshold", "12a", "a", "b"},
        {"--threshold", "", "a", "b"},
        {"--colors", "#000000,#555555,#aaaaaa", "a", "b"},
        {"--colors", "#000000,#555555,#aaaaaa,white", "a", "b"},
        {"--colors", "#000000,#555555,#aaaaaa,#fffffff", "a", "b"},
        {"--median=yes", "a", "b"},
        {"--frobnicate", "a", "b"},
    };
    for (const auto& args : bad)
        EXPECT_THROW(ParseConvertOptions(args), EUsageError) << ::testing::PrintToString(args);
}

TEST(ConvertOptions, DoubleDashEndsOptions)
{
    const TConvertOptions options = ParseConvertOptions({"--", "-in.bmp", "--out.bmp"});
    EXPECT_EQ(options.Input, "-in.bmp");
    EXPECT_EQ(options.Output, "--out.bmp");
}

TEST(ConvertOptions, HelpAndVersionNeedNoFiles)
{
    EXPECT_TRUE(ParseConvertOptions({"--help"}).ShowHelp);
    EXPECT_TRUE(ParseConvertOptions({"--version"}).ShowVersion);
}
