/*
 * A buffered reader over a stream that never reads past a byte limit, a percent counter that
 * splits progress into weighted sections, and a base for picture readers that prepares the bitmap
 * and runs Decode between BeginRead and EndRead. BeginRead must come before any read; a memory
 * stream is read in place, any other stream through a buffer refilled on demand. Once Stopped or
 * EndOfData is set, every read fails, so a decoder can check the flags after a run of reads.
 * EndRead leaves the source just after the bytes consumed, not after those buffered ahead.
 */
#include "png/ZIDReadStream.h"

#include "platform/Bitmap.h"
#include "platform/Graphic.h"
#include "platform/Stream.h"

#include <algorithm>
#include <cstring>

namespace mottel {

// A MacBinary header puts zero bytes at offsets 0 and 74 in front of the data.
static constexpr std::int64_t MacBinaryHeaderSize = 128;
static constexpr std::int64_t MacBinaryZeroAt = 74;

void TProgressCounter::Start()
{
    base_ = 0;
    last_ = 0;
    span_ = 0;
    // 99 rather than 100: the last percent is left for EndProgress.
    remaining_ = 99;
}

void TProgressCounter::BeginSection(TProgressMode mode, std::int64_t total, int percent, std::int64_t start)
{
    base_ += span_;
    last_ = base_;
    remaining_ -= span_;
    mode_ = mode;
    total_ = total > 0 ? total : 1;
    sectionStart_ = start;
    // The previous section's span joins the base before the new section takes its share of what is
    // left. From Start, a section of 50 gets 50 × 99 / 100 = 49; a following section of 0 takes
    // all the remaining 50.
    span_ = percent >= 1 && percent <= 99 ? percent * remaining_ / 100 : remaining_;
}

int TProgressCounter::Step(std::int64_t position)
{
    // 64-bit products: a span of 99 times a position of gigabytes does not fit 32 bits.
    std::int64_t value;
    if (mode_ == TProgressMode::Bytes)
        value = span_ * (position - sectionStart_) / total_;
    else
        value = position < total_ ? span_ * position / total_ : span_;
    const int percent = base_ + static_cast<int>(std::clamp<std::int64_t>(value, 0, span_));
    // Only a rise is reported, so repeated steps within one percent call no handler.
    if (percent <= last_)
        return -1;
    last_ = percent;
    return percent;
}

bool ForwardProgress(TGraphic* picture, int percent)
{
    if (picture && picture->OnProgress) {
        const TProgressStage stage = percent == 0                    ? TProgressStage::psStarting
                                     : percent >= 1 && percent <= 99 ? TProgressStage::psRunning
                                                                     : TProgressStage::psEnding;
        picture->OnProgress(*picture, stage, stage == TProgressStage::psEnding ? 100 : percent, false, TRect{}, {});
    }
    // Always false, so a bitmap's progress handler cannot stop the read through this.
    return false;
}

void TZIDCustomReadStream::BeginRead(TStream& source, std::int64_t size)
{
    source_ = &source;
    startPosition_ = source.Position();
    Limit = size > 0 ? size : source.Size() - startPosition_;
    Consumed = 0;
    Stopped = false;
    EndOfData = false;
    buffer_.clear();
    current_ = nullptr;
    available_ = 0;
    // A memory stream is read in place with no buffer; available_ then always equals Limit less
    // Consumed, so Refill is never reached.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&source)) {
        // A size promising more than the memory holds must not lead reads past its end.
        Limit = std::min(Limit, memory->Size() - startPosition_);
        if (Limit > 0) {
            current_ = memory->Memory() + startPosition_;
            available_ = Limit;
        }
    }
    if (Limit <= 0) {
        EndOfData = true;
        return;
    }
    if (!current_) {
        buffer_.resize(BufferSize);
        current_ = buffer_.data();
        Refill();
    }
    // The skipped header counts as consumed, so EndRead puts the source after it.
    if (SkipMacBinary && Limit > MacBinaryHeaderSize && current_[0] == 0 && current_[MacBinaryZeroAt] == 0) {
        current_ += MacBinaryHeaderSize;
        available_ -= MacBinaryHeaderSize;
        Consumed += MacBinaryHeaderSize;
    }
}

