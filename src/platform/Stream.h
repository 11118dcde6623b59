#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
    void SetSize(std::size_t size) { bytes_.resize(size); if (position_ > size) position_ = size; }
    void Clear() { bytes_.clear(); position_ = 0; }
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// A stream over a file. Open failures throw with the file name and the system's reason.
class TFileStream : public TStream {
public:
    enum class Mode { OpenRead, Create };

    TFileStream(const std::string& fileName, Mode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // Flushes and closes, throwing EWriteError when the data did not reach the file.
    void Close();
    const std::string& FileName() const { return fileName_; }

private:
    std::FILE* file_ = nullptr;
    std::string fileName_;
    bool failed_ = false;
};

// Writes a file through a temporary file in the same folder that is renamed over the target
// only by Commit, so that a failed write never leaves a partial file or destroys the old one.
class TSafeFileWriter {
public:
    explicit TSafeFileWriter(const std::string& fileName);
    ~TSafeFileWriter(); // removes the temporary file unless committed
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    TStream& Stream() { return *stream_; }
    void Commit();

private:
    std::string fileName_;
    std::string tempName_;
    TFileStream* stream_ = nullptr;
    bool committed_ = false;
};

} // namespace mottel
