#include "png/DOZORUReadStream.h"

#include "platform/Bitmap.h"
#include "platform/SizeLimits.h"
#include "png/EDOZORU.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <utility>

namespace mottel {

namespace {

// Palette transparency that has been read but not yet reduced to one index or a mask.
constexpr std::int32_t PaletteTransparencyPending = 0x01FFFFFF;

constexpr int GreyTypeCode = 0;
constexpr int TruecolourTypeCode = 2;
constexpr int PaletteTypeCode = 3;
constexpr int AlphaTypeBit = 4;

constexpr std::uint64_t MaxDeflateRatio = 1032;

// Row converters: one PNG row of pixels (unfiltered) into the bitmap's layout, and the alpha
// of each pixel, as 255 minus alpha, into one byte each.
template <int Bits>
void copyRow(const std::uint8_t* png, std::uint8_t* out, std::uint8_t*, int pixels)
{
    std::memcpy(out, png, (static_cast<std::size_t>(pixels) * Bits + 7) / 8);
}

// Four 2-bit samples become two bytes of two 4-bit samples each, values unchanged.
void twoToFourRow(const std::uint8_t* png, std::uint8_t* out, std::uint8_t*, int pixels)
{
    const int bytes = (pixels + 3) / 4;
    for (int i = 0; i < bytes; ++i) {
        const unsigned b = png[i];
        out[2 * i] = static_cast<std::uint8_t>(((b >> 2) & 0x30) | ((b >> 4) & 0x03));
        out[2 * i + 1] = static_cast<std::uint8_t>(((b << 2) & 0x30) | (b & 0x03));
    }
}

// 16-bit samples are reduced to their most significant byte, without rounding.
void high16Row(const std::uint8_t* png, std::uint8_t* out, std::uint8_t*, int pixels)
{
    for (int x = 0; x < pixels; ++x)
        out[x] = png[2 * x];
}

template <int SampleBytes>
void greyAlphaRow(const std::uint8_t* png, std::uint8_t* out, std::uint8_t* alpha, int pixels)
{
    for (int x = 0; x < pixels; ++x) {
        out[x] = png[2 * SampleBytes * x];
        alpha[x] = static_cast<std::uint8_t>(255 - png[2 * SampleBytes * x + SampleBytes]);
    }
}

template <int SampleBytes, bool Alpha>
void colourRow(const std::uint8_t* png, std::uint8_t* out, std::uint8_t* alpha, int pixels)
{
    constexpr int stride = (Alpha ? 4 : 3) * SampleBytes;
    for (int x = 0; x < pixels; ++x, png += stride, out += 3) {
        const std::uint8_t red = png[0];
        const std::uint8_t green = png[SampleBytes];
        const std::uint8_t blue = png[2 * SampleBytes];
        out[0] = blue;
        out[1] = green;
        out[2] = red;
        if constexpr (Alpha)
            alpha[x] = static_cast<std::uint8_t>(255 - png[3 * SampleBytes]);
    }
}

// Pixel placers for interlaced passes: the pass's packed pixels go to columns first + k x step.
void placeBits(const std::uint8_t* packed, std::uint8_t* row, int pixels, int first, int step)
{
    for (int k = 0, x = first; k < pixels; ++k, x += step) {
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
        if ((packed[k >> 3] >> (7 - (k & 7))) & 1)
            row[x >> 3] |= mask;
        else
            row[x >> 3] &= static_cast<std::uint8_t>(~mask);
    }
}

void placeNibbles(const std::uint8_t* packed, std::uint8_t* row, int pixels, int first, int step)
{
    for (int k = 0, x = first; k < pixels; ++k, x += step) {
        const unsigned nibble = (packed[k >> 1] >> ((k & 1) ? 0 : 4)) & 0x0F;
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & ~(0x0F << shift)) | (nibble << shift));
    }
}

void placeBytes(const std::uint8_t* packed, std::uint8_t* row, int pixels, int first, int step)
{
    for (int k = 0, x = first; k < pixels; ++k, x += step)
        row[x] = packed[k];
}