void TZIDCustomReadStream::EndRead()
{
    buffer_ = {};
    current_ = nullptr;
    available_ = 0;
    if (source_) {
        TStream* source = source_;
        // Cleared before SetPosition, so a second EndRead does not move the source again.
        source_ = nullptr;
        source->SetPosition(startPosition_ + Consumed);
    }
}

void TZIDCustomReadStream::Refill()
{
    const auto kept = static_cast<std::size_t>(available_);
    std::memmove(buffer_.data(), current_, kept);
    // Limit - Consumed - available_ is what the source still holds within the limit, so the buffer
    // never takes bytes past it.
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(BufferSize - kept), Limit - Consumed - available_));
    source_->ReadBuffer(buffer_.data() + kept, wanted);
    current_ = buffer_.data();
    available_ = static_cast<std::int64_t>(kept + wanted);
}

bool TZIDCustomReadStream::Admit(std::int64_t count)
{
    if (EndOfData || Stopped)
        return false;
    // Both failures stick: a request of zero or fewer bytes marks the read stopped, one past the
    // limit marks the data ended.
    if (count <= 0) {
        Stopped = true;
        return false;
    }
    if (count > Limit - Consumed) {
        EndOfData = true;
        return false;
    }
    return true;
}

const std::uint8_t* TZIDCustomReadStream::Take(std::int64_t count)
{
    // No checks here; callers first make sure that count bytes are buffered.
    const std::uint8_t* bytes = current_;
    current_ += count;
    available_ -= count;
    Consumed += count;
    return bytes;
}

bool TZIDCustomReadStream::ReadBuffer(void* dest, std::int64_t count)
{
    if (!Admit(count))
        return false;
    auto* out = static_cast<std::uint8_t*>(dest);
    const std::int64_t fromBuffer = std::min(count, available_);
    std::memcpy(out, Take(fromBuffer), static_cast<std::size_t>(fromBuffer));
    out += fromBuffer;
    count -= fromBuffer;
    if (count == 0)
        return true;
    // Large blocks go straight from the source; the last 64 KiB come through the buffer so that
    // it holds the bytes that follow.
    if (count >= static_cast<std::int64_t>(BufferSize)) {
        // With 3 × BufferSize still wanted, 2 × BufferSize go straight to dest and the last
        // BufferSize come through the now empty buffer.
        const std::int64_t direct = count - static_cast<std::int64_t>(BufferSize);
        source_->ReadBuffer(out, static_cast<std::size_t>(direct));
        Consumed += direct;
        out += direct;
        count -= direct;
    }
    Refill();
    std::memcpy(out, Take(count), static_cast<std::size_t>(count));
    return true;
}

const std::uint8_t* TZIDCustomReadStream::TakeSmall(std::int64_t count)
{
    if (!Admit(count))
        return nullptr;
    // Refill moves the unread bytes to the buffer's front first, so a value split across the
    // refill stays contiguous.
    if (available_ < count)
        Refill();
    return Take(count);
}

std::uint8_t TZIDCustomReadStream::ReadByte()
{
    const std::uint8_t* b = TakeSmall(1);
    // A refused read gives 0, told apart from a real 0 only by Stopped or EndOfData.
    return b ? b[0] : 0;
}

std::uint16_t TZIDCustomReadStream::ReadWordBE()
{
    const std::uint8_t* b = TakeSmall(2);
    return b ? static_cast<std::uint16_t>((b[0] << 8) | b[1]) : 0;
}

std::uint32_t TZIDCustomReadStream::ReadLongBE()
{
    const std::uint8_t* b = TakeSmall(4);
    return b ? (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8)
                   | std::uint32_t{b[3]}
             : 0;
}

