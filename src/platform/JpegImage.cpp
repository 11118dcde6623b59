#include "platform/JpegImage.h"

#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace mottel {

namespace {

// libjpeg's own working memory: the whole-picture coefficient buffers of progressive and
// multi-scan files. 1 GiB holds a progressive 4:2:0 photograph beyond the pixel limit.
constexpr long MaxDecoderMemory = 1L << 30;
// Each scan of a progressive file is a pass over the whole picture; encoders write about ten.
constexpr int MaxScans = 500;
// A JPEG file is read into memory whole; no picture within the pixel limit needs more.
constexpr std::int64_t MaxFileBytes = std::int64_t{1} << 30;

const char* const TooManyScans = "Too many scans in the JPEG file (more than 500)";
const char* const DecoderMemoryExceeded = "The JPEG file needs more memory to decode than allowed (1 GiB)";

const char* const DataEndsEarly = "JPEG data ends early: the file is truncated";

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool sawEnd;   // the data ended and libjpeg went on as if the picture ended there
    bool ranShort; // the coded data ran out while pixels still needed them
};

struct ProgressMonitor {
    jpeg_progress_mgr pub;
    ErrorManager* errors;
};

// libjpeg's fatal errors come here; the message is kept and control returns to the setjmp of
// the phase that called libjpeg.
[[noreturn]] void failDecoding(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    // libjpeg cannot use a disk for its buffers here, so this means the memory cap was reached.
    if (cinfo->err->msg_code == JERR_NO_BACKING_STORE)
        std::snprintf(errors->message, sizeof errors->message, "%s", DecoderMemoryExceeded);
    std::longjmp(errors->jump, 1);
}

// Warnings of corrupt data that libjpeg decodes past and trace messages are not shown; but data
// that end before the picture does make a damaged picture (grey below the cut), which is an
// error. Running into the end alone is not one: the bit reader looks ahead, and a file whose
// last marker is missing ends there with every pixel read.
void noteWarning(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        errors->sawEnd = true;
    else if (cinfo->err->msg_code == JWRN_HIT_MARKER)
        errors->ranShort = true;
    // Arithmetic coding may run on into zeros past its data by design, so for it the sign is
    // the end of the data before the last row of blocks.
    bool endBeforeLastRow = false;
    if (cinfo->is_decompressor) {
        const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
        endBeforeLastRow = decompress->arith_code && decompress->input_iMCU_row + 1 < decompress->total_iMCU_rows;
    }
    if (errors->sawEnd && (errors->ranShort || endBeforeLastRow)) {
        std::snprintf(errors->message, sizeof errors->message, "%s", DataEndsEarly);
        std::longjmp(errors->jump, 1);
    }
}
void ignoreOutput(j_common_ptr) {}

void limitScans(j_common_ptr cinfo)
{
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > MaxScans) {
        auto* errors = reinterpret_cast<ProgressMonitor*>(cinfo->progress)->errors;
        std::snprintf(errors->message, sizeof errors->message, "%s", TooManyScans);
        std::longjmp(errors->jump, 1);
    }
}

// One decompression. Only the phase functions below call libjpeg, each under its own setjmp,
// and they hold nothing with a destructor; everything they use is allocated outside, so the
// longjmp of an error skips no C++ clean-up, and this object's destructor frees libjpeg's memory.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    ProgressMonitor progress{};
    bool created = false;

    Decompressor()
    {
        cinfo.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = failDecoding;
        errors.pub.emit_message = noteWarning;
        errors.pub.output_message = ignoreOutput;
        progress.pub.progress_monitor = limitScans;
        progress.errors = &errors;
    }
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    [[noreturn]] void fail() const { throw EInvalidGraphic(errors.message); }
};

bool isCmyk(J_COLOR_SPACE space)
{
    return space == JCS_CMYK || space == JCS_YCCK;
}

