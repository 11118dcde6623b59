// Writes the small PNG files that seed the PNG fuzzer: write_png_seeds FOLDER
#include "ReaderSupport.h"

int main(int argc, char** argv)
{
    return mottel::test::writeFilesMain(argc, argv, mottel::test::pngSeedFiles());
}