void placeTriples(const std::uint8_t* packed, std::uint8_t* row, int pixels, int first, int step)
{
    for (int k = 0, x = first; k < pixels; ++k, x += step)
        std::memcpy(row + 3 * static_cast<std::size_t>(x), packed + 3 * static_cast<std::size_t>(k), 3);
}

void readError()
{
    throw EDOZORU("Read Image (PNG): Read Error");
}

} // namespace

TDOZORUReadStream::TDOZORUReadStream()
{
    CheckSignature = true;
    inflater_.Owner = this;
    inflater_.Refill = RefillInput;
}

TDOZORUReadStream::~TDOZORUReadStream()
{
    CloseRows();
}

void TDOZORUReadStream::Decode()
{
    StartProgress();
    BeginProgressSection(TProgressMode::Bytes, 0, 30);

    State = 0;
    maskInUse_ = false;
    HasAlpha = false;
    Grayscale = false;
    maskNeeded_ = false;
    Interlace = 0;
    ColorType = -1;
    BackgroundColor = NoColor;
    TransparentColor = NoColor;
    SignificantBits = 0;
    Gamma = 0;
    PaletteAlpha.fill(255);
    if (TimeStamp)
        *TimeStamp = {};
    if (Chromaticities)
        *Chromaticities = {};
    if (GifControl)
        *GifControl = {};
    BitDepth = 0;
    sampleDepth_ = 0;
    Width = 0;
    Height = 0;
    BitsPerPixel = 24;

    if (CheckSignature) {
        std::array<std::uint8_t, 8> signature{};
        ReadBuffer(signature.data(), signature.size());
        if (signature != PngSignature)
            throw EDOZORU("PNG LoadStream: Not PNG Format");
    }

    try {
        ReadChunks();
    } catch (...) {
        CloseRows();
        throw;
    }
    CloseRows();

    if (Bitmap && !EndOfData && !Stopped && !HasAlpha && TransparentColor != NoColor) {
        Bitmap->SetTransparent(true);
        Bitmap->SetTransparentColor(TransparentColor);
    }
    if (maskNeeded_ && maskInUse_)
        BuildPaletteMask();
    EndProgress();
}

void TDOZORUReadStream::ReadChunks()
{
    while (!EndOfData && !Stopped && !(State & EndReached)) {
        remaining_ = static_cast<std::int32_t>(ReadLongBE());
        const std::uint32_t type = ReadLongBE();
        const bool afterHeader = (State & HeaderRead) && !(State & ImageRead);
        const bool beforePalette = afterHeader && !(State & PaletteRead);
        switch (type) {
        case ChunkIHDR:
            ReadHeader();
            break;
        case ChunkPLTE:
            if (beforePalette && ColorType != GreyTypeCode)
                ReadPalette();
            break;
        case ChunkTRNS:
            if (afterHeader && !HasAlpha)
                ReadTransparency();
            break;
        case ChunkBKGD:
            if (State & HeaderRead)
                ReadBackground();
            break;
        case ChunkGAMA:
            if (beforePalette) {
                Gamma = ReadLongBE() / 100000.0;
                remaining_ -= 4;
            }
            break;
        case ChunkCHRM:
            if (beforePalette && remaining_ == 32 && Chromaticities) {
                for (std::uint32_t* value : {&Chromaticities->WhiteX, &Chromaticities->WhiteY, &Chromaticities->RedX,
                                             &Chromaticities->RedY, &Chromaticities->GreenX, &Chromaticities->GreenY,
                                             &Chromaticities->BlueX, &Chromaticities->BlueY})
                    *value = ReadLongBE();
                remaining_ -= 32;
            }
            break;
        case ChunkSBIT:
            if (beforePalette && (ColorType == TruecolourTypeCode || ColorType == PaletteTypeCode))
                ReadSignificantBits();
            break;
        case ChunkPHYS:
            if (afterHeader) {
                PhysX = static_cast<std::int32_t>(ReadLongBE());
                PhysY = static_cast<std::int32_t>(ReadLongBE());
                PhysUnit = ReadByte();
                remaining_ -= 9;
            }
            break;
        case ChunkTIME:
            if (remaining_ == 7 && TimeStamp) {
                TimeStamp->Year = ReadWordBE();
                TimeStamp->Month = ReadByte();
                TimeStamp->Day = ReadByte();
                TimeStamp->Hour = ReadByte();
                TimeStamp->Minute = ReadByte();
                TimeStamp->Second = ReadByte();
                remaining_ -= 7;
            }
            break;
        case ChunkGIFG:
            if (beforePalette && remaining_ == 4 && GifControl) {
                GifControl->DisposalMethod = ReadByte();
                GifControl->UserInput = ReadByte();
                GifControl->Delay[0] = ReadByte();
                GifControl->Delay[1] = ReadByte();
                remaining_ -= 4;
            }
            break;
        case ChunkTEXT:
            if (remaining_ > 0)
                ReadText();
            break;
        case ChunkTPNG:
            if (afterHeader && !(State & PrivateRead))
                ReadPrivate();
            break;
        case ChunkIDAT:
            if (!(State & ImageRead))
                ReadImageData();
            break;
        case ChunkIEND:
            State |= EndReached;
            break;
        default:
            break;
        }
        if (remaining_ > 0)
            Skip(remaining_);
        ReadLongBE(); // the CRC, which is not checked
        StepProgress(0);
    }
}