void TZIDCustomReadStream::Skip(std::int64_t count)
{
    if (!Admit(count))
        return;
    if (count <= available_) {
        Take(count);
        return;
    }
    // The buffered bytes were already taken from the source, so only the rest is skipped there:
    // 100 buffered and 1000 to skip seek 900 ahead.
    source_->Seek(count - available_, TSeekOrigin::Current);
    current_ = buffer_.data();
    available_ = 0;
    Consumed += count;
}

const std::uint8_t* TZIDCustomReadStream::ReadInPlace(std::int64_t& count)
{
    if (!Admit(count)) {
        count = 0;
        return nullptr;
    }
    if (available_ == 0)
        Refill();
    // Hands out at most what is buffered and reports that amount in count; the pointer lasts until
    // the next refill.
    count = std::min(count, available_);
    return Take(count);
}

bool TZIDCustomReadStream::DoProgress(int)
{
    return false;
}

void TZIDCustomReadStream::StartProgress()
{
    progress_.Start();
    if (DoProgress(0))
        Stopped = true;
}

void TZIDCustomReadStream::BeginProgressSection(TProgressMode mode, std::int64_t total, int percent)
{
    // In bytes mode the section spans the whole limit, measured from the bytes consumed so far.
    progress_.BeginSection(mode, mode == TProgressMode::Bytes ? Limit : total, percent, Consumed);
}

void TZIDCustomReadStream::StepProgress(std::int64_t unit)
{
    const int percent = progress_.Step(progress_.Mode() == TProgressMode::Bytes ? Consumed : unit);
    // A handler's answer only ever stops the read; it cannot undo a stop for want of data.
    if (percent >= 0 && DoProgress(percent))
        Stopped = true;
}

void TZIDCustomReadStream::EndProgress()
{
    if (DoProgress(100))
        Stopped = true;
}

TPaletteTable& TZIDCustomGraphicReadStream::PaletteTable()
{
    // Created on first use; SetupBitmap gives the bitmap a palette only when it exists, and finish
    // drops it.
    if (!paletteTable_)
        paletteTable_ = std::make_unique<TPaletteTable>();
    return *paletteTable_;
}

bool TZIDCustomGraphicReadStream::DoProgress(int percent)
{
    return ForwardProgress(Bitmap, percent);
}

void TZIDCustomGraphicReadStream::ReadImage(TBitmap* bitmap, TStream& source, std::int64_t size)
{
    NoBitmap = bitmap == nullptr;
    Bitmap = bitmap;
    // The bitmap is rebuilt piece by piece; its owner hears of it once, when the read is over.
    TNotifyEvent onChange;
    if (bitmap) {
        onChange = std::move(bitmap->OnChange);
        bitmap->OnChange = nullptr;
    }
    // Runs on success and on failure: frees the table, gives the bitmap back its change handler
    // and repositions the source.
    auto finish = [&] {
        paletteTable_.reset();
        if (bitmap)
            bitmap->OnChange = std::move(onChange);
        EndRead();
    };
    try {
        BeginRead(source, size);
        // Cleared for each read so that values from an earlier picture do not carry over.
        Comment.clear();
        PaletteCount = 0;
        PhysUnit = 0;
        PhysX = 0;
        PhysY = 0;
        Decode();
    } catch (...) {
        try {
            finish();
        } catch (...) {
            // The first error is the one worth reporting.
        }
        throw;
    }
    finish();
}

void TZIDCustomGraphicReadStream::SetupBitmap()
{
    if (NoBitmap)
        return;
    Bitmap->Clear();
    Bitmap->SetTransparent(false);
    Bitmap->SetPixelFormat(PixelFormatOfBits(BitsPerPixel));
    Bitmap->SetSize(Width, Height);
    // MakePalette clamps PaletteCount to 0..256.
    if (paletteTable_)
        Bitmap->SetPalette(MakePalette(*paletteTable_, PaletteCount));
}

} // namespace mottel
