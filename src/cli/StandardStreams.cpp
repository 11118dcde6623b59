#include "cli/StandardStreams.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/JpegImage.h"
#include "platform/SizeLimits.h"
#include "platform/Stream.h"
#include "png/DOZORU.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mottel {

namespace {

// Enough of the start to tell the three formats apart (PNG's signature is the longest).
constexpr std::size_t SignatureLength = 8;

// No picture we are willing to decode comes in more bytes than its largest form: an
// uncompressed 32-bit BMP at the pixel limit, with room for headers and a palette.
constexpr std::uint64_t MaxStandardInputBytes = MaxPicturePixels * 4 + (std::uint64_t{1} << 20);

std::string systemReason(int error)
{
    return std::strerror(error);
}

bool startsWith(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> signature)
{
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

// Appends what the descriptor delivers until `bytes` holds `upTo` bytes or the data ends.
void readInto(int descriptor, const std::string& what, std::vector<std::uint8_t>& bytes, std::uint64_t upTo)
{
    constexpr std::size_t Block = 65536;
    while (bytes.size() < upTo) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(Block, upTo - bytes.size()));
        const std::size_t had = bytes.size();
        bytes.resize(had + want);
        const ssize_t got = ::read(descriptor, bytes.data() + had, want);
        const int error = errno;
        bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got == 0)
            return;
        if (got < 0 && error != EINTR)
            throw EReadError("Cannot read " + what + ": " + systemReason(error));
    }
}

// The picture class for the data's first bytes, or nothing.
std::unique_ptr<TGraphic> pictureForSignature(const std::vector<std::uint8_t>& bytes)
{
    if (startsWith(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}))
        return std::make_unique<TDOZORU>();
    if (startsWith(bytes, {0xFF, 0xD8, 0xFF}))
        return std::make_unique<TJPEGImage>();
    if (startsWith(bytes, {'B', 'M'}))
        return std::make_unique<TBitmap>();
    return nullptr;
}

} // namespace

std::unique_ptr<TGraphic> ReadStandardInputPicture()
{
    std::vector<std::uint8_t> bytes;
    // Look at the signature first, so that endless data that is no picture fails at once.
    readInto(STDIN_FILENO, "standard input", bytes, SignatureLength);
    std::unique_ptr<TGraphic> picture = pictureForSignature(bytes);
    if (!picture)
        throw EInvalidGraphic("Standard input holds no BMP, JPEG or PNG picture");
    readInto(STDIN_FILENO, "standard input", bytes, MaxStandardInputBytes + 1);
    if (bytes.size() > MaxStandardInputBytes)
        throw EInvalidGraphic("Standard input holds more bytes than any picture this program reads");
    TMemoryStream stream(std::move(bytes));
    picture->LoadFromStream(stream);
    if (picture->Width() <= 0 || picture->Height() <= 0)
        throw EInvalidGraphic("Standard input holds no picture");
    return picture;
}

void WriteStandardOutput(const std::vector<std::uint8_t>& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EWriteError("Cannot write to standard output: " + systemReason(errno));
        }
        written += static_cast<std::size_t>(n);
    }
}

std::vector<std::string> ReadNameList(const std::string& listName, char separator)
{
    std::vector<std::uint8_t> bytes;
    if (IsStandardStream(listName)) {
        readInto(STDIN_FILENO, "the list of names on standard input", bytes, UINT64_MAX);
    } else if (struct stat status{}; ::stat(listName.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
        // A pipe by name, as a shell's <(find ...) gives it; anything else but a regular file is
        // refused as a picture file is.
        const int descriptor = ::open(listName.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            throw EReadError("Cannot open file \"" + listName + "\": " + systemReason(errno));
        try {
            readInto(descriptor, "\"" + listName + "\"", bytes, UINT64_MAX);
        } catch (...) {
            ::close(descriptor);
            throw;
        }
        ::close(descriptor);
    } else {
        TMemoryStream stream;
        stream.LoadFromFile(listName);
        bytes = stream.Bytes();
    }
    std::vector<std::string> names;
    auto start = bytes.begin();
    while (start != bytes.end()) {
        const auto end = std::find(start, bytes.end(), static_cast<std::uint8_t>(separator));
        // A listed "-" is a file of that name, not standard input again.
        if (end != start)
            names.push_back(std::equal(start, end, StandardStreamName.begin(), StandardStreamName.end())
                                ? "./" + StandardStreamName
                                : std::string(start, end));
        start = end == bytes.end() ? end : end + 1;
    }
    return names;
}

} // namespace mottel
