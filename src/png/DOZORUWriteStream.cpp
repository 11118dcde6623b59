/*
 * Encodes a bitmap, with an optional 8-bit alpha bitmap, into a PNG stream made of the signature,
 * IHDR, the ancillary chunks, IDAT chunks and IEND. Encode resets the per-write state and picks
 * the mask. ChooseOutputFormat then sets the colour type, depth and pixel bits that the header
 * writers, the sample-chunk writers and WriteImageData all read, so it must run first.
 * WritePaletteChunk sets paletteEntries_, which PaletteIndexOf reads, so PLTE is written before
 * bKGD and tRNS. Every chunk passes through WriteChunk, which frames it with its length and CRC. A
 * stop requested during the header or the image returns without writing IEND.
 */
#include "png/DOZORUWriteStream.h"

#include "platform/Bitmap.h"
#include "platform/ColorValue.h"
#include "platform/Exceptions.h"
#include "platform/SizeLimits.h"
#include "png/EDOZORU.h"
#include "png/PixelRows.h"
#include "png/PngPasses.h"
#include "png/RowDeflater.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace mottel {

namespace {

// Chunk data never exceeds what a 31-bit length can say.
constexpr std::size_t MaxChunkLength = 0x7FFFFFFF;

// Stores the low 16 bits most significant byte first, as PNG stores integers; for example, 0x1234
// becomes 0x12, 0x34.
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

// Checks only each field's range, so day 31 passes in any month; second 60 admits a leap second,
// and year 0 is rejected.
bool isValidTime(const TPngTimeStamp& t)
{
    return t.Year != 0 && t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= 31 && t.Hour <= 23 && t.Minute <= 59
           && t.Second <= 60;
}

} // namespace

// Takes the current UTC time; the POSIX gmtime_r gives years counted from 1900 and months from 0,
// which is why 1900 and 1 are added.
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

TDOZORUWriteStream::~TDOZORUWriteStream() = default;

// A size outside the range throws and leaves the previous size in force.
void TDOZORUWriteStream::SetIDATSize(int size)
{
    if (size < MinIDATSize || size > MaxIDATSize)
        throw EDOZORU("Write PNG Param: Err IDAT Size(min:256  max:100000)");
    idatSize_ = size;
}

// These fields are reset on every call so that nothing carries over from an earlier write.
void TDOZORUWriteStream::Encode()
{
    alphaWritten_ = false;
    greyOutput_ = false;
    mask_ = nullptr;
    // PNG has no empty pictures; writing one would make a file that no reader accepts.
    if (Bitmap->Empty())
        throw EDOZORU("Write Image (PNG): Empty Image");

    sourceBits_ = BitsOfPixelFormat(Bitmap->PixelFormat());
    // PNG has no 5- or 6-bit samples, so 15- and 16-bit pixels are widened to 24-bit working rows,
    // and the deflater is given this working depth.
    workingDepth_ = (sourceBits_ == 15 || sourceBits_ == 16) ? 24 : sourceBits_;
    // The mask is used only when it is a separate, non-empty, 8-bit bitmap of the same size;
    // otherwise it is ignored without an error.
    if (AlphaBitmap && AlphaBitmap != Bitmap && !AlphaBitmap->Empty() && AlphaBitmap->Width() == Bitmap->Width()
        && AlphaBitmap->Height() == Bitmap->Height() && AlphaBitmap->PixelFormat() == TPixelFormat::pf8bit)
        mask_ = AlphaBitmap;

    StartProgress();
    BeginProgressSection(10, 30);
    WriteBuffer(PngSignature.data(), static_cast<std::int64_t>(PngSignature.size()));
    ChooseOutputFormat();
    WriteHeaderChunks();
    StepProgress(10);

    // Stopped is checked after the header and again after the image data, so a stopped write
    // leaves a stream with no IEND.
    if (Stopped)
        return;
    WriteImageData();
    if (Stopped)
        return;
    WriteChunk(ChunkIEND, nullptr, 0);
    EndProgress();
}

// Worked cases: 8-bit grey with a mask gives grey+alpha at depth 8; 4-bit grey with a mask gives
// plain grey at depth 4 and drops the mask; 4-bit colour gives palette at depth 4; 24-bit colour
// with a mask gives RGBA at depth 8 and 32 bits per pixel.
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
    // Clearing the mask here means the packer and WriteImageData interleave no alpha when the
    // colour type has no alpha channel.
    if (!alphaWritten_)
        mask_ = nullptr;

    // Bits per pixel are the depth times the channel count; grey and palette have one channel, so
    // they equal the depth.
    switch (colorType_) {
    case ColorTypeGreyAlpha: outputPixelBits_ = 16; break;
    case ColorTypeRgb: outputPixelBits_ = 24; break;
    case ColorTypeRgbAlpha: outputPixelBits_ = 32; break;
    default: outputPixelBits_ = outputDepth_; break;
    }
}

