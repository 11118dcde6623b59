#include "platform/Stream.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace mottel {

namespace {

std::string systemReason(int error)
{
    return std::strerror(error);
}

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
        throw EWriteError(WriteErrorMessage());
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
    if (mode == Mode::Create) {
        file_ = std::fopen(fileName.c_str(), "wb");
        if (!file_)
            throw EWriteError("Cannot create file \"" + fileName + "\": " + systemReason(errno));
        return;
    }
    const auto refuse = [&](int error) {
        throw EReadError("Cannot open file \"" + fileName + "\": " + systemReason(error));
    };
    // Looked at before it is opened: opening a pipe for reading waits for a writer, and a
    // device may do something of its own when opened.
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0)
        refuse(errno);
    if (S_ISDIR(status.st_mode))
        refuse(EISDIR);
    if (!S_ISREG(status.st_mode))
        throw EReadError("Cannot open file \"" + fileName + "\": not a regular file");
    // Non-blocking, and looked at again once open, in case the name now stands for another file.
    const int descriptor = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        refuse(errno);
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw EReadError("Cannot open file \"" + fileName + "\": not a regular file");
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    file_ = ::fdopen(descriptor, "rb");
    if (!file_) {
        const int error = errno;
        ::close(descriptor);
        refuse(error);
    }
}

TFileStream::TFileStream(int descriptor, const std::string& fileName) : fileName_(fileName)
{
    file_ = ::fdopen(descriptor, "wb");
    if (!file_) {
        const int error = errno;
        ::close(descriptor);
        throw EWriteError("Cannot create file \"" + fileName + "\": " + systemReason(error));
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
    errno = 0;
    const std::size_t written = std::fwrite(buffer, 1, count, file_);
    if (written != count && writeError_ == 0)
        writeError_ = errno ? errno : EIO;
    return written;
}

std::string TFileStream::WriteErrorMessage() const
{
    return "Cannot write file \"" + fileName_ + "\": " + systemReason(writeError_ ? writeError_ : EIO);
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::Beginning ? SEEK_SET
                       : origin == TSeekOrigin::Current ? SEEK_CUR
                                                        : SEEK_END;
    if (!(origin == TSeekOrigin::Current && offset == 0))
        ::fseeko(file_, static_cast<off_t>(offset), whence);
    return static_cast<std::int64_t>(::ftello(file_));
}

void TFileStream::Flush()
{
    errno = 0;
    if ((std::fflush(file_) != 0 || std::ferror(file_) != 0) && writeError_ == 0)
        writeError_ = errno ? errno : EIO;
    if (writeError_ != 0)
        throw EWriteError(WriteErrorMessage());
}

void TFileStream::StartWriteBack(std::int64_t offset, std::int64_t count)
{
    Flush();
    ::sync_file_range(::fileno(file_), static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
}

void TFileStream::Close()
{
    if (!file_)
        return;
    errno = 0;
    if ((std::fflush(file_) != 0 || std::ferror(file_) != 0) && writeError_ == 0)
        writeError_ = errno ? errno : EIO;
    errno = 0;
    if (std::fclose(file_) != 0 && writeError_ == 0)
        writeError_ = errno ? errno : EIO;
    file_ = nullptr;
    if (writeError_ != 0)
        throw EWriteError(WriteErrorMessage());
}

namespace {

// The named temporary files in progress, for ExitRemovingTemporaryFiles. Naming a file and
// entering it here happen under the one lock, so the exit sees every name that exists.
std::mutex& temporaryFilesLock()
{
    static std::mutex lock;
    return lock;
}

std::set<std::string>& temporaryFiles()
{
    static std::set<std::string> names;
    return names;
}

// The file a name stands for once its symbolic links are followed (the last one may point to
// nothing yet: that is where the file goes).
std::string followLinks(const std::string& fileName)
{
    std::string path = fileName;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size())
            return path;
        const std::string to(link.data(), static_cast<std::size_t>(length));
        const std::size_t slash = path.find_last_of('/');
        path = to.front() == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
    }
    throw EWriteError("Cannot create file \"" + fileName + "\": " + systemReason(ELOOP));
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A hidden name beside the target: "." + its name + "." + six letters, the name shortened so
// that the whole fits the longest name a folder takes.
std::string temporaryNameFor(const std::string& folder, const std::string& target)
{
    static thread_local std::mt19937 random(std::random_device{}());
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::size_t slash = target.find_last_of('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t room = (longest > 0 ? static_cast<std::size_t>(longest) : 255) - 8;
    if (name.size() > room) {
        name.resize(room);
        // Cut between characters, not inside one.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
            name.pop_back();
        if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80) != 0)
            name.pop_back();
    }
    std::string suffix(6, 'x');
    for (char& c : suffix)
        c = Letters[random() % (sizeof Letters - 1)];
    return (folder == "/" ? "" : folder) + "/." + name + "." + suffix;
}

} // namespace

