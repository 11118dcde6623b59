#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// The shared reference pictures: MOTTEL_TESTDATA_DIR from the environment, else the folder the
// build was configured with, else shared/testdata beside the checkout.
inline std::string testDataDir()
{
    if (const char* dir = std::getenv("MOTTEL_TESTDATA_DIR"))
        return dir;
#ifdef MOTTEL_TESTDATA_DIR
    return MOTTEL_TESTDATA_DIR;
#else
    return (std::filesystem::path(__FILE__).parent_path() / "../../shared/testdata").string();
#endif
}
