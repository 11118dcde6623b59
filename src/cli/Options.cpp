/*
 * Parses mottel-convert's arguments into TConvertOptions. Each option that changes the conversion
 * becomes a function pushed, in command-line order, onto Overrides, for the caller to apply to a
 * TConversionSettings; the other options set fields directly. Every malformed value throws
 * EUsageError with a message naming the option and the value. After the loop the collected file
 * names are checked against the form chosen: the folder form takes one or more inputs, the single
 * form exactly an input and an output; help and version skip those checks.
 */
#include "cli/Options.h"

#include "engine/DotCells.h"
#include "platform/ColorValue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>

namespace mottel {

namespace {

// Built once on first use; a function-local static is initialised safely even if several threads
// reach it first.
const std::map<std::string, TColorMode>& modeNames()
{
    static const std::map<std::string, TColorMode> names{
        {"simple2", cmSimple2}, {"color2", cmColor2}, {"color4", cmColor4}, {"mono", cmMonoTone}, {"none", cmNone}};
    return names;
}

// from_chars takes an optional leading '-' but no '+' or spaces; ptr != end refuses trailing text
// such as "12x", and a number outside int gives result_out_of_range, so it too is refused.
std::optional<int> parseInt(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

using TOverride = std::function<void(TConversionSettings&)>;

// "auto" switches automatic threshold back on and a number switches it off, so of several
// --threshold options the last one pushed decides, e.g. "--threshold 90 --threshold auto" ends
// automatic.
TOverride parseThreshold(const std::string& value)
{
    if (value == "auto")
        return [](TConversionSettings& settings) { settings.IsAutoThreshold = true; };
    const std::optional<int> threshold = parseInt(value);
    if (!threshold || *threshold < 0 || *threshold > 255)
        throw EUsageError("--threshold takes auto or an integer from 0 to 255, not '" + value + "'");
    return [threshold = *threshold](TConversionSettings& settings) {
        settings.IsAutoThreshold = false;
        settings.Threshold = threshold;
    };
}

TOverride parseColors(const std::string& value)
{
    // Splits at every comma and keeps empty pieces: "#000000,,#ffffff" gives three parts and a
    // trailing comma adds an empty fifth, so exactly four parts means exactly three commas.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        parts.push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() != 4)
        throw EUsageError("--colors takes four colours '#RRGGBB,#RRGGBB,#RRGGBB,#RRGGBB', darkest role first");
    std::array<std::int32_t, 4> colors{};
    for (std::size_t i = 0; i < 4; ++i) {
        // Each part must be the full #RRGGBB form; "#fff" or a space around the comma makes the
        // part invalid.
        const std::optional<std::int32_t> color = ParseHexColor(parts[i]);
        if (!color)
            throw EUsageError("--colors: '" + parts[i] + "' is not a colour of the form #RRGGBB");
        colors[i] = *color;
    }
    return [colors](TConversionSettings& settings) { settings.Colors = colors; };
}

TOverride parseDotSize(const std::string& value)
{
    const std::optional<int> size = parseInt(value);
    // The range comes from MinDotSize and MaxDotSize, and the message is built from them so it
    // always states the bounds checked.
    if (!size || *size < MinDotSize || *size > MaxDotSize)
        throw EUsageError("--dot-size takes an integer from " + std::to_string(MinDotSize) + " to "
                          + std::to_string(MaxDotSize) + ", not '" + value + "'");
    return [size = *size](TConversionSettings& settings) { settings.DotSize = size; };
}

TOverride parseSeed(const std::string& value)
{
    // Parsed as 64 bits so a value just past 32 bits is still read and then refused by the
    // UINT32_MAX check: 4294967296 is rejected rather than wrapped to 0. An unsigned parse refuses
    // a leading '-'.
    std::uint64_t seed = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, error] = std::from_chars(value.data(), end, seed);
    if (value.empty() || error != std::errc() || ptr != end || seed > UINT32_MAX)
        throw EUsageError("--seed takes an integer from 0 to 4294967295, not '" + value + "'");
    // A given start state means random dots, the same ones every time.
    return [seed = static_cast<std::uint32_t>(seed)](TConversionSettings& settings) {
        // A seed also turns on random dots, so --seed alone is enough for them.
        settings.IsRandom = true;
        settings.Seed = seed;
    };
}

int parseJobs(const std::string& value)
{
    const std::optional<int> jobs = parseInt(value);
    // Only a whole number from 1 to 1024 is taken.
    if (!jobs || *jobs < 1 || *jobs > 1024)
        throw EUsageError("-j takes a number of files at once from 1 to 1024, not '" + value + "'");
    return *jobs;
}

int parsePngLevel(const std::string& value)
{
    const std::optional<int> level = parseInt(value);
    // Outside 0..9 is refused; -1, zlib's default, is reachable only by giving no --png-level.
    if (!level || *level < 0 || *level > 9)
        throw EUsageError("--png-level takes a compression level from 0 to 9, not '" + value + "'");
    return *level;
}

} // namespace

std::optional<std::int32_t> ParseHexColor(const std::string& text)
{
    // Exactly a '#' and six characters; anything longer or shorter is refused before the digits
    // are read.
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    unsigned rgb = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        // Builds the value one hex digit at a time: for "#FF8000" rgb ends as 0xFF8000, so red
        // 255, green 128, blue 0.
        rgb = rgb * 16 + digit;
    }
    // Written red first; kept as the program's colour value, blue in the high byte.
    const unsigned red = rgb >> 16, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    return ColorValueOf(red, green, blue);
}

