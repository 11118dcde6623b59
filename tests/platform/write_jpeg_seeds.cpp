// Writes the small JPEG files that seed the JPEG fuzzer: write_jpeg_seeds FOLDER
#include "JpegFixtures.h"

int main(int argc, char** argv)
{
    return mottel::test::writeFilesMain(argc, argv, mottel::test::jpegSeedFiles());
}