// Reads the markers up to the first scan and chooses the output: blue-green-red straight from
// libjpeg for grey, YCbCr and RGB files, CMYK (converted below) for CMYK and YCCK files.
bool readHeader(Decompressor& d, const std::uint8_t* data, std::size_t size)
{
    if (setjmp(d.errors.jump))
        return false;
    // Safe to destroy even when creation fails half-way.
    d.created = true;
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.mem->max_memory_to_use = MaxDecoderMemory;
    d.cinfo.progress = &d.progress.pub;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d.cinfo, TRUE);
    d.cinfo.out_color_space = isCmyk(d.cinfo.jpeg_color_space) ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_calc_output_dimensions(&d.cinfo);
    return true;
}

// Exact x / 255, rounded, for x up to 255 * 255.
inline unsigned divideBy255(unsigned x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Adobe's applications store CMYK inverted (0 is full ink) and mark the file with their APP14
// segment; libjpeg hands the samples over as stored, so only the unmarked kind is flipped here.
void cmykToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, std::size_t width, bool inverted)
{
    const unsigned flip = inverted ? 0 : 255;
    for (std::size_t x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        // Each value is now 255 minus the ink.
        const unsigned k = cmyk[3] ^ flip;
        bgr[0] = static_cast<std::uint8_t>(divideBy255((cmyk[2] ^ flip) * k));
        bgr[1] = static_cast<std::uint8_t>(divideBy255((cmyk[1] ^ flip) * k));
        bgr[2] = static_cast<std::uint8_t>(divideBy255((cmyk[0] ^ flip) * k));
    }
}

bool startDecompress(Decompressor& d)
{
    if (setjmp(d.errors.jump))
        return false;
    jpeg_start_decompress(&d.cinfo);
    return true;
}

// Decodes the rows up to endRow into rows (blue-green-red), through cmykRow (4 bytes a pixel)
// for CMYK.
bool decodeRows(Decompressor& d, std::uint8_t** rows, std::uint8_t* cmykRow, JDIMENSION endRow)
{
    if (setjmp(d.errors.jump))
        return false;
    if (d.cinfo.out_color_space == JCS_CMYK) {
        const bool inverted = d.cinfo.saw_Adobe_marker;
        while (d.cinfo.output_scanline < endRow) {
            const JDIMENSION y = d.cinfo.output_scanline;
            JSAMPROW row = cmykRow;
            if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1)
                break;
            cmykToBgr(cmykRow, rows[y], d.cinfo.output_width, inverted);
        }
    } else {
        while (d.cinfo.output_scanline < endRow) {
            if (jpeg_read_scanlines(&d.cinfo, rows + d.cinfo.output_scanline, endRow - d.cinfo.output_scanline) == 0)
                break;
        }
    }
    // Whatever follows the last row (trailing markers or junk) is not read: the picture is whole.
    if (d.cinfo.output_scanline < endRow)
        ERREXIT(&d.cinfo, JERR_TOO_LITTLE_DATA);
    return true;
}

// The fewest bits the coded data of the whole picture can take. With Huffman coding every 8 x 8
// block of every component costs at least one bit (the code of its first DC difference;
// sequential files spend another on its end of block). Arithmetic coding has no such floor.
std::uint64_t codedBitsAtLeast(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.arith_code)
        return 0;
    std::uint64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i)
        blocks += static_cast<std::uint64_t>(cinfo.comp_info[i].width_in_blocks) * cinfo.comp_info[i].height_in_blocks;
    return blocks;
}

int orientationOf(const jpeg_decompress_struct& cinfo)
{
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6
            && std::memcmp(marker->data, "Exif\0\0", 6) == 0)
            return ExifOrientation(marker->data, marker->data_length);
    return 1;
}

std::uint32_t readTiff16(const std::uint8_t* p, bool littleEndian)
{
    return littleEndian ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
}

std::uint32_t readTiff32(const std::uint8_t* p, bool littleEndian)
{
    return littleEndian ? readTiff16(p, true) | (readTiff16(p + 2, true) << 16)
                        : (readTiff16(p, false) << 16) | readTiff16(p + 2, false);
}

