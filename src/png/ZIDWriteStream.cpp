/*
 * Buffers outgoing bytes and big-endian longs in a 64 KiB heap block that FlushBuffer hands to the
 * bound target, and turns progress percentages into the Stopped flag. BeginWrite must bind a
 * target before any write reaches it. WriteImage does this in order: it binds the target, runs the
 * subclass's Encode, then flushes.
 */
#include "png/ZIDWriteStream.h"

#include "platform/Bitmap.h"
#include "platform/Stream.h"

#include <cstring>

namespace mottel {

TZIDCustomWriteStream::TZIDCustomWriteStream() : buffer_(std::make_unique<std::uint8_t[]>(BufferSize)) {}

void TZIDCustomWriteStream::BeginWrite(TStream& target)
{
    target_ = &target;
    held_ = 0;
}

void TZIDCustomWriteStream::WriteBuffer(const void* data, std::int64_t count)
{
    if (Stopped)
        return;
    if (count <= 0) {
        Stopped = true;
        return;
    }
    const std::size_t size = static_cast<std::size_t>(count);
    if (size >= DirectWriteSize) {
        FlushBuffer();
        target_->WriteBuffer(data, size);
        return;
    }
    // Example: with 65530 bytes held, a 10-byte block gives 65540 >= 65536, so the held bytes go
    // out first and the block lands at offset 0. A block of 65520 bytes or more flushes and goes
    // straight to the target, which keeps held_ below BufferSize.
    if (held_ + size >= BufferSize)
        FlushBuffer();
    std::memcpy(buffer_.get() + held_, data, size);
    held_ += size;
}

void TZIDCustomWriteStream::WriteLongBE(std::uint32_t value)
{
    if (Stopped)
        return;
    if (held_ + 4 >= BufferSize)
        FlushBuffer();
    std::uint8_t* out = buffer_.get() + held_;
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
    held_ += 4;
}

void TZIDCustomWriteStream::FlushBuffer()
{
    if (held_ > 0)
        target_->WriteBuffer(buffer_.get(), held_);
    held_ = 0;
}

// Each progress call overwrites Stopped with DoProgress's answer, so a later false clears an
// earlier request to stop.
void TZIDCustomWriteStream::StartProgress()
{
    progress_.Start();
    Stopped = DoProgress(0);
}

void TZIDCustomWriteStream::BeginProgressSection(std::int64_t total, int percent)
{
    progress_.BeginSection(TProgressMode::Units, total, percent);
}

void TZIDCustomWriteStream::StepProgress(std::int64_t unit)
{
    const int percent = progress_.Step(unit);
    if (percent >= 0)
        Stopped = DoProgress(percent);
}

void TZIDCustomWriteStream::EndProgress()
{
    Stopped = DoProgress(100);
}

bool TZIDCustomWriteStream::DoProgress(int)
{
    return false;
}

void TZIDCustomGraphicWriteStream::WriteImage(TBitmap& bitmap, TStream& target)
{
    BeginWrite(target);
    Bitmap = &bitmap;
    Encode();
    FlushBuffer();
}

bool TZIDCustomGraphicWriteStream::DoProgress(int percent)
{
    return ForwardProgress(Bitmap, percent);
}

} // namespace mottel
