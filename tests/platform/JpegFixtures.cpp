/*
 * Builds JPEG test inputs with libjpeg. encodeJpeg compresses a sample buffer in memory as a
 * JpegRecipe describes, blockSamples and noiseSamples produce such buffers, and
 * exifWithOrientation builds an APP1 Exif payload. jpegSeedFiles combines them into named seeds
 * covering subsampling, progressive scans, grey, RGB, arithmetic coding with restarts, CMYK and
 * YCCK. Library errors become C++ exceptions through an error_exit handler that throws. encodeJpeg
 * releases the compressor and the output buffer whether it succeeds or fails.
 */
#include "JpegFixtures.h"

#include <cstdlib>
#include <stdexcept>

namespace mottel::test {

namespace {

// Replaces libjpeg's default error_exit, which ends the process, with one that formats the library
// message and throws. libjpeg requires error_exit not to return.
[[noreturn]] void encoderFailed(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    throw std::runtime_error(std::string("test encoder: ") + message);
}

int samplesPerPixel(J_COLOR_SPACE space)
{
    // 1 sample for grey, 4 for CMYK, and 3 for every other space.
    return space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
}

void put16(Bytes& out, unsigned v, bool littleEndian)
{
    if (littleEndian) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    } else {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
}

void put32(Bytes& out, std::uint32_t v, bool littleEndian)
{
    // Little-endian writes the low half first, big-endian the high half, e.g. 8 becomes 08 00 00
    // 00 or 00 00 00 08.
    put16(out, littleEndian ? v & 0xFFFF : v >> 16, littleEndian);
    put16(out, littleEndian ? v >> 16 : v & 0xFFFF, littleEndian);
}

} // namespace

Bytes encodeJpeg(const JpegRecipe& recipe, const Bytes& samples)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error manager is set before jpeg_create_compress, because creation can already report
    // errors through it.
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = encoderFailed;
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    try {
        // jpeg_mem_dest allocates and grows buffer itself; it is released with std::free on both
        // paths.
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = static_cast<JDIMENSION>(recipe.width);
        cinfo.image_height = static_cast<JDIMENSION>(recipe.height);
        cinfo.input_components = samplesPerPixel(recipe.inputSpace);
        cinfo.in_color_space = recipe.inputSpace;
        // jpeg_set_defaults reads in_color_space and resets the other parameters, so it must
        // follow the input settings and precede the colour space and quality calls.
        jpeg_set_defaults(&cinfo);
        jpeg_set_colorspace(&cinfo, recipe.fileSpace);
        jpeg_set_quality(&cinfo, recipe.quality, TRUE);
        // Sampling factors of 1 on all components give 4:4:4. Otherwise the library defaults
        // apply, which the seeds name as 4:2:0.
        if (recipe.fullChroma)
            for (int c = 0; c < cinfo.num_components; ++c)
                cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
        // Keeps the Adobe marker only if the recipe asks for it and the library already turned it
        // on for this colour space.
        cinfo.write_Adobe_marker = recipe.adobeMarker && cinfo.write_Adobe_marker;
        if (recipe.progressive)
            jpeg_simple_progression(&cinfo);
        cinfo.arith_code = recipe.arithmetic;
        cinfo.restart_in_rows = recipe.restartRows;
        jpeg_start_compress(&cinfo, TRUE);
        // Markers can be written only between jpeg_start_compress and the first scanline.
        if (!recipe.app1.empty())
            jpeg_write_marker(&cinfo, JPEG_APP0 + 1, recipe.app1.data(), static_cast<unsigned>(recipe.app1.size()));
        // samples must hold width * height * components bytes, and row r starts at r * rowSamples.
        const std::size_t rowSamples = static_cast<std::size_t>(recipe.width) * cinfo.input_components;
        while (cinfo.next_scanline < cinfo.image_height) {
            // JSAMPROW is non-const; libjpeg only reads input rows.
            JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * rowSamples);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
    } catch (...) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        throw;
    }
    // Copies the output before releasing the library's buffer.
    Bytes file(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return file;
}

Bytes exifWithOrientation(int orientation, bool littleEndian)
{
    // After the "Exif" and two zero bytes comes a TIFF header: the byte-order mark, 42, and the
    // offset of IFD0 counted from that header. Two 12-byte entries follow (tag, type, count,
    // value), and the payload is 44 bytes in all.
    Bytes out{'E', 'x', 'i', 'f', 0, 0};
    out.push_back(littleEndian ? 'I' : 'M');
    out.push_back(littleEndian ? 'I' : 'M');
    put16(out, 42, littleEndian);
    put32(out, 8, littleEndian); // IFD0 right after the header
    put16(out, 2, littleEndian);
    // ImageWidth (LONG) first, so the reader has to walk the entries.
    put16(out, 0x0100, littleEndian);
    put16(out, 4, littleEndian);
    put32(out, 1, littleEndian);
    put32(out, 640, littleEndian);
    // Orientation: a SHORT, left-justified in the 4-byte value field.
    put16(out, 0x0112, littleEndian);
    put16(out, 3, littleEndian);
    put32(out, 1, littleEndian);
    // The SHORT fills the first two bytes of the value field and zero pads the rest.
    put16(out, static_cast<unsigned>(orientation), littleEndian);
    put16(out, 0, littleEndian);
    put32(out, 0, littleEndian); // no IFD1
    return out;
}