void TDOZORUReadStream::ReadHeader()
{
    if (State & HeaderRead)
        throw EDOZORU("Read Header(PNG): appear two IHDR");
    Width = static_cast<std::int32_t>(ReadLongBE());
    Height = static_cast<std::int32_t>(ReadLongBE());
    BitDepth = ReadByte();
    sampleDepth_ = BitDepth;
    int colorType = ReadByte() & 7;
    if (colorType == 1 || colorType == 5 || colorType == 7)
        throw EDOZORU("Read Header(PNG): Error ColorType");
    if (colorType & AlphaTypeBit) {
        HasAlpha = true;
        colorType &= ~AlphaTypeBit;
    }
    if (colorType == GreyTypeCode)
        Grayscale = true;
    ColorType = colorType;
    // Method 1 is taken like 0 for compression and filtering.
    if (ReadByte() >= 2)
        throw EDOZORU("Read Header(PNG): not support Compression");
    if (ReadByte() >= 2)
        throw EDOZORU("Read Header(PNG): not supprt Filter");
    const int interlace = ReadByte();
    if (interlace >= 2)
        throw EDOZORU("Read Header(PNG): not interlace type");
    Interlace = interlace;
    remaining_ -= 13;
    State |= HeaderRead;
}

void TDOZORUReadStream::ReadPalette()
{
    const int entries = std::min(std::max(remaining_, 0) / 3, 256);
    std::array<std::uint8_t, 3 * 256> rgb{};
    if (entries > 0 && !ReadBuffer(rgb.data(), 3 * entries))
        return;
    TPaletteTable& table = PaletteTable();
    for (int i = 0; i < entries; ++i)
        table[i] = {rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0};
    PaletteCount = entries;
    remaining_ -= 3 * entries;
    State |= PaletteRead;
}

std::int32_t TDOZORUReadStream::ReadColorValue()
{
    if (ColorType == GreyTypeCode) {
        std::uint32_t grey = ReadWordBE();
        remaining_ -= 2;
        if (sampleDepth_ == 16)
            grey >>= 8;
        // A sample beyond the depth's range gives a meaningless colour, never an overflow.
        return static_cast<std::int32_t>(grey * 0x010101u);
    }
    std::uint32_t samples[3];
    for (std::uint32_t& sample : samples) {
        sample = ReadWordBE();
        sample = sampleDepth_ == 16 ? sample >> 8 : sample & 0xFF;
    }
    remaining_ -= 6;
    return static_cast<std::int32_t>(samples[0] | (samples[1] << 8) | (samples[2] << 16));
}

void TDOZORUReadStream::ReadTransparency()
{
    if (ColorType != PaletteTypeCode) {
        TransparentColor = ReadColorValue();
        return;
    }
    // An empty chunk, or one before the palette, reads 0 bytes, which stops the walk.
    const std::int32_t count = std::min(remaining_, PaletteCount);
    if (!ReadBuffer(PaletteAlpha.data(), count))
        return;
    remaining_ -= count;
    TransparentColor = PaletteTransparencyPending;
}

