#include "png/DOZORUWriteStream.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/SizeLimits.h"
#include "png/EDOZORU.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace mottel {

namespace {

constexpr int ColorTypeGrey = 0;
constexpr int ColorTypeRgb = 2;
constexpr int ColorTypePalette = 3;
constexpr int ColorTypeGreyAlpha = 4;
constexpr int ColorTypeRgbAlpha = 6;

// Chunk data never exceeds what a 31-bit length can say.
constexpr std::size_t MaxChunkLength = 0x7FFFFFFF;

// The grey the writer gives a colour: weights that sum to 256, so white stays 255.
inline std::uint8_t luminance(unsigned red, unsigned green, unsigned blue)
{
    return static_cast<std::uint8_t>((77 * red + 150 * green + 29 * blue) >> 8);
}

inline std::uint8_t expand5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
inline std::uint8_t expand6(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

struct Rgb {
    std::uint8_t Red, Green, Blue;
};

struct Read15 {
    static Rgb At(const std::uint8_t* row, int x)
    {
        const unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
        return {expand5((w >> 10) & 0x1F), expand5((w >> 5) & 0x1F), expand5(w & 0x1F)};
    }
};

struct Read16 {
    static Rgb At(const std::uint8_t* row, int x)
    {
        const unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
        return {expand5((w >> 11) & 0x1F), expand6((w >> 5) & 0x3F), expand5(w & 0x1F)};
    }
};

struct Read24 {
    static Rgb At(const std::uint8_t* row, int x)
    {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
        return {p[2], p[1], p[0]};
    }
};

struct Read32 {
    static Rgb At(const std::uint8_t* row, int x)
    {
        const std::uint8_t* p = row + 4 * static_cast<std::size_t>(x);
        return {p[2], p[1], p[0]};
    }
};

// Pixels first, first + step, ... of a row of 15-, 16-, 24- or 32-bit pixels as RGB or grey
// samples, each followed by its alpha (255 minus the mask byte) when a mask is given.
template <class Reader, bool Grey, bool Alpha>
void packTrueColour(const std::uint8_t* row, const std::uint8_t* mask, int first, int step, int pixels,
                    std::uint8_t* out)
{
    for (int k = 0, x = first; k < pixels; ++k, x += step) {
        const Rgb c = Reader::At(row, x);
        if constexpr (Grey) {
            *out++ = luminance(c.Red, c.Green, c.Blue);
        } else {
            out[0] = c.Red;
            out[1] = c.Green;
            out[2] = c.Blue;
            out += 3;
        }
        if constexpr (Alpha)
            *out++ = static_cast<std::uint8_t>(255 - mask[x]);
    }
}

template <class Reader>
void packTrueColourAs(bool grey, bool alpha, const std::uint8_t* row, const std::uint8_t* mask, int first, int step,
                      int pixels, std::uint8_t* out)
{
    if (grey) {
        if (alpha)
            packTrueColour<Reader, true, true>(row, mask, first, step, pixels, out);
        else
            packTrueColour<Reader, true, false>(row, mask, first, step, pixels, out);
    } else {
        if (alpha)
            packTrueColour<Reader, false, true>(row, mask, first, step, pixels, out);
        else if (step == 1)
            packTrueColour<Reader, false, false>(row, mask, first, 1, pixels, out);
        else
            packTrueColour<Reader, false, false>(row, mask, first, step, pixels, out);
    }
}

void putBigEndian16(std::uint8_t* out, unsigned value)
{
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
}

void putBigEndian32(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

bool isValidTime(const TPngTimeStamp& t)
{
    return t.Year != 0 && t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= 31 && t.Hour <= 23
        && t.Minute <= 59 && t.Second <= 60;
}

} // namespace

TPngTimeStamp CurrentPngTime()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    TPngTimeStamp t;
    t.Year = static_cast<std::uint16_t>(utc.tm_year + 1900);
    t.Month = static_cast<std::uint8_t>(utc.tm_mon + 1);
    t.Day = static_cast<std::uint8_t>(utc.tm_mday);
    t.Hour = static_cast<std::uint8_t>(utc.tm_hour);
    t.Minute = static_cast<std::uint8_t>(utc.tm_min);
    t.Second = static_cast<std::uint8_t>(utc.tm_sec);
    return t;
}

TDOZORUWriteStream::TDOZORUWriteStream() = default;

TDOZORUWriteStream::~TDOZORUWriteStream()
{
    ReleaseRowWork();
}

void TDOZORUWriteStream::SetIDATSize(int size)
{
    if (size < MinIDATSize || size > MaxIDATSize)
        throw EDOZORU("Write PNG Param: Err IDAT Size(min:256  max:100000)");
    idatSize_ = size;
}

void TDOZORUWriteStream::Encode()
{
    // Releases the compression state and the row buffers however the write ends.
    struct RowWorkGuard {
        TDOZORUWriteStream& writer;
        ~RowWorkGuard() { writer.ReleaseRowWork(); }
    } guard{*this};

    alphaWritten_ = false;
    greyOutput_ = false;
    mask_ = nullptr;
    // PNG has no empty pictures; writing one would make a file that no reader accepts.
    if (Bitmap->Empty())
        throw EDOZORU("Write Image (PNG): Empty Image");

    sourceBits_ = BitsOfPixelFormat(Bitmap->PixelFormat());
    workingDepth_ = (sourceBits_ == 15 || sourceBits_ == 16) ? 24 : sourceBits_;
    if (AlphaBitmap && AlphaBitmap != Bitmap && !AlphaBitmap->Empty() && AlphaBitmap->Width() == Bitmap->Width()
        && AlphaBitmap->Height() == Bitmap->Height() && AlphaBitmap->PixelFormat() == TPixelFormat::pf8bit)
        mask_ = AlphaBitmap;

    StartProgress();
    BeginProgressSection(10, 30);
    WriteBuffer(PngSignature.data(), static_cast<std::int64_t>(PngSignature.size()));
    ChooseOutputFormat();
    WriteHeaderChunks();
    StepProgress(10);

    if (Stopped)
        return;
    WriteImageData();
    if (Stopped)
        return;
    WriteChunk(ChunkIEND, nullptr, 0);
    EndProgress();
}

void TDOZORUWriteStream::ChooseOutputFormat()
{
    if (sourceBits_ <= 8) {
        outputDepth_ = sourceBits_;
        if (Grayscale) {
            greyOutput_ = true;
            colorType_ = ColorTypeGrey;
            // Grey with alpha exists only at 8 bits and more.
            if (mask_ && sourceBits_ == 8) {
                colorType_ = ColorTypeGreyAlpha;
                alphaWritten_ = true;
            }
        } else {
            colorType_ = ColorTypePalette;
        }
    } else {
        outputDepth_ = 8;
        if (Grayscale) {
            greyOutput_ = true;
            workingDepth_ = 8;
            colorType_ = mask_ ? ColorTypeGreyAlpha : ColorTypeGrey;
        } else {
            colorType_ = mask_ ? ColorTypeRgbAlpha : ColorTypeRgb;
        }
        alphaWritten_ = mask_ != nullptr;
    }
    if (!alphaWritten_)
        mask_ = nullptr;

    switch (colorType_) {
    case ColorTypeGreyAlpha: outputPixelBits_ = 16; break;
    case ColorTypeRgb: outputPixelBits_ = 24; break;
    case ColorTypeRgbAlpha: outputPixelBits_ = 32; break;
    default: outputPixelBits_ = outputDepth_; break;
    }

    switch (sourceBits_) {
    case 1: packing_ = TRowPacking::Indices1; break;
    case 4: packing_ = TRowPacking::Indices4; break;
    case 8: packing_ = TRowPacking::Indices8; break;
    case 15: packing_ = TRowPacking::Rgb15; break;
    case 16: packing_ = TRowPacking::Rgb16; break;
    case 32: packing_ = TRowPacking::Rgb32; break;
    default: packing_ = TRowPacking::Rgb24; break;
    }

    // Palette output writes the indices as they are.
    invertBits_ = false;
    for (int i = 0; i < 256; ++i) {
        grayLevelTable_[i] = static_cast<std::uint8_t>(i);
        nibblePairTable_[i] = static_cast<std::uint8_t>(i);
    }
}

void TDOZORUWriteStream::BuildGrayLevelTable()
{
    const TPalette& palette = Bitmap->Palette();
    const int count = static_cast<int>(std::min<std::size_t>(palette.size(), 256));
    if (count == 0)
        return; // the identity of ChooseOutputFormat
    // Indices past the palette show as black, so they count as black here too.
    auto levelOf = [&](int i) -> int {
        return i < count ? luminance(palette[i].Red, palette[i].Green, palette[i].Blue) : 0;
    };
    switch (sourceBits_) {
    case 1:
        invertBits_ = levelOf(0) > levelOf(1);
        break;
    case 4:
        for (int i = 0; i < 16; ++i)
            grayLevelTable_[i] = static_cast<std::uint8_t>(levelOf(i) >> 4);
        for (int b = 0; b < 256; ++b)
            nibblePairTable_[b] = static_cast<std::uint8_t>((grayLevelTable_[b >> 4] << 4) | grayLevelTable_[b & 0x0F]);
        break;
    default:
        for (int i = 0; i < 256; ++i)
            grayLevelTable_[i] = static_cast<std::uint8_t>(levelOf(i));
        break;
    }
}

void TDOZORUWriteStream::WriteChunk(std::uint32_t type, const std::uint8_t* data, std::size_t length)
{
    std::uint8_t typeBytes[4];
    putBigEndian32(typeBytes, type);
    WriteLongBE(static_cast<std::uint32_t>(length));
    WriteBuffer(typeBytes, 4);
    if (length > 0)
        WriteBuffer(data, static_cast<std::int64_t>(length));
    uLong crc = crc32(0, typeBytes, 4);
    if (length > 0)
        crc = crc32_z(crc, data, length);
    WriteLongBE(static_cast<std::uint32_t>(crc));
}

void TDOZORUWriteStream::WriteHeaderChunks()
{
    std::uint8_t header[13];
    putBigEndian32(header, static_cast<std::uint32_t>(Bitmap->Width()));
    putBigEndian32(header + 4, static_cast<std::uint32_t>(Bitmap->Height()));
    header[8] = static_cast<std::uint8_t>(outputDepth_);
    header[9] = static_cast<std::uint8_t>(colorType_);
    header[10] = 0; // deflate
    header[11] = 0; // the five standard filters
    header[12] = Interlace == TPngInterlace::Adam7 ? 1 : 0;
    WriteChunk(ChunkIHDR, header, sizeof header);

    WriteTimeChunk();
    WriteTextChunk("Comment", Comment);
    WriteTextChunk("Software", SoftwareName);

    // Our private chunk; its two flags (encoded rows, grey palette) are never set on writing.
    std::uint8_t privateData[8] = {};
    putBigEndian32(privateData, PrivateTagZID3);
    WriteChunk(ChunkTPNG, privateData, sizeof privateData);

    if (GifControl
        && (GifControl->DisposalMethod || GifControl->UserInput || GifControl->Delay[0] || GifControl->Delay[1])) {
        const std::uint8_t gif[4] = {GifControl->DisposalMethod, GifControl->UserInput, GifControl->Delay[0],
                                     GifControl->Delay[1]};
        WriteChunk(ChunkGIFG, gif, sizeof gif);
    }

    // Truncated, not rounded: 0.45455 is stored as 45455. Values PNG cannot hold are left out.
    const long double gamma = static_cast<long double>(Gamma) * 100000;
    if (gamma >= 1 && gamma < 2147483648.0L) {
        std::uint8_t data[4];
        putBigEndian32(data, static_cast<std::uint32_t>(gamma));
        WriteChunk(ChunkGAMA, data, sizeof data);
    }

    if (Chromaticities && Chromaticities->WhiteX != 0 && Chromaticities->WhiteY != 0) {
        const TPngChromaticities& c = *Chromaticities;
        const std::uint32_t values[8] = {c.WhiteX, c.WhiteY, c.RedX, c.RedY, c.GreenX, c.GreenY, c.BlueX, c.BlueY};
        std::uint8_t data[32];
        for (int i = 0; i < 8; ++i)
            putBigEndian32(data + 4 * i, values[i]);
        WriteChunk(ChunkCHRM, data, sizeof data);
    }

    WriteSignificantBitsChunk();
    WritePaletteChunk();
    WriteBackgroundChunk();
    WriteTransparencyChunk();
    WritePhysChunk();
}

void TDOZORUWriteStream::WriteTimeChunk()
{
    TPngTimeStamp t;
    if (UseCurrentTime)
        t = CurrentPngTime();
    else if (TimeStamp)
        t = *TimeStamp;
    else
        return;
    if (!isValidTime(t))
        return;
    std::uint8_t data[7];
    putBigEndian16(data, t.Year);
    data[2] = t.Month;
    data[3] = t.Day;
    data[4] = t.Hour;
    data[5] = t.Minute;
    data[6] = t.Second;
    WriteChunk(ChunkTIME, data, sizeof data);
}

void TDOZORUWriteStream::WriteTextChunk(const std::string& keyword, const std::string& text)
{
    if (text.empty() || keyword.size() > 79 || text.size() > MaxChunkLength - keyword.size() - 1)
        return;
    std::vector<std::uint8_t> data(keyword.begin(), keyword.end());
    data.push_back(0);
    data.insert(data.end(), text.begin(), text.end());
    WriteChunk(ChunkTEXT, data.data(), data.size());
}

void TDOZORUWriteStream::WriteSignificantBitsChunk()
{
    const std::int32_t alphaBits = alphaWritten_ ? (8 << 24) : 0;
    // The bits a 15- or 16-bit pixel really has.
    if (sourceBits_ == 15)
        SignificantBits = 0x050505 | alphaBits;
    else if (sourceBits_ == 16)
        SignificantBits = 0x050605 | alphaBits;
    if (SignificantBits <= 0 || greyOutput_)
        return;
    const std::size_t count = alphaWritten_ ? 4 : 3;
    std::uint8_t data[4];
    for (std::size_t i = 0; i < count; ++i) {
        data[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(SignificantBits) >> (8 * i));
        // Every sample here has 8 bits; a count of 0 or above 8 would make the file invalid.
        if (data[i] == 0 || data[i] > 8)
            return;
    }
    WriteChunk(ChunkSBIT, data, count);
}

void TDOZORUWriteStream::WritePaletteChunk()
{
    paletteEntries_ = 0;
    if (colorType_ != ColorTypePalette)
        return;
    const TPalette& palette = Bitmap->Palette();
    // No more entries than the depth can address, which PNG requires.
    const std::size_t addressable = std::size_t{1} << outputDepth_;
    const std::size_t count = std::min({palette.size(), addressable, std::size_t{256}});
    // A palette image must have a palette: a bitmap without one shows black, so write black.
    std::vector<std::uint8_t> data(3 * (count > 0 ? count : addressable), 0);
    for (std::size_t i = 0; i < count; ++i) {
        data[3 * i] = palette[i].Red;
        data[3 * i + 1] = palette[i].Green;
        data[3 * i + 2] = palette[i].Blue;
    }
    paletteEntries_ = static_cast<int>(data.size() / 3);
    WriteChunk(ChunkPLTE, data.data(), data.size());
}

int TDOZORUWriteStream::PaletteIndexOf(std::int32_t color) const
{
    const TPalette& palette = Bitmap->Palette();
    if (palette.empty())
        return -1;
    int index;
    if (color & PaletteIndexFlag) {
        index = color & 0xFF;
    } else {
        const std::size_t written = std::min<std::size_t>(palette.size(), static_cast<std::size_t>(paletteEntries_));
        index = NearestPaletteIndex(TPalette(palette.begin(), palette.begin() + static_cast<std::ptrdiff_t>(written)),
                                    color);
    }
    // An index past PLTE would make bKGD or tRNS invalid.
    return index < paletteEntries_ ? index : -1;
}

int TDOZORUWriteStream::GreyLevelOf(std::int32_t color) const
{
    if ((color & PaletteIndexFlag) && sourceBits_ <= 8) {
        color = PaletteColorAt(Bitmap->Palette(), color & 0xFF);
        if (color == NoColor)
            return -1;
    }
    const int level = luminance(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    switch (sourceBits_) {
    case 1: return level >= 128 ? 1 : 0;
    case 4: return level >> 4;
    default: return level;
    }
}

void TDOZORUWriteStream::WriteSampleChunk(std::uint32_t type, std::int32_t color)
{
    if (greyOutput_) {
        const int level = GreyLevelOf(color);
        if (level < 0)
            return;
        std::uint8_t data[2];
        putBigEndian16(data, static_cast<unsigned>(level));
        WriteChunk(type, data, sizeof data);
    } else {
        std::uint8_t data[6];
        putBigEndian16(data, color & 0xFF);
        putBigEndian16(data + 2, (color >> 8) & 0xFF);
        putBigEndian16(data + 4, (color >> 16) & 0xFF);
        WriteChunk(type, data, sizeof data);
    }
}

void TDOZORUWriteStream::WriteBackgroundChunk()
{
    if (BackgroundColor == NoColor)
        return;
    if (colorType_ != ColorTypePalette) {
        WriteSampleChunk(ChunkBKGD, BackgroundColor);
        return;
    }
    const int index = PaletteIndexOf(BackgroundColor);
    if (index < 0)
        return;
    const std::uint8_t data = static_cast<std::uint8_t>(index);
    WriteChunk(ChunkBKGD, &data, 1);
}

void TDOZORUWriteStream::WriteTransparencyChunk()
{
    if (TransparentColor == NoColor || alphaWritten_)
        return;
    if (colorType_ != ColorTypePalette) {
        WriteSampleChunk(ChunkTRNS, TransparentColor);
        return;
    }
    const int index = PaletteIndexOf(TransparentColor);
    if (index < 0)
        return;
    // Every entry up to the transparent one opaque, that one fully transparent.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(index) + 1, 255);
    data.back() = 0;
    WriteChunk(ChunkTRNS, data.data(), data.size());
}

void TDOZORUWriteStream::WritePhysChunk()
{
    if (PhysX < 1 || PhysY < 1)
        return;
    std::uint32_t x = static_cast<std::uint32_t>(PhysX);
    std::uint32_t y = static_cast<std::uint32_t>(PhysY);
    std::uint8_t unit;
    switch (PhysUnit) {
    case TPngPhysUnit::None: unit = 0; break;
    case TPngPhysUnit::Metre: unit = 1; break;
    case TPngPhysUnit::Inch: {
        // PNG knows only the metre; the order of operations fixes the truncation (96 -> 3779).
        const long double perMetreX = static_cast<long double>(PhysX) * 100 / 254 * 100;
        const long double perMetreY = static_cast<long double>(PhysY) * 100 / 254 * 100;
        // Densities past what a PNG value can hold are left out rather than wrapped.
        if (perMetreX >= 2147483648.0L || perMetreY >= 2147483648.0L)
            return;
        unit = 1;
        x = static_cast<std::uint32_t>(perMetreX);
        y = static_cast<std::uint32_t>(perMetreY);
        break;
    }
    default: return;
    }
    std::uint8_t data[9];
    putBigEndian32(data, x);
    putBigEndian32(data + 4, y);
    data[8] = unit;
    WriteChunk(ChunkPHYS, data, sizeof data);
}

void TDOZORUWriteStream::AllocateRowBuffers()
{
    // Four row buffers (current, previous and two filtered candidates) and the histogram, in one
    // block on a 32-byte boundary; each row has room for its filter byte in front.
    const std::size_t rowRoom = checkedRowBytes(Bitmap->Width(), outputPixelBits_);
    const std::size_t bufferSize = (rowRoom + 39) & ~std::size_t{31};
    const std::size_t histogramBytes = 256 * sizeof(std::uint32_t);
    if (bufferSize > (std::numeric_limits<std::size_t>::max() - histogramBytes - 32) / 4)
        throw EOutOfResources("Not enough memory for the picture");
    const std::size_t total = 4 * bufferSize + histogramBytes + 32;
    rowBlock_.reset(new (std::nothrow) std::uint8_t[total]());
    if (!rowBlock_)
        throw EOutOfResources("Not enough memory for the picture");
    const auto address = reinterpret_cast<std::uintptr_t>(rowBlock_.get());
    std::uint8_t* base = rowBlock_.get() + ((32 - address % 32) % 32);
    deflater_.CurrentRow = base;
    deflater_.PreviousRow = base + bufferSize;
    deflater_.ChosenRow = base + 2 * bufferSize;
    deflater_.CandidateRow = base + 3 * bufferSize;
    deflater_.Histogram = reinterpret_cast<std::uint32_t*>(base + 4 * bufferSize);
}

void TDOZORUWriteStream::ReleaseRowWork()
{
    RowDeflaterClose(deflater_);
    rowBlock_.reset();
    deflater_.CurrentRow = deflater_.PreviousRow = deflater_.ChosenRow = deflater_.CandidateRow = nullptr;
    deflater_.Histogram = nullptr;
}

int TDOZORUWriteStream::FlushIdat(void* owner, const std::uint8_t* data, std::size_t count)
{
    static_cast<TDOZORUWriteStream*>(owner)->WriteChunk(ChunkIDAT, data, count);
    return 0;
}

void TDOZORUWriteStream::PackRow(int y, const TPngPass& pass, int pixels, std::uint8_t* out) const
{
    const std::uint8_t* row = Bitmap->ScanLine(y);
    const std::uint8_t* mask = mask_ ? mask_->ScanLine(y) : nullptr;
    const int first = pass.FirstColumn;
    const int step = pass.ColumnStep;
    const bool whole = first == 0 && step == 1;
    switch (packing_) {
    case TRowPacking::Indices1:
        if (whole) {
            const std::size_t bytes = (static_cast<std::size_t>(pixels) + 7) / 8;
            if (invertBits_)
                for (std::size_t i = 0; i < bytes; ++i)
                    out[i] = static_cast<std::uint8_t>(~row[i]);
            else
                std::memcpy(out, row, bytes);
        } else {
            const unsigned invert = invertBits_ ? 1u : 0u;
            std::uint8_t byte = 0;
            int k = 0;
            for (int x = first; k < pixels; ++k, x += step) {
                const unsigned bit = ((row[x >> 3] >> (7 - (x & 7))) & 1u) ^ invert;
                byte = static_cast<std::uint8_t>(byte | (bit << (7 - (k & 7))));
                if ((k & 7) == 7) {
                    out[k >> 3] = byte;
                    byte = 0;
                }
            }
            if (k & 7)
                out[k >> 3] = byte;
        }
        break;
    case TRowPacking::Indices4:
        if (whole) {
            const std::size_t bytes = (static_cast<std::size_t>(pixels) + 1) / 2;
            if (greyOutput_)
                for (std::size_t i = 0; i < bytes; ++i)
                    out[i] = nibblePairTable_[row[i]];
            else
                std::memcpy(out, row, bytes);
        } else {
            int k = 0;
            for (int x = first; k < pixels; ++k, x += step) {
                const unsigned level = grayLevelTable_[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
                if (k & 1)
                    out[k >> 1] = static_cast<std::uint8_t>(out[k >> 1] | level);
                else
                    out[k >> 1] = static_cast<std::uint8_t>(level << 4);
            }
        }
        break;
    case TRowPacking::Indices8:
        if (mask) {
            for (int k = 0, x = first; k < pixels; ++k, x += step) {
                out[2 * k] = grayLevelTable_[row[x]];
                out[2 * k + 1] = static_cast<std::uint8_t>(255 - mask[x]);
            }
        } else if (whole && !greyOutput_) {
            std::memcpy(out, row, static_cast<std::size_t>(pixels));
        } else {
            for (int k = 0, x = first; k < pixels; ++k, x += step)
                out[k] = grayLevelTable_[row[x]];
        }
        break;
    case TRowPacking::Rgb15: packTrueColourAs<Read15>(greyOutput_, mask != nullptr, row, mask, first, step, pixels, out); break;
    case TRowPacking::Rgb16: packTrueColourAs<Read16>(greyOutput_, mask != nullptr, row, mask, first, step, pixels, out); break;
    case TRowPacking::Rgb24: packTrueColourAs<Read24>(greyOutput_, mask != nullptr, row, mask, first, step, pixels, out); break;
    case TRowPacking::Rgb32: packTrueColourAs<Read32>(greyOutput_, mask != nullptr, row, mask, first, step, pixels, out); break;
    }
}

void TDOZORUWriteStream::WriteImageData()
{
    const int width = Bitmap->Width();
    const int height = Bitmap->Height();
    if (greyOutput_ && sourceBits_ <= 8)
        BuildGrayLevelTable();

    const std::span<const TPngPass> passes =
        Interlace == TPngInterlace::Adam7 ? std::span(Adam7Passes) : std::span(&WholeImagePass, 1);

    AllocateRowBuffers();
    deflater_.Owner = this;
    deflater_.Flush = FlushIdat;
    deflater_.BitsPerPixel = outputPixelBits_;
    deflater_.FilterMode = FilterMode;
    deflater_.WorkingBitDepth = workingDepth_;
    // A failure to open shows as a failure of the first row.
    RowDeflaterOpen(deflater_, CompressionLevel >= 0 && CompressionLevel <= 9 ? CompressionLevel : Z_DEFAULT_COMPRESSION,
                    idatSize_);

    std::int64_t totalRows = 0;
    for (const TPngPass& pass : passes)
        totalRows += PassExtent(height, pass.FirstRow, pass.RowStep);
    BeginProgressSection(totalRows, 0);

    bool failed = false;
    std::int64_t rowCount = 0;
    for (const TPngPass& pass : passes) {
        const int pixels = PassExtent(width, pass.FirstColumn, pass.ColumnStep);
        if (pixels == 0 || PassExtent(height, pass.FirstRow, pass.RowStep) == 0)
            continue;
        const std::size_t packedBytes =
            (static_cast<std::size_t>(pixels) * static_cast<std::size_t>(outputPixelBits_) + 7) / 8;
        deflater_.RowLength = static_cast<int>(packedBytes + 1);
        std::memset(deflater_.PreviousRow, 0, packedBytes + 1);
        for (int y = pass.FirstRow; y < height; y += pass.RowStep) {
            if (WaitForRow)
                WaitForRow(y);
            PackRow(y, pass, pixels, deflater_.CurrentRow + 1);
            if (RowDeflaterWriteRow(deflater_) < 0) {
                failed = true;
                break;
            }
            std::swap(deflater_.CurrentRow, deflater_.PreviousRow);
            ++rowCount;
            if (rowCount % 4 == 2 || height < 4)
                StepProgress(rowCount);
            if (Stopped)
                break;
        }
        if (failed || Stopped)
            break;
    }

    // The compressed data so far goes out even after a failure.
    const int finished = RowDeflaterFinish(deflater_);
    if (failed || (finished != 0 && !Stopped))
        throw EDOZORU("Write Image (PNG): Write Error");
}

} // namespace mottel
