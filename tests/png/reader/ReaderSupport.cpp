/*
 * Runs the reader over a file held in memory and keeps everything it produced for inspection.
 * decode points the reader's optional outputs at members of one heap-allocated Decoded and reads
 * the image into its bitmap. pngSeedFiles builds three small complete files, named for use as
 * seeds.
 */
#include "ReaderSupport.h"

#include "platform/Stream.h"

namespace mottel::test {

std::unique_ptr<Decoded> decode(const Bytes& file)
{
    // Decoded lives on the heap and goes back through a unique_ptr, so the addresses the reader
    // keeps of its members stay valid after return.
    auto decoded = std::make_unique<Decoded>();
    TMemoryStream stream(file);
    // The reader belongs to Decoded too, so tests can look at its fields after the read.
    TDOZORUReadStream& reader = *decoded->reader;
    reader.AlphaBitmap = &decoded->mask;
    reader.TimeStamp = &decoded->time;
    reader.Chromaticities = &decoded->chromaticities;
    reader.GifControl = &decoded->gif;
    // Any exception from ReadImage leaves decode, and decoded is freed on the way out.
    reader.ReadImage(&decoded->bitmap, stream, 0);
    return decoded;
}

std::vector<NamedFile> pngSeedFiles()
{
    // Adam7, a packed palette with transparency that needs a mask, 16-bit colour with alpha,
    // every filter type, ancillary chunks.
    const Bytes palette2{0, 0b00011011, 0b11100100, 1, 0b01010101, 0b10101010};
    // 5 x 3, 2-bit palette, Adam7, with PLTE, tRNS and a tEXt chunk ahead of the data.
    const Bytes interlacedPalette = simplePng(
        5, 3, 2, 3,
        // passes 1, 2, 4, 5, 6, 7 of 5 x 3
        {0, 0x40, 0, 0x80, 0, 0xC0, 0, 0x10, 1, 0x20, 2, 0x30, 0, 0xE4, 0x00},
        {chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}), chunk("tRNS", {0, 128, 255}), text("Comment", "x")},
        1);
    Bytes rgba16;
    for (int y = 0; y < 3; ++y) {
        rgba16.push_back(static_cast<std::uint8_t>(y + 2)); // Up, Average, Paeth
        for (int i = 0; i < 2 * 8; ++i)
            rgba16.push_back(static_cast<std::uint8_t>(y * 31 + i * 7));
    }
    const Bytes colour16 =
        simplePng(2, 3, 16, 6, rgba16,
                  {chunk("gAMA", be32(45455)), chunk("sBIT", {8, 8, 8, 8}), chunk("pHYs", be32(1) + be32(1) + Bytes{0}),
                   chunk("bKGD", be16(1) + be16(2) + be16(3))});
    // The two bytes of palette2 after each filter byte are read here as 8 grey samples of 2 bits.
    const Bytes grey = simplePng(8, 2, 2, 0, palette2, {chunk("tRNS", be16(2))});
    return {{"palette2-adam7-trns.png", interlacedPalette}, {"rgba16-filters.png", colour16}, {"grey2-trns.png", grey}};
}

} // namespace mottel::test
