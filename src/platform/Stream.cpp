#include "platform/Stream.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace mottel {

namespace {

std::string systemReason(int error) { return std::strerror(error); }

} // namespace

std::int64_t TStream::Size()
{
    const std::int64_t position = Seek(0, TSeekOrigin::Current);
    const std::int64_t size = Seek(0, TSeekOrigin::End);
    Seek(position, TSeekOrigin::Beginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, std::size_t count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::size_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    if (count < 0)
        throw EReadError("Stream read error");
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::int64_t>(count, 65536)));
    std::int64_t left = count;
    while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, 65536));
        source.ReadBuffer(block.data(), n);
        WriteBuffer(block.data(), n);
        left -= static_cast<std::int64_t>(n);
    }
    return count;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count)
{
    if (count == 0 || position_ >= bytes_.size())
        return 0;
    const std::size_t n = std::min(count, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count)
{
    // A block that cannot be had is a short write, which WriteBuffer reports.
    if (count == 0 || position_ > bytes_.max_size() || count > bytes_.max_size() - position_)
        return 0;
    if (position_ + count > bytes_.size()) {
        try {
            bytes_.resize(position_ + count);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    std::int64_t base = 0;
    if (origin == TSeekOrigin::Current)
        base = static_cast<std::int64_t>(position_);
    else if (origin == TSeekOrigin::End)
        base = static_cast<std::int64_t>(bytes_.size());
    // Saturate instead of overflowing; a position before the start is the start.
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target))
        target = offset < 0 ? 0 : std::numeric_limits<std::int64_t>::max();
    if (target < 0)
        target = 0;
    position_ = static_cast<std::size_t>(target);
    return target;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, TFileStream::Mode::OpenRead);
    const std::int64_t size = file.Size();
    bytes_.resize(static_cast<std::size_t>(size));
    file.ReadBuffer(bytes_.data(), bytes_.size());
    position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName)
{
    TSafeFileWriter writer(fileName);
    writer.Stream().WriteBuffer(bytes_.data(), bytes_.size());
    writer.Commit();
}

TFileStream::TFileStream(const std::string& fileName, Mode mode) : fileName_(fileName)
{
    file_ = std::fopen(fileName.c_str(), mode == Mode::OpenRead ? "rb" : "wb");
    if (!file_) {
        const int error = errno;
        if (mode == Mode::OpenRead)
            throw EReadError("Cannot open file \"" + fileName + "\": " + systemReason(error));
        throw EWriteError("Cannot create file \"" + fileName + "\": " + systemReason(error));
    }
    std::error_code ignored;
    if (mode == Mode::OpenRead && std::filesystem::is_directory(fileName, ignored)) {
        std::fclose(file_);
        file_ = nullptr;
        throw EReadError("Cannot open file \"" + fileName + "\": " + systemReason(EISDIR));
    }
}

TFileStream::~TFileStream()
{
    if (file_)
        std::fclose(file_);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count)
{
    return std::fread(buffer, 1, count, file_);
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count)
{
    const std::size_t written = std::fwrite(buffer, 1, count, file_);
    if (written != count)
        failed_ = true;
    return written;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::Beginning ? SEEK_SET
                     : origin == TSeekOrigin::Current   ? SEEK_CUR
                                                        : SEEK_END;
    if (!(origin == TSeekOrigin::Current && offset == 0))
        ::fseeko(file_, static_cast<off_t>(offset), whence);
    return static_cast<std::int64_t>(::ftello(file_));
}

void TFileStream::Close()
{
    if (!file_)
        return;
    const bool flushFailed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
    const int error = errno;
    const bool closeFailed = std::fclose(file_) != 0;
    file_ = nullptr;
    if (failed_ || flushFailed || closeFailed)
        throw EWriteError("Cannot write file \"" + fileName_ + "\": " + systemReason(error ? error : EIO));
}

TSafeFileWriter::TSafeFileWriter(const std::string& fileName) : fileName_(fileName)
{
    const std::filesystem::path target(fileName);
    std::string pattern = (target.has_parent_path() ? target.parent_path().string() + "/" : std::string())
                        + "." + target.filename().string() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw EWriteError("Cannot create file \"" + fileName + "\": " + systemReason(errno));
    ::close(fd);
    tempName_ = name.data();
    try {
        stream_ = new TFileStream(tempName_, TFileStream::Mode::Create);
    } catch (...) {
        std::remove(tempName_.c_str());
        throw;
    }
}

TSafeFileWriter::~TSafeFileWriter()
{
    delete stream_;
    if (!committed_)
        std::remove(tempName_.c_str());
}

void TSafeFileWriter::Commit()
{
    stream_->Close();
    // mkstemp makes the file private; give it the permissions a newly created file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::error_code ignored; // keeping mkstemp's private mode is no reason to fail the save
    std::filesystem::permissions(tempName_, static_cast<std::filesystem::perms>(0666 & ~mask), ignored);
    if (std::rename(tempName_.c_str(), fileName_.c_str()) != 0)
        throw EWriteError("Cannot write file \"" + fileName_ + "\": " + systemReason(errno));
    committed_ = true;
}

} // namespace mottel
