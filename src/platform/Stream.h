#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace mottel {

enum class TSeekOrigin { Beginning, Current, End };

// A byte stream. Read and Write move as many bytes as they can; ReadBuffer and WriteBuffer
// insist on the exact count and throw EReadError / EWriteError on a short transfer.
class TStream {
public:
    virtual ~TStream() = default;

    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::Beginning); }
    virtual std::int64_t Size();

    void ReadBuffer(void* buffer, std::size_t count);
    void WriteBuffer(const void* buffer, std::size_t count);
    // Copies count bytes from source (all of it from the start when count is 0).
    std::int64_t CopyFrom(TStream& source, std::int64_t count);

protected:
    // The message of a short write: what went wrong, as precisely as the stream knows it.
    virtual std::string WriteErrorMessage() const { return "Stream write error"; }
};

// A stream over a growable block of memory whose bytes can be reached in place.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }

    std::uint8_t* Memory() { return bytes_.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    void SetSize(std::size_t size)
    {
        bytes_.resize(size);
        if (position_ > size)
            position_ = size;
    }
    void Clear()
    {
        bytes_.clear();
        position_ = 0;
    }
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// A stream over a file. Open failures throw with the file name and the system's reason. Only a
// regular file opens for reading: a pipe or a device could block the read or never end.
class TFileStream : public TStream {
public:
    enum class Mode { OpenRead, Create };

    TFileStream(const std::string& fileName, Mode mode);
    // Writes to a descriptor open for writing, which the stream then owns; fileName is the name
    // its messages give.
    TFileStream(int descriptor, const std::string& fileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // Hands the buffered bytes to the system, throwing EWriteError with the reason when they
    // did not get there.
    void Flush();
    // Flushes and has the system start writing the bytes [offset, offset + count) to the disk
    // without waiting for them: a large file written early needs no long write when it is
    // closed or renamed. Only a hint; a file that cannot take it is left as it is.
    void StartWriteBack(std::int64_t offset, std::int64_t count);
    // Flushes and closes, throwing EWriteError when the data did not reach the file.
    void Close();
    const std::string& FileName() const { return fileName_; }
    int Descriptor() const { return file_ ? ::fileno(file_) : -1; }

protected:
    std::string WriteErrorMessage() const override;

private:
    std::FILE* file_ = nullptr;
    std::string fileName_;
    int writeError_ = 0; // errno of the first failed write, 0 while none failed
};

// Writes a file through a temporary file in the same folder that takes the target's place only
// in Commit, so that a failed write never leaves a partial file or destroys the old one.
// - The temporary file has no name at all where the file system allows it (it cannot outlive
//   the process); elsewhere it has a short hidden one, removed by ExitRemovingTemporaryFiles.
// - It is created with mode 0666 for the kernel to apply the umask, as for any new file; a file
//   replaced keeps its permission bits, and its owner and group where the process may set them.
// - A symbolic link is followed: the file it points to is replaced and the link stays.
// - A target that is no regular file (a device, a pipe) is written in place.
class TSafeFileWriter {
public:
    // unnamedTemporary false always uses a named temporary file (for tests of that road).
    explicit TSafeFileWriter(const std::string& fileName, bool unnamedTemporary = true);
    ~TSafeFileWriter(); // removes the temporary file unless committed
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    TFileStream& Stream() { return *stream_; }
    void Commit();

private:
    void CreateTemporary(bool unnamed);
    // descriptor: the unnamed temporary file's, still open (unused for a named one).
    void PutInPlace(int descriptor);

    std::string fileName_; // as given, for messages
    std::string target_;   // the file written: fileName_ with its symbolic links followed
    std::string folder_;   // target_'s folder
    std::string tempName_; // the named temporary file; empty while it has no name
    std::unique_ptr<TFileStream> stream_;
    bool inPlace_ = false;  // the target is a device or a pipe, written directly
    bool replaces_ = false; // a regular file of that name exists
    unsigned oldMode_ = 0;
    unsigned oldOwner_ = 0, oldGroup_ = 0;
    bool committed_ = false;
};

// Removes every named temporary file still in progress and ends the process at once with the
// status; for a signal that ends the program. Nothing can name a new temporary file after it.
[[noreturn]] void ExitRemovingTemporaryFiles(int status);

} // namespace mottel