TSafeFileWriter::TSafeFileWriter(const std::string& fileName, bool unnamedTemporary)
    : fileName_(fileName), target_(followLinks(fileName)), folder_(folderOf(target_))
{
    struct stat status {};
    if (::stat(target_.c_str(), &status) == 0) {
        if (S_ISREG(status.st_mode)) {
            replaces_ = true;
            oldMode_ = status.st_mode & 07777;
            oldOwner_ = status.st_uid;
            oldGroup_ = status.st_gid;
        } else if (!S_ISDIR(status.st_mode)) {
            // A device or a pipe cannot be replaced by a file: write to it.
            const int descriptor = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (descriptor < 0)
                throw EWriteError("Cannot create file \"" + fileName_ + "\": " + systemReason(errno));
            inPlace_ = true;
            stream_ = std::make_unique<TFileStream>(descriptor, fileName_);
            return;
        }
    }
    CreateTemporary(unnamedTemporary);
}

void TSafeFileWriter::CreateTemporary(bool unnamed)
{
    int descriptor = -1;
    // Mode 0666 and no umask of our own: the kernel applies the process's umask, as it does to
    // every new file. (Reading the umask means setting it, which races with other threads.)
#ifdef O_TMPFILE
    if (unnamed && ::access("/proc/self/fd", X_OK) == 0) {
        descriptor = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // File systems without unnamed files say so in one of these ways; the others are real.
        if (descriptor < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            throw EWriteError("Cannot create file \"" + fileName_ + "\": " + systemReason(errno));
    }
#endif
    if (descriptor < 0) {
        const std::lock_guard lock(temporaryFilesLock());
        for (int attempt = 0; descriptor < 0; ++attempt) {
            std::string name = temporaryNameFor(folder_, target_);
            descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor >= 0) {
                temporaryFiles().insert(name);
                tempName_ = std::move(name);
            } else if (errno != EEXIST || attempt == 100) {
                throw EWriteError("Cannot create file \"" + fileName_ + "\": " + systemReason(errno));
            }
        }
    }
    try {
        stream_ = std::make_unique<TFileStream>(descriptor, fileName_);
    } catch (...) {
        if (!tempName_.empty()) {
            const std::lock_guard lock(temporaryFilesLock());
            ::unlink(tempName_.c_str());
            temporaryFiles().erase(tempName_);
        }
        throw;
    }
}

TSafeFileWriter::~TSafeFileWriter()
{
    stream_.reset();
    if (!committed_ && !tempName_.empty()) {
        const std::lock_guard lock(temporaryFilesLock());
        ::unlink(tempName_.c_str());
        temporaryFiles().erase(tempName_);
    }
}

void TSafeFileWriter::Commit()
{
    if (inPlace_) {
        stream_->Close();
        committed_ = true;
        return;
    }
    stream_->Flush();
    const int descriptor = stream_->Descriptor();
    if (replaces_) {
        // Owner first: changing it may clear the set-user-ID bits the mode then restores.
        // Only the superuser may give a file away; anyone else keeps the file as their own.
        [[maybe_unused]] const int ignored = ::fchown(descriptor, oldOwner_, oldGroup_);
        ::fchmod(descriptor, static_cast<mode_t>(oldMode_));
    }
    // The file takes its name only once closing it has said every byte was written. An unnamed
    // file is named through a descriptor of its own, which outlives the stream.
    const int named = tempName_.empty() ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1;
    if (tempName_.empty() && named < 0)
        throw EWriteError("Cannot write file \"" + fileName_ + "\": " + systemReason(errno));
    const auto closeNamed = [named] {
        if (named >= 0)
            ::close(named);
    };
    try {
        stream_->Close();
        PutInPlace(named);
    } catch (...) {
        closeNamed();
        throw;
    }
    closeNamed();
    committed_ = true;
}

void TSafeFileWriter::PutInPlace(int descriptor)
{
    const auto fail = [&](int error) {
        throw EWriteError("Cannot write file \"" + fileName_ + "\": " + systemReason(error));
    };
    const std::lock_guard lock(temporaryFilesLock());
    if (tempName_.empty()) {
        // An unnamed file gets its name through the process's view of its descriptors: the
        // target's own when there is none yet, else a temporary one renamed over the target.
        const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
        if (!replaces_) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return;
            if (errno != EEXIST)
                fail(errno);
        }
        for (int attempt = 0; tempName_.empty(); ++attempt) {
            std::string name = temporaryNameFor(folder_, target_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                tempName_ = std::move(name);
            else if (errno != EEXIST || attempt == 100)
                fail(errno);
        }
    }
    if (std::rename(tempName_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempName_.c_str());
        temporaryFiles().erase(tempName_);
        tempName_.clear();
        fail(error);
    }
    temporaryFiles().erase(tempName_);
    tempName_.clear();
}

void ExitRemovingTemporaryFiles(int status)
{
    // Never unlocked: the process ends while holding it, so no file is named behind its back.
    temporaryFilesLock().lock();
    for (const std::string& name : temporaryFiles())
        ::unlink(name.c_str());
    std::_Exit(status);
}

} // namespace mottel