TConvertOptions ParseConvertOptions(const std::vector<std::string>& args)
{
    TConvertOptions options;
    std::vector<std::string> files;
    bool optionsEnded = false;
    bool formatGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone "-" is shorter than 2 characters, so it is a file name (a standard stream), as is
        // every argument after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool hasInlineValue = false;
        // Only arguments starting with "--" split at '='; "--mode=mono" gives the option "--mode"
        // and the value "mono".
        if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInlineValue = true;
        }
        // Without an inline value the next argument is consumed whatever it is, e.g. "--output-dir
        // -x" takes "-x" as the folder, and i moves past it.
        const auto takeValue = [&]() -> std::string {
            if (hasInlineValue)
                return value;
            if (i + 1 >= args.size())
                throw EUsageError(arg + " needs a value");
            return args[++i];
        };
        // Switches refuse an inline value, so "--median=1" is an error rather than ignored.
        const auto noValue = [&] {
            if (hasInlineValue)
                throw EUsageError(arg + " takes no value");
        };

        if (arg == "--help" || arg == "-h") {
            noValue();
            options.ShowHelp = true;
        } else if (arg == "--version") {
            noValue();
            options.ShowVersion = true;
        } else if (arg == "--mode") {
            const std::string mode = takeValue();
            const auto found = modeNames().find(mode);
            if (found == modeNames().end())
                throw EUsageError("--mode takes simple2, color2, color4, mono or none, not '" + mode + "'");
            // The mode found is captured by value, so the override does not depend on the map or
            // the text after parsing.
            options.Overrides.push_back([mode = found->second](TConversionSettings& s) { s.ColorMode = mode; });
        } else if (arg == "--threshold") {
            options.Overrides.push_back(parseThreshold(takeValue()));
        } else if (arg == "--colors") {
            options.Overrides.push_back(parseColors(takeValue()));
        } else if (arg == "--pre-blur") {
            noValue();
            options.Overrides.push_back([](TConversionSettings& s) { s.IsPreShadeOff = true; });
        } else if (arg == "--median") {
            noValue();
            options.Overrides.push_back([](TConversionSettings& s) { s.IsMedian = true; });
        } else if (arg == "--post-blur") {
            noValue();
            options.Overrides.push_back([](TConversionSettings& s) { s.IsShadeOff = true; });
        } else if (arg == "--random") {
            noValue();
            options.Overrides.push_back([](TConversionSettings& s) { s.IsRandom = true; });
        } else if (arg == "--seed") {
            options.Overrides.push_back(parseSeed(takeValue()));
        } else if (arg == "--dot-size") {
            options.Overrides.push_back(parseDotSize(takeValue()));
        } else if (arg == "--keep-alpha") {
            noValue();
            options.Overrides.push_back([](TConversionSettings& s) { s.KeepAlpha = true; });
        } else if (arg == "--settings") {
            noValue();
            options.UseSavedSettings = true;
        } else if (arg == "--output-dir") {
            options.OutputDir = takeValue();
            if (options.OutputDir.empty())
                throw EUsageError("--output-dir needs a folder name");
        } else if (arg == "--format") {
            options.Format = takeValue();
            formatGiven = true;
            if (options.Format != "png" && options.Format != "bmp")
                throw EUsageError("--format takes png or bmp, not '" + options.Format + "'");
        } else if (arg == "-j" || arg == "--jobs") {
            options.Jobs = parseJobs(takeValue());
        } else if (arg.rfind("-j", 0) == 0 && arg.rfind("--", 0) != 0) {
            options.Jobs = parseJobs(arg.substr(2));
        } else if (arg == "--indexed") {
            noValue();
            options.Indexed = true;
        } else if (arg == "--png-level") {
            options.PngLevel = parsePngLevel(takeValue());
        } else if (arg == "--files-from") {
            options.FilesFrom = takeValue();
            if (options.FilesFrom.empty())
                throw EUsageError("--files-from needs a file name, or - for standard input");
        } else if (arg == "-0" || arg == "--null") {
            noValue();
            options.NulSeparated = true;
        } else {
            throw EUsageError("unknown option " + arg);
        }
    }
    // Help and version return before any file check, so "--help" alone, with no files, is
    // accepted.
    if (options.ShowHelp || options.ShowVersion)
        return options;
    // -0 only says how LIST separates names, so without --files-from it has no meaning.
    if (options.NulSeparated && options.FilesFrom.empty())
        throw EUsageError("-0 goes with --files-from");
    if (options.IsBatch()) {
        if (files.empty() && options.FilesFrom.empty())
            throw EUsageError("no input file given");
        // Standard input holds one picture, which has no base name to write under in the folder.
        if (std::find(files.begin(), files.end(), "-") != files.end())
            throw EUsageError("standard input (-) is read only in the form INPUT OUTPUT, not with --output-dir");
        // The list file named by FilesFrom is not read here; only the names on the command line
        // are stored.
        options.Inputs = files;
        return options;
    }
    // The list form needs the folder form, since several inputs cannot share one OUTPUT.
    if (!options.FilesFrom.empty())
        throw EUsageError("--files-from goes with --output-dir");
    // Standard output has no name to say its type; --format says it there.
    if (formatGiven && !(files.size() == 2 && files[1] == "-"))
        throw EUsageError("--format goes with --output-dir or the output -; an output file's name says its type");
    // Exactly two names: e.g. one name gives "an input and an output file are needed", three give
    // the too-many message.
    if (files.size() != 2)
        throw EUsageError(files.size() < 2 ? "an input and an output file are needed"
                                           : "too many file names (several inputs need --output-dir)");
    options.Inputs = {files[0]};
    options.Output = files[1];
    return options;
}