// Where pixel (x, y) of the picture as seen comes from in the picture as stored:
// source x = ax * x + bx * y + cx * (width - 1), source y = ay * x + by * y + cy * (height - 1).
struct OrientationMap {
    int ax, bx, cx, ay, by, cy;
    bool swapsSides;
};

// Indexed by the EXIF orientation; each names where the stored row 0 and column 0 are seen.
constexpr OrientationMap OrientationMaps[9] = {
    {1, 0, 0, 0, 1, 0, false},   // (unused)
    {1, 0, 0, 0, 1, 0, false},   // 1: row 0 top, column 0 left
    {-1, 0, 1, 0, 1, 0, false},  // 2: row 0 top, column 0 right
    {-1, 0, 1, 0, -1, 1, false}, // 3: row 0 bottom, column 0 right
    {1, 0, 0, 0, -1, 1, false},  // 4: row 0 bottom, column 0 left
    {0, 1, 0, 1, 0, 0, true},    // 5: row 0 left, column 0 top
    {0, 1, 0, -1, 0, 1, true},   // 6: row 0 right, column 0 top
    {0, -1, 1, -1, 0, 1, true},  // 7: row 0 right, column 0 bottom
    {0, -1, 1, 1, 0, 0, true},   // 8: row 0 left, column 0 bottom
};

} // namespace

