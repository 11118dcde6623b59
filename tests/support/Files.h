#pragma once

// Files for the tests: whole files in and out, and the files of a folder of test data.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mottel::test {

using Bytes = std::vector<std::uint8_t>;

// The whole file. A file that cannot be read throws std::runtime_error naming it, so missing
// test data fails the test that needed it.
Bytes readFile(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);

// Creates or replaces the file; throws std::runtime_error naming it when it cannot be written.
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

// The regular files of a folder (and of its subfolders when recursive), sorted by path, leaving
// out hidden files; only those with the extension (".png") when one is given. A missing folder
// gives none, so that tables can be built while tests are registered: whoever reads a table
// from disk also checks that it is not empty.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, std::string_view extension = {},
                                           bool recursive = false);

// A file made by the tests, by name: the seeds of the fuzzers among them.
struct NamedFile {
    std::string name;
    Bytes bytes;
};

// The main of a program that writes such files into the folder given as its one argument.
int writeFilesMain(int argc, char** argv, const std::vector<NamedFile>& files);

} // namespace mottel::test