// The CRC covers the type and the data but not the length, as PNG requires; data may be null only
// when length is 0.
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
    // The interlace byte is 1 for Adam7 and 0 for anything else.
    header[12] = Interlace == TPngInterlace::Adam7 ? 1 : 0;
    WriteChunk(ChunkIHDR, header, sizeof header);

    WriteTimeChunk();
    WriteTextChunk("Comment", Comment);
    WriteTextChunk("Software", SoftwareName);

    // Our private chunk; its two flags (encoded rows, grey palette) are never set on writing.
    std::uint8_t privateData[8] = {};
    // The first four bytes hold the tag and the remaining four stay zero.
    putBigEndian32(privateData, PrivateTagZID3);
    WriteChunk(ChunkTPNG, privateData, sizeof privateData);

    // gIFg is written only when at least one of its fields is non-zero.
    if (GifControl
        && (GifControl->DisposalMethod || GifControl->UserInput || GifControl->Delay[0] || GifControl->Delay[1])) {
        const std::uint8_t gif[4] = {GifControl->DisposalMethod, GifControl->UserInput, GifControl->Delay[0],
                                     GifControl->Delay[1]};
        WriteChunk(ChunkGIFG, gif, sizeof gif);
    }

    // Truncated, not rounded: 0.45455 is stored as 45455. Values PNG cannot hold are left out.
    const long double gamma = static_cast<long double>(Gamma) * 100000;
    // A product below 1 would truncate to 0, so such a gamma is left out.
    if (gamma >= 1 && gamma < 2147483648.0L) {
        std::uint8_t data[4];
        putBigEndian32(data, static_cast<std::uint32_t>(gamma));
        WriteChunk(ChunkGAMA, data, sizeof data);
    }

    // Only the white point is checked for zero; the other six values are written as they are.
    if (Chromaticities && Chromaticities->WhiteX != 0 && Chromaticities->WhiteY != 0) {
        const TPngChromaticities& c = *Chromaticities;
        const std::uint32_t values[8] = {c.WhiteX, c.WhiteY, c.RedX, c.RedY, c.GreenX, c.GreenY, c.BlueX, c.BlueY};
        std::uint8_t data[32];
        for (int i = 0; i < 8; ++i)
            putBigEndian32(data + 4 * i, values[i]);
        WriteChunk(ChunkCHRM, data, sizeof data);
    }

    // PNG puts sBIT before PLTE, and bKGD and tRNS after it; bKGD and tRNS also rely on the
    // paletteEntries_ value that WritePaletteChunk sets.
    WriteSignificantBitsChunk();
    WritePaletteChunk();
    WriteBackgroundChunk();
    WriteTransparencyChunk();
    WritePhysChunk();
}

void TDOZORUWriteStream::WriteTimeChunk()
{
    TPngTimeStamp t;
    // UseCurrentTime takes precedence over TimeStamp; a time that fails the range checks gives no
    // chunk.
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
    // tEXt keywords are limited to 79 bytes; the length check keeps keyword, separator and text
    // within MaxChunkLength, for example 7 + 1 + text for "Comment".
    if (text.empty() || keyword.size() > 79 || text.size() > MaxChunkLength - keyword.size() - 1)
        return;
    std::vector<std::uint8_t> data(keyword.begin(), keyword.end());
    data.push_back(0);
    data.insert(data.end(), text.begin(), text.end());
    WriteChunk(ChunkTEXT, data.data(), data.size());
}

