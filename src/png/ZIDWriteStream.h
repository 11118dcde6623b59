#pragma once

// The buffered big-endian output stream under the PNG writer, and its picture layer.

#include "png/ZIDReadStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mottel {

class TBitmap;
class TStream;

// Writes big-endian numbers and blocks to a stream through a 64 KiB buffer; blocks of 65520
// bytes and more go straight to the target. Once Stopped is set every write is ignored. A target
// that takes fewer bytes than given raises the stream's write error.
class TZIDCustomWriteStream {
public:
    static constexpr std::size_t BufferSize = 65536;
    // Blocks at least this long bypass the buffer.
    static constexpr std::size_t DirectWriteSize = 65520;

    TZIDCustomWriteStream();
    virtual ~TZIDCustomWriteStream() = default;
    TZIDCustomWriteStream(const TZIDCustomWriteStream&) = delete;
    TZIDCustomWriteStream& operator=(const TZIDCustomWriteStream&) = delete;

    void BeginWrite(TStream& target);
    // A count of 0 or less sets Stopped.
    void WriteBuffer(const void* data, std::int64_t count);
    void WriteLongBE(std::uint32_t value);
    // Hands the buffered bytes to the target.
    void FlushBuffer();
    std::size_t BufferedBytes() const { return held_; }

    void StartProgress();
    // Sections of the output side always count units.
    void BeginProgressSection(std::int64_t total, int percent);
    void StepProgress(std::int64_t unit);
    void EndProgress();

    bool Stopped = false;

protected:
    // Receives each new percent; true asks to stop.
    virtual bool DoProgress(int percent);

    TStream* target_ = nullptr;

private:
    TProgressCounter progress_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t held_ = 0;
};

// The picture layer: the source bitmap whose progress handler hears the percentages.
class TZIDCustomGraphicWriteStream : public TZIDCustomWriteStream {
public:
    // Binds the target, encodes the bitmap and writes out what the buffer still holds. When
    // Encode raises, the buffered bytes are dropped.
    void WriteImage(TBitmap& bitmap, TStream& target);

    TBitmap* Bitmap = nullptr;

protected:
    bool DoProgress(int percent) override;
    virtual void Encode() = 0;
};

} // namespace mottel
