// mottel-convert: the desktop program's conversions from the command line, byte for byte.
#include "cli/ConvertFile.h"
#include "cli/Options.h"
#include "platform/Exceptions.h"
#include "png/DOZORU.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace mottel;
    TConvertOptions options;
    try {
        options = ParseConvertOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsageError& error) {
        std::fprintf(stderr, "mottel-convert: %s (try 'mottel-convert --help')\n", error.what());
        return 2;
    }
    if (options.ShowHelp) {
        std::fputs(ConvertUsage().c_str(), stdout);
        return 0;
    }
    if (options.ShowVersion) {
        std::printf("mottel-convert %s\n", MottelVersion);
        return 0;
    }
    TOutputType outputType;
    try {
        outputType = OutputTypeOf(options.Output);
    } catch (const ERangeError&) {
        std::fprintf(stderr, "mottel-convert: the output name must end in .bmp or .png (try 'mottel-convert --help')\n");
        return 2;
    }
    RegisterPngFormat();
    try {
        ConvertFile(options.Input, options.Output, outputType, options.Settings);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: not enough memory\n", options.Input.c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", options.Input.c_str(), error.what());
        return 1;
    }
    return 0;
}
