// Writes the small BMP files of the tests into a folder, as seeds for the BMP fuzzer.
#include "BmpFixtures.h"

int main(int argc, char** argv)
{
    return mottel::test::writeFilesMain(argc, argv, mottel::test::bmpSeedFiles());
}