const std::vector<Rgb>& blockColours()
{
    // Twelve colours, built once, that the blocks cycle through.
    static const std::vector<Rgb> colours = {
        {255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 255}, {0, 0, 0},     {255, 255, 0},
        {0, 255, 255}, {255, 0, 255}, {128, 128, 128}, {64, 64, 64},    {255, 128, 0}, {0, 0, 128},
    };
    return colours;
}

Bytes blockSamples(const JpegRecipe& recipe, bool invertedCmyk)
{
    const int components = samplesPerPixel(recipe.inputSpace);
    // Colours go to 16 x 16 blocks in row-major order, e.g. in a 32 x 16 picture pixel (20, 5) is
    // block 1, which is green.
    const int blocksAcross = recipe.width / 16;
    Bytes samples;
    samples.reserve(static_cast<std::size_t>(recipe.width) * recipe.height * components);
    for (int y = 0; y < recipe.height; ++y)
        for (int x = 0; x < recipe.width; ++x) {
            const std::size_t block = static_cast<std::size_t>((y / 16) * blocksAcross + x / 16);
            const Rgb c = blockColours()[block % blockColours().size()];
            if (components == 1) {
                // Grey samples take only the green channel.
                samples.push_back(static_cast<std::uint8_t>(c.g));
            } else if (components == 3) {
                for (const int v : {c.r, c.g, c.b})
                    samples.push_back(static_cast<std::uint8_t>(v));
            } else {
                // Greys in black ink alone, colours in cyan, magenta and yellow alone.
                const bool grey = c.r == c.g && c.g == c.b;
                // Red (255, 0, 0) gives inks 0, 255, 255, 0, and grey 128 gives black ink 127.
                // invertedCmyk then stores 255 minus each ink.
                const std::uint8_t inks[4] = {
                    static_cast<std::uint8_t>(grey ? 0 : 255 - c.r), static_cast<std::uint8_t>(grey ? 0 : 255 - c.g),
                    static_cast<std::uint8_t>(grey ? 0 : 255 - c.b), static_cast<std::uint8_t>(grey ? 255 - c.r : 0)};
                for (std::uint8_t ink : inks)
                    samples.push_back(invertedCmyk ? static_cast<std::uint8_t>(255 - ink) : ink);
            }
        }
    return samples;
}

Bytes noiseSamples(int width, int height)
{
    Bytes samples(static_cast<std::size_t>(width) * height * 3);
    // The fixed seed makes the noise the same on every run; each sample is the top byte of the
    // state.
    std::uint32_t state = 12345;
    for (auto& s : samples) {
        state = state * 1103515245u + 12345u;
        s = static_cast<std::uint8_t>(state >> 24);
    }
    return samples;
}

std::vector<NamedFile> jpegSeedFiles()
{
    std::vector<NamedFile> seeds;
    // Each seed is encoded from block samples; CMYK samples are inverted unless the caller says
    // otherwise.
    const auto add = [&](const std::string& name, JpegRecipe recipe, bool invertedCmyk = true) {
        seeds.push_back({name, encodeJpeg(recipe, blockSamples(recipe, invertedCmyk))});
    };
    JpegRecipe small;
    // Every seed copies this 32 x 16 recipe and changes only what its name describes.
    small.width = 32;
    small.height = 16;
    add("baseline-444.jpg", small);
    JpegRecipe subsampled = small;
    subsampled.fullChroma = false;
    // Orientation 6 in a big-endian Exif block.
    subsampled.app1 = exifWithOrientation(6, false);
    add("baseline-420-exif6.jpg", subsampled);
    JpegRecipe progressive = small;
    progressive.fullChroma = false;
    progressive.progressive = true;
    add("progressive-420.jpg", progressive);
    JpegRecipe grey = small;
    grey.inputSpace = grey.fileSpace = JCS_GRAYSCALE;
    grey.progressive = true;
    add("grey-progressive.jpg", grey);
    JpegRecipe rgb = small;
    rgb.fileSpace = JCS_RGB;
    add("rgb.jpg", rgb);
    JpegRecipe arithmetic = small;
    arithmetic.arithmetic = true;
    // A restart marker after every row of MCUs, together with arithmetic coding.
    arithmetic.restartRows = 1;
    add("arithmetic-restarts.jpg", arithmetic);
    JpegRecipe cmyk = small;
    cmyk.inputSpace = cmyk.fileSpace = JCS_CMYK;
    add("cmyk-adobe.jpg", cmyk);
    JpegRecipe ycck = cmyk;
    ycck.fileSpace = JCS_YCCK;
    ycck.progressive = true;
    add("ycck-progressive.jpg", ycck);
    return seeds;
}

} // namespace mottel::test