int ExifOrientation(const std::uint8_t* payload, std::size_t size)
{
    if (size < 6 || std::memcmp(payload, "Exif\0\0", 6) != 0)
        return 1;
    const std::uint8_t* tiff = payload + 6;
    const std::uint64_t tiffSize = size - 6;
    if (tiffSize < 8)
        return 1;
    bool littleEndian;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        littleEndian = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        littleEndian = false;
    else
        return 1;
    if (readTiff16(tiff + 2, littleEndian) != 42)
        return 1;
    const std::uint64_t ifd = readTiff32(tiff + 4, littleEndian);
    if (ifd > tiffSize || tiffSize - ifd < 2)
        return 1;
    const std::uint32_t entries = readTiff16(tiff + ifd, littleEndian);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = ifd + 2 + 12 * std::uint64_t{i};
        if (entry > tiffSize || tiffSize - entry < 12)
            return 1;
        if (readTiff16(tiff + entry, littleEndian) != 0x0112)
            continue;
        const std::uint32_t type = readTiff16(tiff + entry + 2, littleEndian);
        const std::uint32_t count = readTiff32(tiff + entry + 4, littleEndian);
        std::uint32_t value = 0;
        // A SHORT as the tag is defined, or a LONG as some writers put it; either way in place.
        if (type == 3 && count == 1)
            value = readTiff16(tiff + entry + 8, littleEndian);
        else if (type == 4 && count == 1)
            value = readTiff32(tiff + entry + 8, littleEndian);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

void ApplyExifOrientation(TBitmap& bitmap, int orientation)
{
    if (orientation <= 1 || orientation > 8 || bitmap.Empty())
        return;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    const OrientationMap& map = OrientationMaps[orientation];
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    TBitmap turned;
    turned.SetPixelFormat(TPixelFormat::pf24bit);
    turned.SetSizeForOverwrite(map.swapsSides ? height : width, map.swapsSides ? width : height);

    // Along a row of the result the source moves by a fixed step, so each row is one walk.
    const std::uint8_t* source = bitmap.ScanLine(0);
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(bitmap.RowBytes());
    const std::ptrdiff_t step = 3 * map.ax + rowBytes * map.ay;
    for (int y = 0; y < turned.Height(); ++y) {
        const std::ptrdiff_t sourceX = map.bx * y + map.cx * (width - 1);
        const std::ptrdiff_t sourceY = map.by * y + map.cy * (height - 1);
        std::ptrdiff_t at = sourceY * rowBytes + 3 * sourceX;
        std::uint8_t* out = turned.ScanLine(y);
        for (int x = 0; x < turned.Width(); ++x, at += step, out += 3) {
            out[0] = source[at];
            out[1] = source[at + 1];
            out[2] = source[at + 2];
        }
    }
    bitmap = std::move(turned);
}

void TJPEGImage::LoadFromStream(TStream& stream)
{
    TBitmap decoded;
    DecodeInto(stream, decoded, {});
    bitmap_ = std::move(decoded);
    Changed();
}

void TJPEGImage::DecodeInto(TStream& stream, TBitmap& bitmap, const TRowsDecoded& rowsDecoded) const
{
    // The whole file goes to libjpeg at once; a memory stream's bytes are used in place.
    const std::int64_t available = stream.Size() - stream.Position();
    if (available > MaxFileBytes)
        throw EInvalidGraphic("JPEG file too large: " + std::to_string(available) + " bytes (the limit is "
                              + std::to_string(MaxFileBytes) + " bytes)");
    const std::size_t size = available > 0 ? static_cast<std::size_t>(available) : 0;
    std::vector<std::uint8_t> copy;
    const std::uint8_t* data = nullptr;
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
        if (size != 0)
            data = memory->Memory() + memory->Position();
        memory->Seek(0, TSeekOrigin::End);
    } else {
        try {
            copy.resize(size);
        } catch (const std::bad_alloc&) {
            throw EOutOfResources("Not enough memory for the picture");
        }
        stream.ReadBuffer(copy.data(), size);
        data = copy.data();
    }

    Decompressor decompressor;
    if (!readHeader(decompressor, data, size))
        decompressor.fail();
    const jpeg_decompress_struct& cinfo = decompressor.cinfo;
    const std::int64_t width = cinfo.output_width;
    const std::int64_t height = cinfo.output_height;
    if (static_cast<std::uint64_t>(width * height) > maxPixels_)
        throw EInvalidGraphic("Picture too large: " + std::to_string(width) + " x " + std::to_string(height)
                              + " pixels (the limit is " + std::to_string(maxPixels_) + " pixels)");
    checkedImageBytes(width, height, 24);
    if (codedBitsAtLeast(cinfo) > 8 * static_cast<std::uint64_t>(size))
        throw EInvalidGraphic("JPEG data ends early: " + std::to_string(width) + " x " + std::to_string(height)
                              + " pixels cannot be held in " + std::to_string(size) + " bytes");

    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    // libjpeg writes every pixel; clearing them first would only cost a pass over the picture.
    bitmap.SetSizeForOverwrite(static_cast<int>(width), static_cast<int>(height));
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < bitmap.Height(); ++y)
        rows[static_cast<std::size_t>(y)] = bitmap.ScanLine(y);
    std::vector<std::uint8_t> cmykRow(isCmyk(cinfo.jpeg_color_space) ? static_cast<std::size_t>(width) * 4 : 0);
    if (!startDecompress(decompressor))
        decompressor.fail();
    // Rows decoded as stored are the rows seen only when no EXIF orientation turns them.
    const int orientation = orientationOf(cinfo);
    const bool handRowsOn = rowsDecoded && orientation <= 1;
    for (int firstRow = 0; firstRow < height;) {
        const int endRow = static_cast<int>(std::min<std::int64_t>(height, firstRow + RowsPerBand));
        if (!decodeRows(decompressor, rows.data(), cmykRow.data(), static_cast<JDIMENSION>(endRow)))
            decompressor.fail();
        if (handRowsOn)
            rowsDecoded(bitmap, firstRow, endRow);
        firstRow = endRow;
    }

    ApplyExifOrientation(bitmap, orientation);
    if (rowsDecoded && !handRowsOn)
        rowsDecoded(bitmap, 0, bitmap.Height());
}

void TJPEGImage::SaveToStream(TStream&)
{
    throw EConvertError("Saving JPEG is not supported");
}

void TJPEGImage::Assign(const TGraphic& source)
{
    if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(&source)) {
        bitmap_ = jpeg->bitmap_;
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

} // namespace mottel