void TDOZORUWriteStream::WriteSignificantBitsChunk()
{
    // The alpha count goes in bits 24 to 31. The loop below emits the lowest byte first, so
    // 0x050605 becomes red 5, green 6, blue 5.
    const std::int32_t alphaBits = alphaWritten_ ? (8 << 24) : 0;
    // The bits a 15- or 16-bit pixel really has.
    if (sourceBits_ == 15)
        SignificantBits = 0x050505 | alphaBits;
    else if (sourceBits_ == 16)
        SignificantBits = 0x050605 | alphaBits;
    // A value of zero, or grey output, writes no sBIT.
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

// Worked cases: a 4-bit bitmap with a 20-entry palette writes 16 entries; a 4-bit bitmap with an
// empty palette writes 16 black entries (48 bytes). paletteEntries_ records the count that was
// written.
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

// A colour carrying PaletteIndexFlag is taken as an index in its low byte; any other colour is
// matched only against the entries actually written. Returns -1 when the palette is empty or the
// index is past the written entries.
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

// The level is scaled to the sample depth: 1 bit splits at 128, and 4 bits keeps the top nibble,
// so 200 becomes 12. An index-flagged colour is looked up in the palette only for sources of 8
// bits or fewer.
int TDOZORUWriteStream::GreyLevelOf(std::int32_t color) const
{
    if ((color & PaletteIndexFlag) && sourceBits_ <= 8) {
        color = PaletteColorAt(Bitmap->Palette(), color & 0xFF);
        if (color == NoColor)
            return -1;
    }
    const TColorChannels c = ChannelsOf(color);
    const int level = GreySampleOf(c.Red, c.Green, c.Blue);
    switch (sourceBits_) {
    case 1: return level >= 128 ? 1 : 0;
    case 4: return level >> 4;
    default: return level;
    }
}

// Shared by bKGD and tRNS: grey output writes one 16-bit sample, and colour output writes three
// 16-bit samples, red, green and blue.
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
        const TColorChannels c = ChannelsOf(color);
        std::uint8_t data[6];
        putBigEndian16(data, c.Red);
        putBigEndian16(data + 2, c.Green);
        putBigEndian16(data + 4, c.Blue);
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
    // PNG forbids tRNS with the alpha colour types, so it is skipped whenever an alpha channel is
    // written.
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
    // For index 3 the data is 255, 255, 255, 0.
    data.back() = 0;
    WriteChunk(ChunkTRNS, data.data(), data.size());
}

void TDOZORUWriteStream::WritePhysChunk()
{
    // pHYs is written only when both densities are at least 1.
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
    // An unknown unit writes no chunk.
    default: return;
    }
    std::uint8_t data[9];
    putBigEndian32(data, x);
    putBigEndian32(data + 4, y);
    data[8] = unit;
    WriteChunk(ChunkPHYS, data, sizeof data);
}

// The packer turns each bitmap row, plus its mask row when there is one, into the output pixel
// layout in the deflater's row buffer. The deflater then filters and compresses the rows, and the
// callback writes each full buffer as an IDAT chunk. ForEachPassRow calls the first lambda at the
// start of each pass with that pass's width, then the second lambda for each row; a false return
// from the second ends the loop.
void TDOZORUWriteStream::WriteImageData()
{
    const int width = Bitmap->Width();
    const int height = Bitmap->Height();
    const bool interlaced = Interlace == TPngInterlace::Adam7;
    const TRowPacker packer(sourceBits_, greyOutput_, mask_ != nullptr, Bitmap->Palette());
    // Each full output buffer goes out as one IDAT chunk.
    TRowDeflater deflater(
        CompressionLevel, idatSize_,
        [this](const std::uint8_t* data, std::size_t count) {
            WriteChunk(ChunkIDAT, data, count);
            return 0;
        },
        {outputPixelBits_, FilterMode, workingDepth_}, checkedRowBytes(width, outputPixelBits_));
    BeginProgressSection(PassRowCount(height, interlaced), 0);

    const bool complete = ForEachPassRow(
        *this, width, height, interlaced,
        [&](int pixels) {
            // Row bytes round up to whole bytes: 5 pixels at 4 bits are 20 bits, so 3 bytes.
            deflater.BeginPass((static_cast<std::size_t>(pixels) * static_cast<std::size_t>(outputPixelBits_) + 7) / 8);
        },
        [&](int y, const TPngPass& pass, int pixels) {
            // WaitForRow lets the owner hold the write until row y is ready.
            if (WaitForRow)
                WaitForRow(y);
            packer.Pack(Bitmap->ScanLine(y), mask_ ? mask_->ScanLine(y) : nullptr, pass.FirstColumn, pass.ColumnStep,
                        pixels, deflater.Row());
            return deflater.WriteRow() >= 0;
        });

    // The compressed data so far goes out even after a failure.
    const int finished = deflater.Finish();
    // An error is raised when the row loop did not complete, or when Finish returns non-zero while
    // no stop was requested.
    if (!complete || (finished != 0 && !Stopped))
        throw EDOZORU("Write Image (PNG): Write Error");
}

} // namespace mottel