std::string ConvertUsage()
{
    // The help text; the option names, ranges and defaults it states must be kept in step with the
    // checks above.
    return "Usage: mottel-convert [options] INPUT OUTPUT\n"
           "       mottel-convert [options] INPUT... --output-dir DIR\n"
           "       mottel-convert [options] --files-from LIST [-0] --output-dir DIR\n"
           "Turns pictures (BMP, JPEG, PNG) into dot pictures, as the Mottel desktop program does.\n"
           "The output is BMP or PNG: for OUTPUT its name says which, in a folder --format does.\n"
           "INPUT - reads standard input (any of the three types); OUTPUT - writes standard\n"
           "output, as --format says (default png).\n"
           "\n"
           "  --mode simple2|color2|color4|mono|none\n"
           "                       conversion (default color2; none runs only the filters)\n"
           "  --threshold auto|0..255\n"
           "                       threshold of the simple2 mode (default auto)\n"
           "  --pre-blur           blur before the conversion\n"
           "  --median             median filter after the conversion\n"
           "  --post-blur          blur after the conversion and the median filter\n"
           "  --random             seed the dots from the clock (default: reproducible dots)\n"
           "  --seed N             random dots that start from the state N (0..4294967295):\n"
           "                       the same N gives the same dots; --seed 0 gives the dots\n"
           "                       of the default\n"
           "  --colors '#RRGGBB,#RRGGBB,#RRGGBB,#RRGGBB'\n"
           "                       the four output colours, darkest role first\n"
           "                       (default #000000,#555555,#aaaaaa,#ffffff)\n"
           "  --dot-size N         make each dot N x N pixels (1..64, default 1): the picture\n"
           "                       is converted as the means of its N x N blocks\n"
           "  --keep-alpha         keep a PNG's transparency: the colours are converted as\n"
           "                       if over white and the output keeps the alpha (PNG with\n"
           "                       alpha, or a 32-bit BMP; --indexed pictures hold none)\n"
           "  --settings           start from the mode, switches, colours, dot size and\n"
           "                       transparency the desktop program saved (options given\n"
           "                       here still apply)\n"
           "  --output-dir DIR     write each INPUT's result to DIR under its own base name\n"
           "  --format png|bmp     the type of the files written to DIR or to standard output\n"
           "                       (default png)\n"
           "  -j N                 convert N files at once (default: one per core)\n"
           "  --indexed            write a palette picture holding just the result's colours:\n"
           "                       1 bit for two colours, 4 bits for four, 8-bit grey for mono\n"
           "  --png-level 0..9     PNG compression, 0 none to 9 smallest (default: zlib's, 6)\n"
           "  --files-from LIST    also convert the files named in LIST, one per line\n"
           "                       (- reads the list from standard input)\n"
           "  -0, --null           the names in LIST end in NUL, as find -print0 writes them\n"
           "  --help               show this help\n"
           "  --version            show the version\n"
           "\n"
           "Exit status: 0 done, 1 an input could not be converted or its output written\n"
           "(each such file is named on standard error; the others are still converted),\n"
           "2 the command line could not be understood.\n";
}

} // namespace mottel
