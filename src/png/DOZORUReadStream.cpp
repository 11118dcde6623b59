/*
 * Decodes a PNG stream into a TBitmap, and into an 8-bit mask when the file has an alpha channel
 * or palette transparency that one index cannot express. Decode resets every result field, checks
 * the signature and hands over to ReadChunks. ReadChunks walks the length, type, body and CRC
 * records, sends each known chunk to a reader that lowers remaining_ by what it consumed, and
 * skips the rest of the body. IDAT starts ReadImageData, which checks the format and the sizes,
 * sets up the bitmap and pulls rows through TRowInflater, whose RefillInput callback carries on
 * across the IDAT chunks that follow. The State bits record which chunks were seen and gate which
 * later chunks are accepted.
 */
#include "png/DOZORUReadStream.h"

#include "platform/Bitmap.h"
#include "platform/ColorValue.h"
#include "platform/PackedPixels.h"
#include "platform/SizeLimits.h"
#include "png/EDOZORU.h"
#include "png/PngPasses.h"
#include "png/RowInflater.h"

#include <algorithm>
#include <new>
#include <vector>

namespace mottel {

namespace {

// Palette transparency that has been read but not yet reduced to one index or a mask.
constexpr std::int32_t PaletteTransparencyPending = 0x01FFFFFF;

constexpr std::uint64_t MaxDeflateRatio = 1032;

// The most image data handed to the inflater at once.
constexpr std::int64_t ImageDataPiece = 32768;

void readError()
{
    // Thrown when the image data cannot yield the rows the header promises, either before decoding
    // starts or mid-row.
    throw EDOZORU("Read Image (PNG): Read Error");
}

} // namespace

TDOZORUReadStream::TDOZORUReadStream()
{
    CheckSignature = true;
}

void TDOZORUReadStream::Decode()
{
    StartProgress();
    BeginProgressSection(TProgressMode::Bytes, 0, 30);

    // Every result field is reset, so a reader used for a second image keeps nothing of the first;
    // the three records are reset only when a target was given.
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
    // 24 bits per pixel stays the format when no IDAT arrives for SelectRowFormat to choose one.
    BitsPerPixel = 24;

    if (CheckSignature) {
        std::array<std::uint8_t, 8> signature{};
        ReadBuffer(signature.data(), signature.size());
        if (signature != PngSignature)
            throw EDOZORU("PNG LoadStream: Not PNG Format");
    }

    ReadChunks();

    // A single transparent colour is applied only when the image was read through (no early end or
    // stop) and there is no alpha channel, whose mask already carries the transparency.
    if (Bitmap && !EndOfData && !Stopped && !HasAlpha && TransparentColor != NoColor) {
        Bitmap->SetTransparent(true);
        Bitmap->SetTransparentColor(TransparentColor);
    }
    // maskNeeded_ comes from SetupBitmap's palette check, and maskInUse_ from a mask actually set
    // up, so without an AlphaBitmap target no mask is built.
    if (maskNeeded_ && maskInUse_)
        BuildPaletteMask();
    EndProgress();
}

void TDOZORUReadStream::ReadChunks()
{
    while (!EndOfData && !Stopped && !(State & EndReached)) {
        // remaining_ holds the body bytes not yet consumed; each reader lowers it and the rest is
        // skipped below, so a reader that stops early leaves the CRC read at the right place.
        remaining_ = static_cast<std::int32_t>(ReadLongBE());
        const std::uint32_t type = ReadLongBE();
        // afterHeader covers the stretch after IHDR and before IDAT; beforePalette also requires
        // that no PLTE was read yet. A chunk outside its stretch is not parsed, only skipped.
        const bool afterHeader = (State & HeaderRead) && !(State & ImageRead);
        const bool beforePalette = afterHeader && !(State & PaletteRead);
        switch (type) {
        case ChunkIHDR: ReadHeader(); break;
        case ChunkPLTE:
            if (beforePalette && ColorType != ColorTypeGrey)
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
                // gAMA stores the gamma times 100000: 45455 reads as 0.45455.
                Gamma = ReadLongBE() / 100000.0;
                remaining_ -= 4;
            }
            break;
        case ChunkCHRM:
            // cHRM is parsed only at its exact size of eight 4-byte values; any other size is
            // skipped whole.
            if (beforePalette && remaining_ == 32 && Chromaticities) {
                for (std::uint32_t* value :
                     {&Chromaticities->WhiteX, &Chromaticities->WhiteY, &Chromaticities->RedX, &Chromaticities->RedY,
                      &Chromaticities->GreenX, &Chromaticities->GreenY, &Chromaticities->BlueX, &Chromaticities->BlueY})
                    *value = ReadLongBE();
                remaining_ -= 32;
            }
            break;
        case ChunkSBIT:
            if (beforePalette && (ColorType == ColorTypeRgb || ColorType == ColorTypePalette))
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
            // tIME is parsed only at its exact 7 bytes: a 2-byte year and five single bytes.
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
        case ChunkIEND: State |= EndReached; break;
        default: break;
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
    // The colour type is cut to three bits, and 1, 5 and 7 are refused. The alpha bit is moved
    // into HasAlpha, so 6 becomes RGB with HasAlpha and 4 becomes grey with HasAlpha.
    int colorType = ReadByte() & 7;
    if (colorType == 1 || colorType == 5 || colorType == 7)
        throw EDOZORU("Read Header(PNG): Error ColorType");
    if (colorType & ColorTypeAlphaBit) {
        HasAlpha = true;
        colorType &= ~ColorTypeAlphaBit;
    }
    if (colorType == ColorTypeGrey)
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
    // IHDR's body is 13 bytes: width and height of 4 bytes each and five single bytes.
    remaining_ -= 13;
    State |= HeaderRead;
}

void TDOZORUReadStream::ReadPalette()
{
    // The body length is divided by 3 and capped at 256: a 770-byte body gives 256 entries, and
    // the 2 leftover bytes are skipped by ReadChunks.
    const int entries = std::min(std::max(remaining_, 0) / 3, 256);
    std::array<std::uint8_t, 3 * 256> rgb{};
    // A failed read leaves the palette untouched and PaletteRead unset.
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
    if (ColorType == ColorTypeGrey) {
        std::uint32_t grey = ReadWordBE();
        remaining_ -= 2;
        // A 16-bit sample keeps its high byte: 0x1234 becomes 0x12.
        if (sampleDepth_ == 16)
            grey >>= 8;
        // A sample beyond the depth's range gives a meaningless colour, never an overflow.
        return ColorValueOf(static_cast<int>(grey), static_cast<int>(grey), static_cast<int>(grey));
    }
    std::uint32_t samples[3];
    for (std::uint32_t& sample : samples) {
        sample = ReadWordBE();
        sample = sampleDepth_ == 16 ? sample >> 8 : sample & 0xFF;
    }
    remaining_ -= 6;
    return ColorValueOf(static_cast<int>(samples[0]), static_cast<int>(samples[1]), static_cast<int>(samples[2]));
}

void TDOZORUReadStream::ReadTransparency()
{
    // For grey or RGB, tRNS names one colour. For a palette it holds one alpha byte per entry, up
    // to PaletteCount, and the entries past those keep the 255 that Decode filled in.
    if (ColorType != ColorTypePalette) {
        TransparentColor = ReadColorValue();
        return;
    }
    // An empty chunk, or one before the palette, reads 0 bytes, which stops the walk.
    const std::int32_t count = std::min(remaining_, PaletteCount);
    if (!ReadBuffer(PaletteAlpha.data(), count))
        return;
    remaining_ -= count;
    // The marker leaves the choice between one transparent index and a mask to SetupBitmap, which
    // sees the whole alpha table.
    TransparentColor = PaletteTransparencyPending;
}

void TDOZORUReadStream::ReadBackground()
{
    if (ColorType == ColorTypePalette) {
        // bKGD for a palette holds one index byte, marked as an index by PaletteIndexFlag: index 5
        // gives PaletteIndexFlag + 5.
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
    // Packed from the low byte up: red 5, green 6, blue 5 give 0x00050605, and an alpha depth goes
    // into the top byte.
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
    // The body is split at its first zero byte into keyword and text, and only the keyword Comment
    // is kept. Comments accumulate with CRLF between and after them: chunks a and b give
    // "a\r\n\r\nb\r\n".
    std::string text(static_cast<std::size_t>(remaining_), '\0');
    if (!ReadBuffer(text.data(), remaining_))
        return;
    remaining_ = 0;
    const std::size_t zero = text.find('\0');
    // With no zero byte the whole body is the keyword, so a bare Comment still adds an empty line.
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
    // The flag is set before anything is read, so only the first such chunk is looked at, even a
    // short one.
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
    // Depths the colour type does not allow are refused, and ReadRowFormatOf then gives the
    // converter and the PNG and bitmap bit widths. For RGB, BitDepth becomes bits per pixel (8
    // becomes 24), while depth keeps the per-sample value for that lookup.
    const int depth = BitDepth;
    switch (ColorType) {
    case ColorTypeGrey:
        if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
            throw EDOZORU("Read Header(PNG): Error Bitdepth");
        if (HasAlpha && depth < 8)
            throw EDOZORU("Read Header(PNG): not Use AlphaChannel");
        break;
    case ColorTypeRgb:
        if (depth != 8 && depth != 16)
            throw EDOZORU("Read Header(PNG): Error BitDepth");
        BitDepth = 3 * depth;
        break;
    case ColorTypePalette:
        if (depth != 1 && depth != 2 && depth != 4 && depth != 8)
            throw EDOZORU("Read Header(PNG): Error BitDepth");
        break;
    default:
        // Image data before any header: an empty picture of the default format.
        break;
    }
    rowFormat_ = ReadRowFormatOf(ColorType, depth, HasAlpha);
    BitsPerPixel = rowFormat_.BitmapBits;
}

void TDOZORUReadStream::SetupBitmap()
{
    // A grey picture of up to 8 bits gets a grey ramp as its palette.
    if (ColorType == ColorTypeGrey && BitsPerPixel <= 8)
        PaletteCount = GreyRamp(PaletteTable(), BitDepth);
    if (TransparentColor == PaletteTransparencyPending) {
        // One fully transparent entry among opaque ones is a transparent colour; anything
        // else needs a mask.
        int zeros = 0;
        int opaque = 0;
        int zeroIndex = 0;
        int i = 0;
        // The scan stops at the first partial alpha, so only when all 256 entries are 0 or 255 and
        // exactly one is 0 does that entry become the transparent index. Entries past PaletteCount
        // count as opaque, since they stay 255. Alpha {255, 0, 255, …} gives PaletteIndexFlag + 1;
        // two zeros or one 128 ask for a mask.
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
    // The mask is 8-bit with the default palette and has the bitmap's size; maskInUse_ lets
    // DecodePasses write rows into it.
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
    // With NoBitmap the format is still checked, but no pixels are decoded; ReadChunks skips the
    // body, and ImageRead makes it skip every later IDAT.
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
    const std::size_t pngRowBytes = RowBytes(Width, rowFormat_.PngBits);
    // Deflate expands at most 1032 to 1: rows that cannot come out of what is left of the
    // stream would end in a read error anyway, so a few hostile bytes never claim the memory
    // of a huge picture.
    // Every row is whole bytes and a filter byte, which for a narrow picture is most of it.
    const std::uint64_t rowData =
        ((static_cast<std::uint64_t>(Width) * rowFormat_.PngBits + 7) / 8 + 1) * static_cast<std::uint64_t>(Height);
    if (rowData / MaxDeflateRatio > static_cast<std::uint64_t>(Limit - Consumed))
        readError();

    TRowInflater inflater(rowFormat_.PngBits, pngRowBytes,
                          [this](const std::uint8_t*& data, std::size_t& count) { return RefillInput(data, count); });
    // SetupBitmap runs only after the size checks, so the bitmap and the mask take memory only for
    // input that could fill them.
    SetupBitmap();
    DecodePasses(inflater);
    State |= ImageRead;
    BeginProgressSection(TProgressMode::Bytes, 0, 0);
}

void TDOZORUReadStream::DecodePasses(TRowInflater& inflater)
{
    // A pass's pixels are converted apart and then placed into their columns; without
    // interlace they are converted straight into the bitmap's rows.
    std::vector<std::uint8_t> convertedRow;
    std::vector<std::uint8_t> alphaRow;
    try {
        // A failed allocation is turned into EOutOfResources, so the caller sees no bad_alloc.
        convertedRow.assign(RowBytes(Width, BitsPerPixel) + 4, 0);
        alphaRow.assign(RowBytes(Width, 8), 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources("Not enough memory for the picture");
    }
    const int width = Bitmap->Width();
    const int height = Bitmap->Height();
    const bool interlaced = Interlace != 0;
    // Progress counts rows over all passes and ends at 98, leaving the rest to EndProgress.
    BeginProgressSection(TProgressMode::Units, PassRowCount(height, interlaced), 98);

    const TRowConverter convert = rowFormat_.Convert;
    const TPixelPlacer place = PixelPlacerOf(BitsPerPixel);
    const TPixelPlacer placeAlpha = PixelPlacerOf(8);
    ForEachPassRow(
        *this, width, height, interlaced,
        [&](int pixels) { inflater.BeginPass((static_cast<std::size_t>(pixels) * rowFormat_.PngBits + 7) / 8); },
        [&](int y, const TPngPass& pass, int pixels) {
            std::uint8_t* row = Bitmap->ScanLine(y);
            // Without a mask, the alpha the converter writes goes to alphaRow and is dropped.
            std::uint8_t* maskRow = maskInUse_ ? AlphaBitmap->ScanLine(y) : nullptr;
            const std::uint8_t* png = inflater.ReadRow();
            // No row means the compressed data ended early, and the image is refused.
            if (!png)
                readError();
            if (!interlaced) {
                convert(png, row, maskRow ? maskRow : alphaRow.data(), pixels);
            } else {
                convert(png, convertedRow.data(), alphaRow.data(), pixels);
                // An interlaced row holds only every ColumnStep-th pixel from FirstColumn; place
                // spreads those pixels into the bitmap row, and placeAlpha does the same for the
                // mask.
                place(convertedRow.data(), row, pixels, pass.FirstColumn, pass.ColumnStep);
                if (maskRow)
                    placeAlpha(alphaRow.data(), maskRow, pixels, pass.FirstColumn, pass.ColumnStep);
            }
            return true;
        });
}

void TDOZORUReadStream::BuildPaletteMask()
{
    const int width = Bitmap->Width();
    const int height = Bitmap->Height();
    const int bits = Bitmap->BitsPerPixel();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = Bitmap->ScanLine(y);
        std::uint8_t* mask = AlphaBitmap->ScanLine(y);
        for (int x = 0; x < width; ++x)
            mask[x] = static_cast<std::uint8_t>(255 - PaletteAlpha[IndexAt(row, x, bits)]);
    }
    // HasAlpha set here makes the owner save the mask along with the picture.
    HasAlpha = true;
}

bool TDOZORUReadStream::RefillInput(const std::uint8_t*& data, std::size_t& count)
{
    // The image data go on in the next chunk, which must be IDAT as well; an empty IDAT chunk
    // is legal anywhere among them and is read through.
    while (remaining_ <= 0) {
        ReadLongBE(); // the CRC of the chunk just finished
        remaining_ = static_cast<std::int32_t>(ReadLongBE());
        // Any other chunk type ends the image data: the inflater is told false, and the next
        // ReadRow that needs input gives no row.
        if (ReadLongBE() != ChunkIDAT || EndOfData || Stopped)
            return false;
    }
    // At most ImageDataPiece bytes go out per call: a 70000-byte IDAT is fed as 32768, 32768 and
    // then 4464.
    std::int64_t piece = std::min<std::int64_t>(remaining_, ImageDataPiece);
    data = ReadInPlace(piece);
    remaining_ -= static_cast<std::int32_t>(piece);
    count = static_cast<std::size_t>(piece);
    return !EndOfData;
}

} // namespace mottel
