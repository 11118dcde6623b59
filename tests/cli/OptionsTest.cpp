/*
 * Tests the convert tool's command-line parsing. ParseConvertOptions turns an argument list into
 * TConvertOptions, and SettingsOver lays the parsed choices over a base TConversionSettings, which
 * is either empty or previously saved. The cases cover defaults, each option's effect, the mode
 * names, rejected input thrown as EUsageError, the "--" terminator, help and version without
 * files, and the batch form. The last case checks that every option is listed in both
 * ConvertUsage() and the page read from MOTTEL_HELP_PAGE.
 */
#include "cli/Options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace mottel;

TEST(ConvertOptions, Defaults)
{
    // With no flags, two positional arguments are read as one input followed by the output.
    const TConvertOptions options = ParseConvertOptions({"in.bmp", "out.bmp"});
    EXPECT_EQ(options.Inputs, std::vector<std::string>{"in.bmp"});
    EXPECT_EQ(options.Output, "out.bmp");
    EXPECT_FALSE(options.IsBatch() || options.Indexed || options.UseSavedSettings);
    // Laying the options over a value-initialized base shows what they supply by default: color2
    // mode, an automatic threshold, and a gray ramp in steps of 0x55.
    const TConversionSettings settings = options.SettingsOver({});
    EXPECT_EQ(settings.ColorMode, cmColor2);
    EXPECT_TRUE(settings.IsAutoThreshold);
    EXPECT_FALSE(settings.IsRandom || settings.IsMedian || settings.IsPreShadeOff || settings.IsShadeOff);
    EXPECT_EQ(settings.Colors, (std::array<std::int32_t, 4>{0, 0x555555, 0xAAAAAA, 0xFFFFFF}));
}

TEST(ConvertOptions, EveryOption)
{
    // This mixes the separate-value form with the "--name=value" form, and the colors use
    // mixed-case hex digits.
    const TConvertOptions options =
        ParseConvertOptions({"--mode", "color4", "--threshold=17", "--pre-blur", "--median", "--post-blur", "--random",
                             "--colors", "#102030,#405060,#708090,#A0b0C0", "a.bmp", "b.png"});
    const TConversionSettings settings = options.SettingsOver({});
    EXPECT_EQ(settings.ColorMode, cmColor4);
    EXPECT_FALSE(settings.IsAutoThreshold);
    EXPECT_EQ(settings.Threshold, 17);
    // --pre-blur sets IsPreShadeOff and --post-blur sets IsShadeOff, while an explicit threshold
    // clears IsAutoThreshold.
    EXPECT_TRUE(settings.IsPreShadeOff && settings.IsMedian && settings.IsShadeOff && settings.IsRandom);
    // Written red first, kept blue-high.
    EXPECT_EQ(settings.Colors, (std::array<std::int32_t, 4>{0x302010, 0x605040, 0x908070, 0xC0B0A0}));
}

TEST(ConvertOptions, ModeNames)
{
    const std::pair<const char*, TColorMode> modes[] = {
        {"simple2", cmSimple2}, {"color2", cmColor2}, {"color4", cmColor4}, {"mono", cmMonoTone}, {"none", cmNone}};
    // Each name is tried with the shortest valid argument list, and the failing name is appended
    // to the message.
    for (const auto& [name, code] : modes)
        EXPECT_EQ(ParseConvertOptions({"--mode", name, "a", "b"}).SettingsOver({}).ColorMode, code) << name;
}

TEST(ConvertOptions, UsageErrors)
{
    // Rejected cases include: missing or extra positionals, an unknown mode, an option with no
    // value, thresholds 256, -1 or non-decimal, palettes without exactly four six-digit hex
    // entries, values given to plain flags, --format outside batch mode or naming gif, batch with
    // no input, bad -j counts, dot sizes 0, 65 or fractional, and seeds negative, above
    // 4294967295, hex or empty.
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
        {"--format", "png", "a", "b.png"},
        {"--format", "gif", "a", "--output-dir", "d"},
        {"--output-dir", "d"},
        {"-j", "0", "a", "--output-dir", "d"},
        {"-jx", "a", "--output-dir", "d"},
        {"--settings=file", "a", "b"},
        {"--dot-size", "0", "a", "b"},
        {"--dot-size", "65", "a", "b"},
        {"--dot-size", "2.5", "a", "b"},
        {"--seed", "-1", "a", "b"},
        {"--seed", "4294967296", "a", "b"},
        {"--seed", "0x10", "a", "b"},
        {"--seed", "", "a", "b"},
        {"--keep-alpha=1", "a", "b"},
    };
    for (const auto& args : bad)
        EXPECT_THROW(ParseConvertOptions(args), EUsageError) << ::testing::PrintToString(args);
}

TEST(ConvertOptions, DoubleDashEndsOptions)
{
    // After "--", words starting with dashes count as file names.
    const TConvertOptions options = ParseConvertOptions({"--", "-in.bmp", "--out.bmp"});
    EXPECT_EQ(options.Inputs, std::vector<std::string>{"-in.bmp"});
    EXPECT_EQ(options.Output, "--out.bmp");
}

