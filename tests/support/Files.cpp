/*
 * Reads and writes whole files, throwing std::runtime_error with the path when that fails, lists a
 * folder's regular files in sorted order, and provides a main that writes named files into a
 * folder. readText builds on readFile, and writeFilesMain on writeFile.
 */
#include "support/Files.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mottel::test {

namespace fs = std::filesystem;

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A directory is refused by name, since on some systems an ifstream opens one and then reads
    // nothing.
    if (!in || fs::is_directory(path))
        throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const fs::path& path)
{
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing first means a failure while flushing the buffered bytes also reaches the check.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<fs::path> filesIn(const fs::path& folder, std::string_view extension, bool recursive)
{
    std::vector<fs::path> files;
    const auto take = [&](const fs::directory_entry& entry) {
        // The extension is compared with its dot, as in ".png"; an empty one takes every file.
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")
            && (extension.empty() || entry.path().extension() == extension))
            files.push_back(entry.path());
    };
    // The error_code overloads never throw: a missing folder gives an empty list, and an error
    // mid-walk stops with what was found so far.
    std::error_code error;
    if (recursive) {
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            take(*it);
    } else {
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            take(*it);
    }
    std::sort(files.begin(), files.end());
    return files;
}

int writeFilesMain(int argc, char** argv, const std::vector<NamedFile>& files)
{
    // Returns 2 for wrong usage and 1 at the first file that cannot be written; later files are
    // then not written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    try {
        for (const NamedFile& file : files)
            writeFile(fs::path(argv[1]) / file.name, file.bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace mottel::test