void TDOZORUReadStream::ReadBackground()
{
    if (ColorType == PaletteTypeCode) {
        BackgroundColor = PaletteIndexFlag + ReadByte();
        remaining_ -= 1;
        return;
    }
    BackgroundColor = ReadColorValue();
}

void TDOZORUReadStream::ReadSignificantBits()
{
    const std::uint32_t red = ReadByte();
    const std::uint32_t green = ReadByte();
    const std::uint32_t blue = ReadByte();
    SignificantBits = red | (green << 8) | (blue << 16);
    remaining_ -= 3;
    if (HasAlpha) {
        SignificantBits |= std::uint32_t{ReadByte()} << 24;
        remaining_ -= 1;
    }
}

void TDOZORUReadStream::ReadText()
{
    // A length past the end of the data is refused by Skip before anything is allocated.
    if (remaining_ > Limit - Consumed) {
        Skip(remaining_);
        return;
    }
    std::string text(static_cast<std::size_t>(remaining_), '\0');
    if (!ReadBuffer(text.data(), remaining_))
        return;
    remaining_ = 0;
    const std::size_t zero = text.find('\0');
    if (text.compare(0, zero, "Comment") != 0)
        return;
    if (!Comment.empty())
        Comment += "\r\n";
    if (zero != std::string::npos)
        Comment.append(text, zero + 1, std::string::npos);
    Comment += "\r\n";
}

void TDOZORUReadStream::ReadPrivate()
{
    State |= PrivateRead;
    const std::uint32_t tag = ReadLongBE();
    remaining_ -= 4;
    if (remaining_ > 0 && tag == PrivateTagZID3) {
        // Two flags (encoded rows, grey palette) that this reader has no use for.
        ReadByte();
        ReadByte();
        remaining_ -= 2;
    }
}

void TDOZORUReadStream::SelectRowFormat()
{
    const int depth = BitDepth;
    switch (ColorType) {
    case GreyTypeCode:
        if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
            throw EDOZORU("Read Header(PNG): Error Bitdepth");
        if (HasAlpha && depth < 8)
            throw EDOZORU("Read Header(PNG): not Use AlphaChannel");
        if (HasAlpha) {
            BitsPerPixel = 8;
            pngBitsPerPixel_ = 2 * depth;
            converter_ = depth == 8 ? greyAlphaRow<1> : greyAlphaRow<2>;
        } else {
            BitsPerPixel = depth == 2 ? 4 : std::min(depth, 8);
            pngBitsPerPixel_ = depth;
            converter_ = depth == 1 ? copyRow<1>
                       : depth == 2 ? twoToFourRow
                       : depth == 4 ? copyRow<4>
                       : depth == 8 ? copyRow<8>
                                    : high16Row;
        }
        break;
    case TruecolourTypeCode:
        if (depth != 8 && depth != 16)
            throw EDOZORU("Read Header(PNG): Error BitDepth");
        BitsPerPixel = 24;
        pngBitsPerPixel_ = depth * (HasAlpha ? 4 : 3);
        converter_ = depth == 8 ? (HasAlpha ? colourRow<1, true> : colourRow<1, false>)
                                : (HasAlpha ? colourRow<2, true> : colourRow<2, false>);
        BitDepth = 3 * depth;
        break;
    case PaletteTypeCode:
        if (depth != 1 && depth != 2 && depth != 4 && depth != 8)
            throw EDOZORU("Read Header(PNG): Error BitDepth");
        BitsPerPixel = depth == 2 ? 4 : depth;
        pngBitsPerPixel_ = depth;
        converter_ = depth == 1 ? copyRow<1> : depth == 2 ? twoToFourRow : depth == 4 ? copyRow<4> : copyRow<8>;
        break;
    default:
        // Image data before any header: an empty picture of the default format.
        BitsPerPixel = 24;
        pngBitsPerPixel_ = 24;
        converter_ = colourRow<1, false>;
        break;
    }
    placer_ = BitsPerPixel == 1 ? placeBits : BitsPerPixel == 4 ? placeNibbles : BitsPerPixel == 8 ? placeBytes : placeTriples;
}

