#pragma once

// The buffered big-endian input stream under the PNG reader, its picture layer, and the
// progress arithmetic that the input and output streams share.

#include "png/SFunc.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mottel {

class TBitmap;
class TGraphic;
class TStream;

enum class TProgressMode { Bytes, Units };

// Percent arithmetic of a long read or write. The work is cut into sections, each taking a
// share of what is left of 0..99 %; 100 % is reported only by the end of the work. Within a
// section the position is measured in bytes consumed or in units done.
class TProgressCounter {
public:
    void Start();
    // total: bytes of the whole stream, or units of the section; start: bytes consumed so far
    // (byte mode). percent: the share of the remaining span, 1..99; anything else takes it all.
    void BeginSection(TProgressMode mode, std::int64_t total, int percent, std::int64_t start = 0);
    // The percent reached at position (bytes consumed, or units done), or -1 when it does not
    // exceed the percent last returned.
    int Step(std::int64_t position);
    TProgressMode Mode() const { return mode_; }

private:
    int base_ = 0;
    int last_ = 0;
    int span_ = 0;
    int remaining_ = 99;
    std::int64_t total_ = 1;
    TProgressMode mode_ = TProgressMode::Bytes;
    std::int64_t sectionStart_ = 0;
};

// Hands a percent to the picture's progress handler, if there is one: stage starting at 0,
// running at 1..99 and ending otherwise (reported as 100). Never asks to stop: returns false.
bool ForwardProgress(TGraphic* picture, int percent);

// Reads big-endian numbers and blocks from a stream through a 64 KiB buffer (a memory stream is
// read in place). Running out of data and stopping are flags, never exceptions: once EndOfData
// or Stopped is set, every read returns 0 and copies nothing. A read that would pass Limit reads
// nothing at all. A source shorter than it claimed raises the stream's read error.
class TZIDCustomReadStream {
public:
    static constexpr std::size_t BufferSize = 65536;

    TZIDCustomReadStream() = default;
    virtual ~TZIDCustomReadStream() = default;
    TZIDCustomReadStream(const TZIDCustomReadStream&) = delete;
    TZIDCustomReadStream& operator=(const TZIDCustomReadStream&) = delete;

    // Reads size bytes from the source's position on (the rest of the source when size <= 0).
    void BeginRead(TStream& source, std::int64_t size);
    // Frees the buffer and puts the source just behind the last byte consumed.
    void EndRead();

    // True when count bytes were copied. A count of 0 or less sets Stopped.
    bool ReadBuffer(void* dest, std::int64_t count);
    std::uint8_t ReadByte();
    std::uint16_t ReadWordBE();
    std::uint32_t ReadLongBE();
    // Skipping 0 bytes sets Stopped; a negative count is refused the same way.
    void Skip(std::int64_t count);
    // Consumes up to count bytes and returns where they lie, without copying them; they stay
    // valid until the next read. Sets count to what was taken (0 at the end or when stopped).
    const std::uint8_t* ReadInPlace(std::int64_t& count);

    void StartProgress();
    void BeginProgressSection(TProgressMode mode, std::int64_t total, int percent);
    void StepProgress(std::int64_t unit);
    void EndProgress();

    std::int64_t Limit = 0;
    std::int64_t Consumed = 0;
    bool Stopped = false;
    bool EndOfData = false;
    bool SkipMacBinary = false;

protected:
    // Receives each new percent; true asks to stop.
    virtual bool DoProgress(int percent);

    TProgressCounter progress_;

private:
    // Moves the unread bytes to the buffer's start and fills the buffer behind them from the
    // source (exact-count read), never past Limit.
    void Refill();
    // Checks a request against the flags and Limit; false when nothing may be read. A count
    // of 0 or less sets Stopped, one past Limit sets EndOfData.
    bool Admit(std::int64_t count);
    // Consumes count bytes of the buffer, which must hold them, and returns where they lie.
    const std::uint8_t* Take(std::int64_t count);
    // Consumes a few bytes (at most 4) that may straddle the buffer's end; nullptr when refused.
    const std::uint8_t* TakeSmall(std::int64_t count);

    TStream* source_ = nullptr;
    std::int64_t startPosition_ = 0;
    const std::uint8_t* current_ = nullptr;
    std::int64_t available_ = 0;
    std::vector<std::uint8_t> buffer_; // empty for a memory stream
};

// The picture layer: a target bitmap (or none, for reading the header only), its size and
// palette table, and the values a format's header carries.
class TZIDCustomGraphicReadStream : public TZIDCustomReadStream {
public:
    TZIDCustomGraphicReadStream() { SkipMacBinary = true; }

    // Reads one picture into bitmap (nullptr: parse the chunks only) from size bytes of source
    // (the rest of it when size <= 0). The source ends just behind what was read, even on error.
    void ReadImage(TBitmap* bitmap, TStream& source, std::int64_t size);

    // Allocated on first use, freed at the end of every read.
    TPaletteTable& PaletteTable();
    bool HasPaletteTable() const { return paletteTable_ != nullptr; }

    std::string Comment;
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 24; // of the target bitmap
    int BitDepth = 0;
    int PaletteCount = 0;
    int PhysUnit = 0;
    std::int32_t PhysX = 0;
    std::int32_t PhysY = 0;
    TBitmap* Bitmap = nullptr;
    bool NoBitmap = false;

protected:
    bool DoProgress(int percent) override;
    virtual void Decode() = 0;
    // Clears the bitmap and gives it the format, size and palette the fields describe.
    virtual void SetupBitmap();

private:
    std::unique_ptr<TPaletteTable> paletteTable_;
};

} // namespace mottel