TEST(ConvertOptions, HelpAndVersionNeedNoFiles)
{
    // These succeed even without the two positionals whose absence otherwise throws, as the empty
    // list in UsageErrors does.
    EXPECT_TRUE(ParseConvertOptions({"--help"}).ShowHelp);
    EXPECT_TRUE(ParseConvertOptions({"--version"}).ShowVersion);
}

TEST(ConvertOptions, BatchForm)
{
    // Options and inputs may interleave. With --output-dir, every positional is an input, and -j
    // takes its count attached or separate.
    const TConvertOptions options =
        ParseConvertOptions({"a.jpg", "--output-dir", "out", "b.png", "-j3", "--format=bmp", "--indexed", "c.bmp"});
    EXPECT_TRUE(options.IsBatch());
    EXPECT_EQ(options.Inputs, (std::vector<std::string>{"a.jpg", "b.png", "c.bmp"}));
    EXPECT_EQ(options.OutputDir, "out");
    EXPECT_EQ(options.Format, "bmp");
    EXPECT_EQ(options.Jobs, 3);
    EXPECT_TRUE(options.Indexed);
    EXPECT_EQ(ParseConvertOptions({"-j", "2", "a", "--output-dir", "o"}).Jobs, 2);
}

TEST(ConvertOptions, CommandLineOverridesTheSavedSettings)
{
    TConversionSettings saved;
    saved.ColorMode = cmColor4;
    saved.IsMedian = true;
    saved.Colors = {1, 2, 3, 4};
    // --settings only records UseSavedSettings, and its position among the flags does not matter.
    // The merge happens in SettingsOver, where given options replace saved fields and the rest
    // keep their saved values.
    const TConvertOptions options = ParseConvertOptions({"--post-blur", "--settings", "--mode", "mono", "a", "b"});
    EXPECT_TRUE(options.UseSavedSettings);
    const TConversionSettings settings = options.SettingsOver(saved);
    EXPECT_EQ(settings.ColorMode, cmMonoTone);
    // IsMedian comes from the saved settings and IsShadeOff from --post-blur.
    EXPECT_TRUE(settings.IsMedian && settings.IsShadeOff);
    EXPECT_EQ(settings.Colors, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
}

TEST(ConvertOptions, DotSizeSeedAndTransparency)
{
    const TConversionSettings defaults = ParseConvertOptions({"a", "b"}).SettingsOver({});
    EXPECT_EQ(defaults.DotSize, 1);
    EXPECT_FALSE(defaults.KeepAlpha);
    // Without --seed, Seed stays empty instead of taking a default number.
    EXPECT_FALSE(defaults.Seed.has_value());

    const TConversionSettings settings =
        ParseConvertOptions({"--dot-size", "64", "--keep-alpha", "--seed=4294967295", "a", "b"}).SettingsOver({});
    EXPECT_EQ(settings.DotSize, 64);
    EXPECT_TRUE(settings.KeepAlpha);
    // A seed means random dots from that state.
    EXPECT_TRUE(settings.IsRandom);
    // 4294967295 is accepted here, while 4294967296 is rejected in UsageErrors.
    EXPECT_EQ(settings.Seed, 4294967295u);
    // Zero is kept as a real seed, distinct from having no seed.
    EXPECT_EQ(ParseConvertOptions({"--seed", "0", "a", "b"}).SettingsOver({}).Seed, 0u);

    // Over the saved settings, as the other options.
    TConversionSettings saved;
    saved.DotSize = 5;
    saved.KeepAlpha = true;
    // The saved dot size of 5 survives unless --dot-size is given, and then 2 wins.
    EXPECT_EQ(ParseConvertOptions({"--settings", "a", "b"}).SettingsOver(saved).DotSize, 5);
    EXPECT_EQ(ParseConvertOptions({"--settings", "--dot-size", "2", "a", "b"}).SettingsOver(saved).DotSize, 2);
}

TEST(ConvertOptions, HelpAndTheHelpPageDescribeEveryOption)
{
    std::ifstream file(MOTTEL_HELP_PAGE);
    std::stringstream page;
    page << file.rdbuf();
    // Stopping here on an unread or empty page avoids a failure for every option below.
    ASSERT_FALSE(page.str().empty());
    for (const char* option : {"--mode", "--threshold", "--pre-blur", "--median", "--post-blur", "--random", "--seed",
                               "--colors", "--dot-size", "--keep-alpha", "--settings", "--output-dir", "--format", "-j",
                               "--indexed", "--help", "--version"}) {
        // Usage must list each option indented by two spaces and followed by a space, and the page
        // must have it directly after a <code> tag.
        EXPECT_NE(ConvertUsage().find(std::string("  ") + option + " "), std::string::npos) << option;
        EXPECT_NE(page.str().find(std::string("<code>") + option), std::string::npos) << option;
    }
}