void TDOZORUReadStream::SetupBitmap()
{
    if (ColorType == GreyTypeCode && BitsPerPixel <= 8)
        PaletteCount = GreyRamp(PaletteTable(), BitDepth);
    if (TransparentColor == PaletteTransparencyPending) {
        // One fully transparent entry among opaque ones is a transparent colour; anything
        // else needs a mask.
        int zeros = 0;
        int opaque = 0;
        int zeroIndex = 0;
        int i = 0;
        for (; i < 256; ++i) {
            const std::uint8_t alpha = PaletteAlpha[i];
            if (alpha == 0) {
                ++zeros;
                zeroIndex = i;
            } else if (alpha == 255) {
                ++opaque;
            } else {
                break;
            }
        }
        if (i == 256 && zeros == 1 && opaque == 255) {
            TransparentColor = PaletteIndexFlag + zeroIndex;
        } else {
            TransparentColor = NoColor;
            maskNeeded_ = true;
        }
    }
    TZIDCustomGraphicReadStream::SetupBitmap();
    if ((HasAlpha || maskNeeded_) && AlphaBitmap) {
        AlphaBitmap->Clear();
        AlphaBitmap->SetTransparent(false);
        AlphaBitmap->SetPixelFormat(TPixelFormat::pf8bit);
        AlphaBitmap->SetSize(Bitmap->Width(), Bitmap->Height());
        AlphaBitmap->SetPalette(DefaultPalette(TPixelFormat::pf8bit));
        maskInUse_ = true;
    }
}

void TDOZORUReadStream::ReadImageData()
{
    SelectRowFormat();
    if (NoBitmap) {
        State |= ImageRead;
        return;
    }
    // Every size is checked before anything takes memory; an empty picture needs no rows.
    checkedImageBytes(Width, Height, BitsPerPixel);
    if (Width == 0 || Height == 0) {
        SetupBitmap();
        State |= ImageRead;
        BeginProgressSection(TProgressMode::Bytes, 0, 0);
        return;
    }
    // One block: two PNG rows with their filter bytes, a converted row and an alpha row.
    const std::size_t pngRow = RowBytes(Width, pngBitsPerPixel_) + 4;
    const std::size_t convertedRow = RowBytes(Width, BitsPerPixel) + 4;
    const std::size_t alphaRow = RowBytes(Width, 8);
    // Deflate expands at most 1032 to 1: rows that cannot come out of what is left of the
    // stream would end in a read error anyway, so a few hostile bytes never claim the memory
    // of a huge picture.
    // Every row is whole bytes and a filter byte, which for a narrow picture is most of it.
    const std::uint64_t rowData = ((static_cast<std::uint64_t>(Width) * pngBitsPerPixel_ + 7) / 8 + 1)
                                * static_cast<std::uint64_t>(Height);
    if (rowData / MaxDeflateRatio > static_cast<std::uint64_t>(Limit - Consumed))
        readError();

    inflater_.BitsPerPixel = pngBitsPerPixel_;
    if (RowInflaterOpen(inflater_) != 0)
        throw EDOZORU("PNG LoadStream: Error ZLIB");
    try {
        SetupBitmap();
        try {
            rowBuffers_.assign(2 * pngRow + convertedRow + alphaRow, 0);
        } catch (const std::bad_alloc&) {
            throw EOutOfResources("Not enough memory for the picture");
        }
        inflater_.CurrentRow = rowBuffers_.data();
        inflater_.PreviousRow = inflater_.CurrentRow + pngRow;
        convertedRow_ = inflater_.PreviousRow + pngRow;
        alphaRow_ = convertedRow_ + convertedRow;
        DecodePasses();
        State |= ImageRead;
    } catch (...) {
        CloseRows();
        throw;
    }
    CloseRows();
    BeginProgressSection(TProgressMode::Bytes, 0, 0);
}

void TDOZORUReadStream::DecodePasses()
{
    const int width = Bitmap->Width();
    const int height = Bitmap->Height();
    const bool interlaced = Interlace != 0;
    const std::span<const TPngPass> passes = interlaced ? std::span(Adam7Passes) : std::span(&WholeImagePass, 1);
    std::int64_t totalRows = 0;
    for (const TPngPass& pass : passes)
        totalRows += PassExtent(height, pass.FirstRow, pass.RowStep);
    BeginProgressSection(TProgressMode::Units, totalRows, 98);

    std::int64_t rowCount = 0;
    for (const auto& [firstRow, rowStep, firstColumn, columnStep] : passes) {
        const int pixels = PassExtent(width, firstColumn, columnStep);
        if (pixels == 0 || PassExtent(height, firstRow, rowStep) == 0)
            continue;
        inflater_.RowLength = (static_cast<std::size_t>(pixels) * pngBitsPerPixel_ + 7) / 8 + 1;
        std::memset(inflater_.PreviousRow, 0, inflater_.RowLength);
        for (int y = firstRow; y < height; y += rowStep) {
            std::uint8_t* row = Bitmap->ScanLine(y);
            std::uint8_t* maskRow = maskInUse_ ? AlphaBitmap->ScanLine(y) : nullptr;
            if (RowInflaterReadRow(inflater_) < 0)
                readError();
            const std::uint8_t* png = inflater_.CurrentRow + 1;
            if (!interlaced) {
                converter_(png, row, maskRow ? maskRow : alphaRow_, pixels);
            } else {
                converter_(png, convertedRow_, alphaRow_, pixels);
                placer_(convertedRow_, row, pixels, firstColumn, columnStep);
                if (maskRow)
                    placeBytes(alphaRow_, maskRow, pixels, firstColumn, columnStep);
            }
            std::swap(inflater_.CurrentRow, inflater_.PreviousRow);
            ++rowCount;
            if (rowCount % 4 == 2 || height < 4)
                StepProgress(rowCount);
            if (Stopped)
                break;
        }
        if (EndOfData || Stopped)
            break;
    }
}

void TDOZORUReadStream::CloseRows()
{
    RowInflaterReset(inflater_);
    RowInflaterClose(inflater_);
    rowBuffers_ = {};
    inflater_.CurrentRow = nullptr;
    inflater_.PreviousRow = nullptr;
    convertedRow_ = nullptr;
    alphaRow_ = nullptr;
}

void TDOZORUReadStream::BuildPaletteMask()
{
    const int width = Bitmap->Width();
    const int height = Bitmap->Height();
    const int bits = Bitmap->BitsPerPixel();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = Bitmap->ScanLine(y);
        std::uint8_t* mask = AlphaBitmap->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const unsigned index = bits == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1u
                                 : bits == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0Fu
                                             : row[x];
            mask[x] = static_cast<std::uint8_t>(255 - PaletteAlpha[index]);
        }
    }
    HasAlpha = true;
}

int TDOZORUReadStream::RefillInput(void* owner, RowInflater& inflater)
{
    auto& self = *static_cast<TDOZORUReadStream*>(owner);
    // The image data go on in the next chunk, which must be IDAT as well; an empty IDAT chunk
    // is legal anywhere among them and is read through.
    while (self.remaining_ <= 0) {
        self.ReadLongBE(); // the CRC of the chunk just finished
        self.remaining_ = static_cast<std::int32_t>(self.ReadLongBE());
        if (self.ReadLongBE() != ChunkIDAT || self.EndOfData || self.Stopped)
            return -1;
    }
    std::int64_t count = std::min<std::int64_t>(self.remaining_, static_cast<std::int64_t>(inflater.InputBufferSize));
    const std::uint8_t* bytes = self.ReadInPlace(count);
    self.remaining_ -= static_cast<std::int32_t>(count);
    inflater.Stream.next_in = const_cast<Bytef*>(bytes);
    inflater.Stream.avail_in = static_cast<uInt>(count);
    return self.EndOfData ? -1 : 0;
}

} // namespace mottel
